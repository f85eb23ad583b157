#include "Quorix/Sprintf.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "Quorix/JSON/Unicode.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::Sprintf {
namespace {

using Text::is_digit;
using Text::is_space;

// The leading numeric part of a text, as "[ws][sign](digits[.digits]|.digits)[e[sign]digits]",
// or Inf/NaN spelled out.
double text_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  std::size_t start = i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  auto word = [&](std::string_view w) {
    if (s.size() - i < w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
      if ((s[i + k] | 0x20) != w[k]) return false;
    return true;
  };
  if (word("inf")) return neg ? -HUGE_VAL : HUGE_VAL;
  if (word("nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t j = i;
  bool digits = false;
  while (j < s.size() && is_digit(s[j])) ++j, digits = true;
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && is_digit(s[j])) ++j, digits = true;
  }
  if (!digits) return 0;
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < s.size() && is_digit(s[k])) {
      j = k;
      while (j < s.size() && is_digit(s[j])) ++j;
    }
  }
  // from_chars takes no leading '+'.
  std::size_t from = s[start] == '+' ? start + 1 : start;
  double d = 0;
  auto r = std::from_chars(s.data() + from, s.data() + j, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero, as with any other reader of numbers.
    bool big = false;
    for (std::size_t k = i; k < j && s[k] != 'e' && s[k] != 'E'; ++k)
      if (is_digit(s[k]) && s[k] != '0') {
        big = true;
        break;
      }
    std::size_t e = s.find_first_of("eE", i);
    if (e != std::string_view::npos && e < j && e + 1 < j && s[e + 1] == '-') big = false;
    return big ? (neg ? -HUGE_VAL : HUGE_VAL) : 0.0;
  }
  return d;
}

// Whole-number texts of up to 64 bits are read exactly, not through a double.
bool text_integer(std::string_view s, long long* out) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  std::size_t from = i;
  if (i < s.size() && s[i] == '+') from = ++i;
  else if (i < s.size() && s[i] == '-') ++i;
  std::size_t j = i;
  while (j < s.size() && is_digit(s[j])) ++j;
  if (j == i) return false;
  if (j < s.size() && (s[j] == '.' || s[j] == 'e' || s[j] == 'E')) return false;
  auto r = std::from_chars(s.data() + from, s.data() + j, *out);
  return r.ec == std::errc();
}

// Appends a code point as UTF-8; anything that is not a Unicode scalar value becomes U+FFFD.
void append_utf8(std::string& out, long long cp) {
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  Quorix::JSON::Unicode::append_utf8(out, static_cast<unsigned>(cp));
}

// Characters of a text for widths and precisions: UTF-8 sequences count once, other bytes once.
std::size_t char_length(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}
std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += char_length(s, i)) ++n;
  return n;
}
std::string_view first_chars(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < s.size(); ++n) i += char_length(s, i);
  return s.substr(0, i);
}

struct Spec {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = -1, precision = -1;
};

void pad(std::string& out, const Spec& sp, std::string_view prefix, std::string_view body, std::size_t body_chars,
         bool zero_ok) {
  std::size_t len = prefix.size() + body_chars;
  std::size_t w = sp.width > 0 ? static_cast<std::size_t>(sp.width) : 0;
  std::size_t fill = w > len ? w - len : 0;
  if (sp.left) {
    out.append(prefix).append(body).append(fill, ' ');
  } else if (sp.zero && zero_ok) {
    out.append(prefix).append(fill, '0').append(body);
  } else {
    out.append(fill, ' ').append(prefix).append(body);
  }
}

void format_integer(std::string& out, const Spec& sp, char conv, const Value& v) {
  long long n = 0;
  if (!to_integer(v, &n)) {
    double d = to_number(v);
    if (std::isnan(d)) d = 0;
    if (d >= 9.2233720368547758e18) n = std::numeric_limits<long long>::max();
    else if (d <= -9.2233720368547758e18) n = std::numeric_limits<long long>::min();
    else n = static_cast<long long>(d);
  }
  bool is_signed = conv == 'd' || conv == 'i';
  std::uint64_t mag;
  std::string prefix;
  if (is_signed) {
    mag = n < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    if (n < 0) prefix = "-";
    else if (sp.plus) prefix = "+";
    else if (sp.space) prefix = " ";
  } else {
    mag = static_cast<std::uint64_t>(n);  // negative numbers as their 64-bit pattern
  }
  int base = 10;
  if (conv == 'o') base = 8;
  else if (conv == 'x' || conv == 'X') base = 16;
  else if (conv == 'b' || conv == 'B') base = 2;
  char digits[80];
  auto r = std::to_chars(digits, digits + sizeof digits, mag, base);
  std::string body(digits, r.ptr);
  if (conv == 'X')
    for (char& c : body) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
  if (sp.precision >= 0) {
    if (sp.precision == 0 && mag == 0) body.clear();
    if (body.size() < static_cast<std::size_t>(sp.precision))
      body.insert(0, static_cast<std::size_t>(sp.precision) - body.size(), '0');
  }
  if (sp.alt && mag != 0) {
    if (conv == 'o' && (body.empty() || body[0] != '0')) body.insert(0, "0");
    else if (conv == 'x') prefix = "0x";
    else if (conv == 'X') prefix = "0X";
    else if (conv == 'b') prefix = "0b";
    else if (conv == 'B') prefix = "0B";
  }
  pad(out, sp, prefix, body, body.size(), sp.precision < 0);
}

