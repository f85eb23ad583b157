/*
 * Serialises a value directly and, when the library rejects a string, a second time from a widened
 * copy.
 */
#include "Quorix/JSON/Encode.hpp"

#include "Quorix/JSON/Bytes.hpp"

namespace Quorix::JSON {
namespace {

std::string encode(const Value& v, bool pretty) {
  int indent = pretty ? 3 : -1;
  std::string out;
  try {
    out = v.dump(indent, ' ', false, Value::error_handler_t::strict);
  } catch (const Value::type_error&) {
    // A string that is not well-formed UTF-8: write its bytes as they are.
    out = Bytes::widen_tree(v).dump(indent, ' ', false, Value::error_handler_t::strict);
    // The whole output can be narrowed because widen_tree also widened the strings that were valid
    // UTF-8, and JSON's own syntax is ASCII, which narrow leaves alone.
    Bytes::narrow(out);
  }
  if (pretty) out += '\n';
  return out;
}

}  // namespace

std::string Dump(const Value& v) { return encode(v, false); }
std::string canonical_dump(const Value& v) { return encode(v, false); }
std::string pretty_dump(const Value& v) { return encode(v, true); }
std::string pretty_canonical_dump(const Value& v) { return encode(v, true); }

std::string SafeDump(const Value& v) {
  std::string s = encode(v, false);
  if (s.find('<') == std::string::npos) return s;
  std::string out;
  out.reserve(s.size() + 16);
  for (char c : s) {
    // JSON has no slash outside strings, so the added backslash always forms a legal escape.
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace Quorix::JSON
