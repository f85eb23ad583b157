#include "Quorix/Locale/Utils/DateTime.hpp"

#include <stdexcept>
#include <string>

#include "Quorix/DateTime.hpp"
#include "Quorix/Locale.hpp"

namespace Quorix::Locale::Utils::DateTime {
namespace {

using Base = Quorix::CPAN::Locale::Maketext::Utils;

Base::DateFormat format_of(const Value& format) {
  if (format.is_null() || (format.is_string() && format.get_ref<const std::string&>().empty())) return {};
  return text(format);
}

}  // namespace

std::string datetime(Quorix::Locale::Handle& lh, const Value& epoch, const Value& format, const Value& zone) {
  const std::string z = truth(zone) ? text(zone) : std::string(::Quorix::DateTime::UTC);
  const bool now = epoch.is_null() || (epoch.is_string() && epoch.get_ref<const std::string&>().empty());
  if (now) return lh.Base::datetime(::Quorix::DateTime::now(z), format_of(format));
  double seconds = 0;
  if (epoch.is_number()) {
    seconds = epoch.get<double>();
  } else {
    const std::string t = text(epoch);
    std::size_t used = 0;
    try {
      seconds = std::stod(t, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != t.size()) throw std::invalid_argument("“" + t + "” is not an epoch.");
  }
  return lh.Base::datetime(::Quorix::DateTime::from_epoch(seconds, z), format_of(format));
}

Value get_lookup_hash_of_multi_epoch_datetime(Quorix::Locale::Handle& lh, const std::vector<Value>& epochs,
                                              const Value& format, const Value& zone) {
  Value out = Value::object();
  for (const Value& e : epochs) out[text(e)] = datetime(lh, e, format, zone);
  return out;
}

}  // namespace Quorix::Locale::Utils::DateTime
