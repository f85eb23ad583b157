#include "Quorix/Validate/Time.hpp"

#include <regex>
#include <string>

#include "Quorix/DateUtils.hpp"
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

void iso_or_die(const Value& value) {
  // Year, month and day are the first three captures.
  static const std::regex ISO_DATE(
      "([0-9]{4})-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])"
      "(?:[T ]([01][0-9]|2[0-3]):([0-5][0-9])(?::([0-5][0-9])(?:[.,][0-9]+)?)?"
      "(Z|[+-](?:[01][0-9]|2[0-3])(?::?[0-5][0-9])?)?)?");
  const std::string s = value.is_string() ? value.get<std::string>() : std::string();
  std::smatch m;
  bool ok = !s.empty() && s.size() <= 64 && std::regex_match(s, m, ISO_DATE);
  // Every month, not only February: a 31 April is no date either.
  if (ok) ok = std::stoi(m[3].str()) <= DateUtils::month_last_day(std::stoi(m[2].str()), std::stoi(m[1].str()));
  if (!ok)
    throw Exception::InvalidParameter("The value “[_1]” is not a valid date in the ISO 8601 format.", {text(value)},
                                      {{"value", text(value)}});
}

}  // namespace Quorix::Validate::Time
