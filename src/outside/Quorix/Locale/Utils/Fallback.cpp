#include "Quorix/Locale/Utils/Fallback.hpp"

#include "Quorix/Exception.hpp"

namespace Quorix::Locale::Utils::Fallback {

std::string interpolate_variables(std::string_view phrase, const std::vector<Value>& args) {
  return Quorix::Exception::basic_format(std::string(phrase), args);
}

}  // namespace Quorix::Locale::Utils::Fallback
