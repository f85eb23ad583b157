#include "Quorix/Parser/Vars.hpp"

namespace Quorix::Parser::Vars {

std::string& file() {
  static std::string name;
  return name;
}

}  // namespace Quorix::Parser::Vars
