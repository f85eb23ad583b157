#include "Quorix/HTTP/QueryString/Legacy.hpp"

#include <string>
#include <unordered_map>

#include "Quorix/Encoder/URI.hpp"

namespace Quorix::HTTP::QueryString::Legacy {

namespace {

// Most names and values hold neither '+' nor '%': they are taken as they stand.
std::string decode(std::string_view s) {
  if (s.find_first_of("+%") == std::string_view::npos) return std::string(s);
  return Encoder::URI::uri_decode_str(s);
}

}  // namespace

IxHash legacy_parse_query_string_sr(std::string_view text) {
  IxHash fields;
  std::unordered_map<std::string, std::size_t> seen;
  // Pieces after the last non-empty one are dropped; empty pieces in between are kept.
  while (!text.empty() && text.back() == '&') text.remove_suffix(1);
  if (text.empty()) return fields;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t amp = text.find('&', start);
    if (amp == std::string_view::npos) amp = text.size();
    std::string_view piece = text.substr(start, amp - start);
    std::size_t eq = piece.find('=');
    std::string name = decode(piece.substr(0, eq));
    Value value = eq == std::string_view::npos ? Value() : Value(decode(piece.substr(eq + 1)));
    std::size_t& count = seen[name];
    if (count == 0)
      fields.STORE(name, std::move(value));
    else
      fields.STORE(name + "-" + std::to_string(count - 1), std::move(value));
    ++count;
    start = amp + 1;
  }
  return fields;
}

}  // namespace Quorix::HTTP::QueryString::Legacy
