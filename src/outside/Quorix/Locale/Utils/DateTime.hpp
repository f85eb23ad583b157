// Quorix::Locale::Utils::DateTime (stand-in): localised date texts for the locale handle.
//
//   std::string s = datetime(lh, Value(1711846800), Value("date_format_full"), Value("Europe/Berlin"));
//   Value texts = get_lookup_hash_of_multi_epoch_datetime(lh, {1, 2}, Value(), Value());   // {"1": ..., "2": ...}
//
// The moment (epoch seconds, negative and fractional ones too; absent: now) is written in the
// handle's language with the format of the handle base's datetime (a skeleton, a pattern name or
// a CLDR pattern; absent: the long date), seen in the time zone (absent: UTC). A value that is
// no number, an unknown zone and epochs the calendar cannot hold throw std::invalid_argument.
#pragma once

#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::Locale {
class Handle;
}

namespace Quorix::Locale::Utils::DateTime {

std::string datetime(Quorix::Locale::Handle& lh, const Value& epoch, const Value& format, const Value& zone);
// Each epoch's text, by the epoch's text form.
Value get_lookup_hash_of_multi_epoch_datetime(Quorix::Locale::Handle& lh, const std::vector<Value>& epochs,
                                              const Value& format, const Value& zone);

}  // namespace Quorix::Locale::Utils::DateTime
