#include "Quorix/Cookies.hpp"

#include <cstdlib>

#include "Quorix/Text.hpp"

namespace Quorix::Cookies {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && Text::hex_value(s[i + 1]) >= 0 && Text::hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(Text::hex_value(s[i + 1]) * 16 + Text::hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

Value& cookies() {
  static Value map = Value::object();
  return map;
}

Value parse_cookie_header(std::string_view header) {
  Value out = Value::object();
  while (!header.empty()) {
    std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(trim(pair.substr(0, eq)));
    if (name.empty() || out.contains(name)) continue;
    std::string_view value = trim(pair.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    out[name] = decode(value);
  }
  return out;
}

Value get_cookie_hashref() {
  const char* header = std::getenv("HTTP_COOKIE");
  return header ? parse_cookie_header(header) : Value::object();
}

}  // namespace Quorix::Cookies
