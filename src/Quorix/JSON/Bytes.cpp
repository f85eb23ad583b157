/*
 * Recodes text so that a library that accepts only well-formed UTF-8 can carry arbitrary bytes.
 * The tree functions recurse through arrays and objects and hand strings and map keys to the flat
 * pair, so their stack use grows with the nesting of the value.
 */
#include "Quorix/JSON/Bytes.hpp"

namespace Quorix::JSON::Bytes {

std::string widen(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 4);
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The write index never passes the read index, so one buffer is enough. Byte 0xE9 was widened to
// C3 A9; here (0xC3 & 0x03) << 6 gives 0xC0 and 0xA9 & 0x3F gives 0x29, together 0xE9 again.
void narrow(std::string& s) {
  std::size_t w = 0;
  for (std::size_t r = 0; r < s.size(); ++r) {
    auto c = static_cast<unsigned char>(s[r]);
    if ((c == 0xC2 || c == 0xC3) && r + 1 < s.size()) {
      s[w++] = static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[r + 1]) & 0x3F));
      ++r;
    } else {
      s[w++] = s[r];
    }
  }
  s.resize(w);
}

void narrow_tree(Value& v) {
  switch (v.type()) {
    case Value::value_t::string:
      narrow(v.get_ref<std::string&>());
      break;
    case Value::value_t::array:
      for (auto& e : v) narrow_tree(e);
      break;
    case Value::value_t::object: {
      // Map keys cannot be changed in place, so the object is rebuilt and its elements are moved
      // across.
      Value out = Value::object();
      for (auto& [key, element] : v.items()) {
        std::string k = key;
        narrow(k);
        narrow_tree(element);
        out.emplace(std::move(k), std::move(element));
      }
      v = std::move(out);
      break;
    }
    default:
      break;
  }
}

Value widen_tree(const Value& v) {
  switch (v.type()) {
    case Value::value_t::string:
      return widen(v.get_ref<const std::string&>());
    case Value::value_t::array: {
      Value out = Value::array();
      for (const auto& e : v) out.push_back(widen_tree(e));
      return out;
    }
    case Value::value_t::object: {
      Value out = Value::object();
      for (const auto& [key, element] : v.items()) out.emplace(widen(key), widen_tree(element));
      return out;
    }
    default:
      return v;
  }
}

}  // namespace Quorix::JSON::Bytes
