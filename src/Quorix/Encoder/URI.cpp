/*
 * Percent-encodes and decodes plain bytes, whatever their character set. percent_encode() and
 * percent_decode() do the work; the public functions choose which characters are kept or whether
 * '+' means a blank, and the Value forms settle null before taking the text form.
 * _uri_decode_str_slow() reaches its result separately, through a regular expression.
 */
#include "Quorix/Encoder/URI.hpp"

#include <regex>
#include <vector>

#include "Quorix/Text.hpp"

namespace Quorix::Encoder::URI {
namespace {

constexpr const char* kHex = Text::HEX_UPPER;

inline int hexval(unsigned char c) noexcept { return Text::hex_value(static_cast<char>(c)); }

// One left-to-right pass; a decoded byte is never looked at again.
std::string percent_decode(std::string_view text, bool form) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Both digits must lie inside the text: "%41" has n = 3 and passes at i = 0 (2 < 3), while
    // "%4" is copied as it stands.
    if (c == '%' && i + 2 < n) {
      const int hi = hexval(static_cast<unsigned char>(text[i + 1]));
      const int lo = hexval(static_cast<unsigned char>(text[i + 2]));
      // If either is no digit, only the '%' is copied and the next byte is examined afresh, so
      // "%%41" gives "%A".
      if (hi >= 0 && lo >= 0) {
        // For "%2F" this is 2 * 16 + 15 = 47, a '/'.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // Only a '+' of the input turns into a blank; one decoded from %2B was appended above and
    // stays.
    out.push_back(form && c == '+' ? ' ' : static_cast<char>(c));
  }
  return out;
}

}  // namespace

std::string percent_encode(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up.
  for (unsigned char c : text) {
    if (Text::is_alnum(static_cast<char>(c)) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    }
  }
  return out;
}

std::string _uri_encode_str_fast(std::string_view text) { return percent_encode(text, UNRESERVED); }

std::string _uri_decode_str_fast(std::string_view text) { return percent_decode(text, true); }

std::string _uri_decode_str_slow(std::string_view text) {
  // Blanks are put in before the escapes are decoded, or a '+' from %2B would become a blank too.
  // The copy must also outlive the iterator, which refers to it.
  std::string s(text);
  for (auto& c : s)
    if (c == '+') c = ' ';
  static const std::regex escape("%([0-9A-Fa-f]{2})");
  std::string out;
  auto it = std::sregex_iterator(s.begin(), s.end(), escape);
  std::size_t last = 0;
  for (; it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    // Copies what lies between the previous match and this one; last then moves to the end of the
    // match.
    out.append(s, last, static_cast<std::size_t>(m.position(0)) - last);
    out.push_back(static_cast<char>(std::stoi(m.str(1), nullptr, 16)));
    last = static_cast<std::size_t>(m.position(0) + m.length(0));
  }
  out.append(s, last, std::string::npos);
  return out;
}

std::string uri_encode_str(std::string_view text) { return _uri_encode_str_fast(text); }

Value uri_encode_str(const Value& v) {
  if (v.is_null()) return nullptr;
  return _uri_encode_str_fast(Quorix::text(v));
}

std::string uri_decode_str(std::string_view text) { return _uri_decode_str_fast(text); }

std::optional<std::string> uri_decode_str(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return _uri_decode_str_fast(Quorix::text(v));
}

std::string uri_decode_str_noform(std::string_view text) { return percent_decode(text, false); }

std::optional<std::string> uri_decode_str_noform(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return percent_decode(Quorix::text(v), false);
}

std::string uri_encode_dirstr(std::string_view path) {
  // Split at every '/', then drop the empty pieces at the end.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      pieces.push_back(path.substr(start));
      break;
    }
    // A slash closes a piece even when it is empty: "/a//b/" gives "", "a", "", "b", "", and
    // without the last one the result is "/a//b". A path of slashes alone ends up empty.
    pieces.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out.push_back('/');
    out += _uri_encode_str_fast(pieces[i]);
  }
  return out;
}

}  // namespace Quorix::Encoder::URI