void format_float(std::string& out, const Spec& sp, char conv, const Value& v) {
  double d = to_number(v);
  std::string prefix;
  if (std::signbit(d) && !std::isnan(d)) prefix = "-";
  else if (sp.plus) prefix = "+";
  else if (sp.space) prefix = " ";
  bool upper = conv == 'E' || conv == 'F' || conv == 'G';
  if (std::isinf(d) || std::isnan(d)) {
    std::string body = std::isnan(d) ? "NaN" : "Inf";
    if (std::isnan(d) && prefix == "-") prefix.clear();
    pad(out, sp, prefix, body, body.size(), false);
    return;
  }
  int prec = sp.precision < 0 ? 6 : sp.precision;
  char lower = static_cast<char>(conv | 0x20);
  std::chars_format fmt = lower == 'e'   ? std::chars_format::scientific
                          : lower == 'f' ? std::chars_format::fixed
                                         : std::chars_format::general;
  if (lower == 'g' && prec == 0) prec = 1;
  // Fixed notation of the largest doubles needs 309 digits before the point.
  std::string body(400 + static_cast<std::size_t>(prec), '\0');
  auto r = std::to_chars(body.data(), body.data() + body.size(), std::fabs(d), fmt, prec);
  body.resize(static_cast<std::size_t>(r.ptr - body.data()));
  if (sp.alt && body.find('.') == std::string::npos && lower != 'g') {
    std::size_t e = body.find('e');
    body.insert(e == std::string::npos ? body.size() : e, ".");
  }
  if (upper)
    for (char& c : body) c = static_cast<char>(c == 'e' ? 'E' : c);
  pad(out, sp, prefix, body, body.size(), true);
}

}  // namespace

double to_number(const Value& v) noexcept {
  switch (v.type()) {
    case Value::value_t::number_integer:
      return static_cast<double>(v.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return static_cast<double>(v.get<std::uint64_t>());
    case Value::value_t::number_float:
      return v.get<double>();
    case Value::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    case Value::value_t::string:
      return text_number(v.get_ref<const std::string&>());
    default:
      return 0;
  }
}

bool to_integer(const Value& v, long long* out) noexcept {
  switch (v.type()) {
    case Value::value_t::number_integer:
      *out = v.get<std::int64_t>();
      return true;
    case Value::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return false;
      *out = static_cast<long long>(u);
      return true;
    }
    case Value::value_t::number_float: {
      double d = v.get<double>();
      if (d != std::floor(d) || std::fabs(d) >= 9.2233720368547758e18) return false;
      *out = static_cast<long long>(d);
      return true;
    }
    case Value::value_t::boolean:
      *out = v.get<bool>() ? 1 : 0;
      return true;
    case Value::value_t::string:
      return text_integer(v.get_ref<const std::string&>(), out);
    default:
      *out = 0;
      return true;
  }
}

