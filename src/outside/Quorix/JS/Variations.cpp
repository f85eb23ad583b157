#include "Quorix/JS/Variations.hpp"

namespace Quorix::JS::Variations {

std::string get_base_file(std::string_view path, std::string_view suffix) {
  if (path.ends_with(".js")) path.remove_suffix(3);
  if (path.ends_with(".min")) path.remove_suffix(4);
  return std::string(path) + std::string(suffix);
}

}  // namespace Quorix::JS::Variations
