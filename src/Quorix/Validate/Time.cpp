#include "Quorix/Validate/Time.hpp"

#include <string>

#include "Quorix/Exception.hpp"

namespace Quorix::Validate::Time {

void epoch_or_die(const Value& value) {
  // A negative integer or a fraction is not an epoch here: only whole seconds since 1970.
  const std::string s = value.is_number_float() ? std::string("x") : text(value);
  bool ok = !s.empty() && s.size() <= 17 && s.find_first_not_of("0123456789") == std::string::npos;
  if (ok) ok = std::stoll(s) <= EPOCH_MAX;
  if (!ok)
    throw Exception::InvalidParameter("The value “[_1]” is not a valid Unix time (epoch).", {text(value)},
                                      {{"value", text(value)}});
}

}  // namespace Quorix::Validate::Time
