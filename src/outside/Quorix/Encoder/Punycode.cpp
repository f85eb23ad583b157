/*
 * Converts dotted names between UTF-8 and the "xn--" form, one label at a time, with the Punycode
 * algorithm of RFC 3492. Encoder and decoder step through the same state (code point, delta, bias)
 * and share the constants and the bias adaptation, so a change to one side must be mirrored in the
 * other. Labels that need no conversion pass through unchanged, and malformed input throws
 * std::runtime_error. Letters are neither lowercased nor normalized.
 */
#include "Quorix/Encoder/Punycode.hpp"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Quorix/JSON/Unicode.hpp"

namespace Quorix::Encoder::Punycode {
namespace {

// The standard fixes these values; with others the output would not be readable by other
// implementations.
constexpr std::uint32_t BASE = 36, TMIN = 1, TMAX = 26, SKEW = 38, DAMP = 700, INITIAL_BIAS = 72, INITIAL_N = 128;
constexpr std::string_view PREFIX = "xn--";

// Computes the next bias from the delta just coded, so that deltas of similar size take few
// digits. A first delta of 70000 with one point becomes 100, then 200, which is below the limit of
// 455, and gives 36 * 200 / 238 = 30.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / DAMP : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((BASE - TMIN) * TMAX) / 2) {
    delta /= BASE - TMIN;
    k += BASE;
  }
  return k + (BASE - TMIN + 1) * delta / (delta + SKEW);
}

// 0 to 25 give 'a' to 'z', 26 to 35 give '0' to '9'.
char digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::vector<std::uint32_t> utf8_decode(std::string_view s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    std::size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else throw std::runtime_error("The text is not valid UTF-8.");
    if (i + len > s.size()) throw std::runtime_error("The text is not valid UTF-8.");
    for (std::size_t k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) throw std::runtime_error("The text is not valid UTF-8.");
      cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point for each sequence length, to reject overlong forms: the bytes C0 80
    // decode to 0, below the 0x80 that two bytes require.
    static constexpr std::uint32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      throw std::runtime_error("The text is not valid UTF-8.");
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Writes the ASCII characters first, then a delta for each other character in ascending code point
// order. "ü" (252) alone gives delta 252 - 128 = 124, the digits 19, 3, 0 and so "xn--tda". Pure
// ASCII labels, empty ones included, come back as they are.
std::string encode_label(std::string_view label) {
  std::vector<std::uint32_t> cps = utf8_decode(label);
  std::string out;
  for (auto cp : cps)
    if (cp < 0x80) out += static_cast<char>(cp);
  const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  if (basic == cps.size()) return std::string(label);
  // The dash separates the ASCII part from the digits, so it is left out when there is none:
  // "bücher" becomes "xn--bcher-kva".
  if (basic) out += '-';
  std::uint32_t n = INITIAL_N, delta = 0, bias = INITIAL_BIAS, handled = basic;
  while (handled < cps.size()) {
    std::uint32_t m = UINT32_MAX;
    for (auto cp : cps)
      if (cp >= n && cp < m) m = cp;
    // Calculated in 64 bits so that an overflow shows before the 32-bit delta is changed.
    if (static_cast<std::uint64_t>(m - n) * (handled + 1) + delta > UINT32_MAX)
      throw std::runtime_error("The label is too long to encode.");
    delta += (m - n) * (handled + 1);
    n = m;
    for (auto cp : cps) {
      // Each smaller code point is already placed, so passing it moves the insert position by one.
      if (cp < n && ++delta == 0) throw std::runtime_error("The label is too long to encode.");
      if (cp != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = BASE;; k += BASE) {
        // The threshold stays between 1 and 26, so BASE - t is at least 10 and the division below
        // cannot be by zero.
        std::uint32_t t = k <= bias ? TMIN : k >= bias + TMAX ? TMAX : k - bias;
        if (q < t) break;
        out += digit(t + (q - t) % (BASE - t));
        q = (q - t) / (BASE - t);
      }
      out += digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return std::string(PREFIX) + out;
}

std::string decode_label(std::string_view label) {
  if (label.size() < PREFIX.size() ||
      (label.substr(0, PREFIX.size()) != PREFIX && label.substr(0, PREFIX.size()) != "XN--"))
    return std::string(label);
  std::string_view body = label.substr(PREFIX.size());
  std::vector<std::uint32_t> out;
  // The last dash is the separator, since the ASCII part may contain dashes itself.
  std::size_t last_dash = body.rfind('-');
  std::size_t start = 0;
  if (last_dash != std::string_view::npos) {
    for (std::size_t i = 0; i < last_dash; ++i) {
      if (static_cast<unsigned char>(body[i]) >= 0x80) throw std::runtime_error("The text is not valid punycode.");
      out.push_back(static_cast<unsigned char>(body[i]));
    }
    start = last_dash + 1;
  }
  std::uint32_t n = INITIAL_N, i = 0, bias = INITIAL_BIAS;
  for (std::size_t pos = start; pos < body.size();) {
    std::uint32_t old = i, w = 1;
    for (std::uint32_t k = BASE;; k += BASE) {
      if (pos >= body.size()) throw std::runtime_error("The text is not valid punycode.");
      char c = body[pos++];
      std::uint32_t d;
      if (c >= 'a' && c <= 'z') d = static_cast<std::uint32_t>(c - 'a');
      else if (c >= 'A' && c <= 'Z') d = static_cast<std::uint32_t>(c - 'A');
      else if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0' + 26);
      else throw std::runtime_error("The text is not valid punycode.");
      // Tested by division before the multiplication, which could wrap around unnoticed.
      if (d > (UINT32_MAX - i) / w) throw std::runtime_error("The text is not valid punycode.");
      i += d * w;
      std::uint32_t t = k <= bias ? TMIN : k >= bias + TMAX ? TMAX : k - bias;
      if (d < t) break;
      if (w > UINT32_MAX / (BASE - t)) throw std::runtime_error("The text is not valid punycode.");
      w *= BASE - t;
    }
    const auto count = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old, count, old == 0);
    if (i / count > UINT32_MAX - n) throw std::runtime_error("The text is not valid punycode.");
    // The quotient advances the code point and the remainder is the insert position. For "tda" i
    // is 19 + 3 * 35 = 124 and count is 1, so n becomes 252 at position 0.
    n += i / count;
    i %= count;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) throw std::runtime_error("The text is not valid punycode.");
    out.insert(out.begin() + i, n);
    // The next delta counts from just after the inserted character.
    ++i;
  }
  std::string text;
  for (auto cp : out) ::Quorix::JSON::Unicode::append_utf8(text, cp);
  return text;
}

// Splits at ASCII dots only and puts them back, so empty labels and a trailing dot survive: "a..b"
// calls f with "a", "" and "b".
template <class F>
std::string by_label(std::string_view text, F f) {
  std::string out;
  while (true) {
    std::size_t dot = text.find('.');
    out += f(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    out += '.';
    text = text.substr(dot + 1);
  }
  return out;
}

}  // namespace

std::string punycode_encode_str(std::string_view text) { return by_label(text, encode_label); }
std::string punycode_decode_str(std::string_view text) { return by_label(text, decode_label); }

}  // namespace Quorix::Encoder::Punycode
