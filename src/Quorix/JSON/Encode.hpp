// Quorix::JSON encoding: the dumping half of the system's JSON codec (Quorix/JSON.hpp), on its
// own so that the modules below the exception tree (the logger, the notifications) can write
// JSON without the loading half, which throws and logs.
//
//   std::string s = Quorix::JSON::canonical_dump(v);          // keys sorted, one line
//   std::string p = Quorix::JSON::pretty_canonical_dump(v);   // indented, ends with a line feed
//
// Map keys always come out sorted (Value keeps them so); the pretty forms indent by three
// spaces and end with a line feed. SafeDump escapes every '/' as "\/" when the text holds a
// '<', so that the result can sit inside an HTML script element. Strings are bytes: a string
// that is not well-formed UTF-8 is written with its bytes as they are (Quorix/JSON/Bytes.hpp).
// Nothing here fails of its own accord.
#pragma once

#include <string>

#include "Quorix/Value.hpp"

namespace Quorix::JSON {

std::string Dump(const Value& v);
std::string canonical_dump(const Value& v);
std::string pretty_dump(const Value& v);
std::string pretty_canonical_dump(const Value& v);
std::string SafeDump(const Value& v);

}  // namespace Quorix::JSON
