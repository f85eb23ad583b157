#include "Quorix/HTTP/QueryString/Legacy.hpp"

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quorix/Encoder/URI.hpp"

namespace Quorix::HTTP::QueryString::Legacy {

namespace {

// Most names and values hold neither '+' nor '%': they are taken as they stand.
std::string decode(std::string_view s) {
  if (s.find_first_of("+%") == std::string_view::npos) return std::string(s);
  return Encoder::URI::uri_decode_str(s);
}

}  // namespace

void legacy_parse_query_string_fields(std::initializer_list<std::string_view> texts, const FieldSink& field) {
  // Pieces after the last non-empty one of the joined text are dropped; empty pieces in between
  // are kept, also where one text ends in "&" and the next begins.
  std::vector<std::string_view> parts(texts);
  while (!parts.empty()) {
    std::string_view& last = parts.back();
    while (!last.empty() && last.back() == '&') last.remove_suffix(1);
    if (!last.empty()) break;
    parts.pop_back();
  }
  // How often each name came so far. Keys are views: into the texts for names that need no
  // decoding, into `decoded` (stable addresses) for the others.
  std::unordered_map<std::string_view, std::size_t> seen;
  std::deque<std::string> decoded;
  for (std::string_view text : parts) {
    for (std::size_t start = 0; start <= text.size();) {
      std::size_t amp = text.find('&', start);
      if (amp == std::string_view::npos) amp = text.size();
      std::string_view piece = text.substr(start, amp - start);
      start = amp + 1;
      std::size_t eq = piece.find('=');
      std::string_view raw_name = piece.substr(0, eq);
      std::string_view name = raw_name;
      if (raw_name.find_first_of("+%") != std::string_view::npos) name = decoded.emplace_back(decode(raw_name));
      Value value = eq == std::string_view::npos ? Value() : Value(decode(piece.substr(eq + 1)));
      if (!field(name, seen[name]++, std::move(value))) return;
    }
  }
}

void legacy_parse_query_string_each(std::string_view text, const std::function<void(std::string&&, Value&&)>& field) {
  legacy_parse_query_string_fields({text}, [&](std::string_view name, std::size_t earlier, Value&& value) {
    field(earlier == 0 ? std::string(name) : std::string(name) + "-" + std::to_string(earlier - 1), std::move(value));
    return true;
  });
}

IxHash legacy_parse_query_string_sr(std::string_view text) {
  IxHash fields;
  legacy_parse_query_string_each(text,
                                 [&](std::string&& name, Value&& value) { fields.STORE(name, std::move(value)); });
  return fields;
}

}  // namespace Quorix::HTTP::QueryString::Legacy
