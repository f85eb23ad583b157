// Quorix::JSON::Bytes: text as bytes around nlohmann-json, for the codec (Quorix/JSON.hpp and
// Quorix/JSON/Encode.hpp).
//
//   Value v = Value::parse(Bytes::widen(text));   // text that is not well-formed UTF-8
//   Bytes::narrow_tree(v);                        // every string holds the caller's bytes again
//   std::string out = Bytes::widen_tree(v).dump(); Bytes::narrow(out);   // and back out
//
// The library insists on well-formed UTF-8 in strings. widen turns every byte 0x80-0xFF into the
// character U+0080-U+00FF; narrow reverses that on text that holds only characters up to
// U+00FF, so each byte comes out as it went in. The tree forms do the same for every string and
// map key of a value. Nothing here fails.
#pragma once

#include <string>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::JSON::Bytes {

std::string widen(std::string_view in);
// In place: reverses widen.
void narrow(std::string& s);
void narrow_tree(Value& v);
Value widen_tree(const Value& v);

}  // namespace Quorix::JSON::Bytes