namespace {

// A number of at most MAX_WIDTH at f[k], k moved past its digits; -2 when the digits say more.
int read_number(std::string_view f, std::size_t& k) {
  long long n = 0;
  while (k < f.size() && is_digit(f[k])) {
    n = n * 10 + (f[k] - '0');
    if (n > MAX_WIDTH) {
      while (k < f.size() && is_digit(f[k])) ++k;
      return -2;
    }
    ++k;
  }
  return static_cast<int>(n);
}

// A width or precision given as '*': the argument at the running position, as a number.
// Nothing when it is missing, or (and *bad) when it is out of range.
std::optional<long long> take_star(std::span<const Value> args, std::size_t& next_arg, bool* bad) {
  if (next_arg >= args.size()) {
    ++next_arg;
    return std::nullopt;
  }
  const Value& a = args[next_arg++];
  long long n = 0;
  if (!to_integer(a, &n)) {
    double d = to_number(a);
    n = std::isfinite(d) && std::fabs(d) <= MAX_WIDTH ? static_cast<long long>(d) : MAX_WIDTH + 1;
  }
  if (n > MAX_WIDTH || n < -MAX_WIDTH) {
    *bad = true;
    return std::nullopt;
  }
  return n;
}

// One directive after its '%': "[index$][flags][width][.precision][length]conversion".
struct Directive {
  Spec sp;
  long long explicit_index = -1;  // 1-based; -1 for the running position
  char conv = '\0';               // '\0' when the format ends first
  std::size_t conv_at = 0;        // where conv stands (the format's size when it ends first)
  bool bad = false;               // a number out of range
};

Directive parse_directive(std::string_view f, std::size_t j, std::span<const Value> args, std::size_t& next_arg) {
  Directive d;
  // An explicit argument index: digits followed by '$'.
  if (std::size_t k = j; k < f.size() && is_digit(f[k]) && f[k] != '0') {
    int n = read_number(f, k);
    if (k < f.size() && f[k] == '$') {
      if (n < 0) d.bad = true;
      d.explicit_index = n;
      j = k + 1;
    }
  }
  Spec& sp = d.sp;
  for (; j < f.size(); ++j) {
    char c = f[j];
    if (c == '-') sp.left = true;
    else if (c == '+') sp.plus = true;
    else if (c == ' ') sp.space = true;
    else if (c == '0') sp.zero = true;
    else if (c == '#') sp.alt = true;
    else break;
  }
  if (j < f.size() && f[j] == '*') {
    ++j;
    if (auto w = take_star(args, next_arg, &d.bad)) {
      if (*w < 0) sp.left = true;
      sp.width = static_cast<int>(*w < 0 ? -*w : *w);
    }
  } else if (j < f.size() && is_digit(f[j])) {
    int w = read_number(f, j);
    if (w == -2) d.bad = true;
    sp.width = w;
  }
  if (j < f.size() && f[j] == '.') {
    ++j;
    if (j < f.size() && f[j] == '*') {
      ++j;
      auto p = take_star(args, next_arg, &d.bad);
      sp.precision = p && *p >= 0 ? static_cast<int>(*p) : -1;
    } else {
      int p = read_number(f, j);
      if (p == -2) d.bad = true;
      sp.precision = p;
    }
  }
  // Length modifiers change nothing: every number is handled in 64 bits.
  while (j < f.size() && (f[j] == 'h' || f[j] == 'l' || f[j] == 'q' || f[j] == 'L' || f[j] == 'j' || f[j] == 'z' ||
                          f[j] == 't' || f[j] == 'V'))
    ++j;
  d.conv = j < f.size() ? f[j] : '\0';
  d.conv_at = j;
  return d;
}

void format_value(std::string& out, const Spec& sp, char conv, const Value& v) {
  switch (conv) {
    case 's': {
      std::string s = text(v);
      std::string_view body = s;
      if (sp.precision >= 0) body = first_chars(body, static_cast<std::size_t>(sp.precision));
      pad(out, sp, {}, body, count_chars(body), true);
      break;
    }
    case 'c': {
      long long cp = 0;
      if (!to_integer(v, &cp)) {
        double d = to_number(v);
        cp = std::isfinite(d) && std::fabs(d) < 1e18 ? static_cast<long long>(d) : -1;
      }
      std::string body;
      append_utf8(body, cp);
      pad(out, sp, {}, body, 1, true);
      break;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      format_float(out, sp, conv, v);
      break;
    default:
      format_integer(out, sp, conv, v);
      break;
  }
}

}  // namespace

std::string sprintf(std::string_view f, std::span<const Value> args) {
  static constexpr std::string_view known = "csdiuoxXbBeEfFgG";
  std::string out;
  out.reserve(f.size() + 16);
  std::size_t next_arg = 0;
  std::size_t i = 0;
  while (i < f.size()) {
    std::size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, pct - i));
    if (pct + 1 < f.size() && f[pct + 1] == '%') {
      out += '%';
      i = pct + 2;
      continue;
    }
    const Directive d = parse_directive(f, pct + 1, args, next_arg);
    if (d.bad || d.conv == '\0' || known.find(d.conv) == std::string_view::npos) {
      // Not a conversion this formatter makes (%n among them): the text stays as written.
      std::size_t stop = d.conv == '\0' ? f.size() : d.conv_at + 1;
      out.append(f.substr(pct, stop - pct));
      i = stop;
      continue;
    }
    i = d.conv_at + 1;
    std::size_t index = d.explicit_index > 0 ? static_cast<std::size_t>(d.explicit_index - 1) : next_arg++;
    if (index >= args.size()) continue;  // a missing argument gives the empty text
    format_value(out, d.sp, d.conv, args[index]);
  }
  return out;
}

}  // namespace Quorix::Sprintf
