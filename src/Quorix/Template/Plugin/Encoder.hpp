// Quorix::Template::Plugin::Encoder: [% USE Encoder %] gives a Quorix::EncoderObj and defines two
// memoised text methods on the engine object: value.cached_uri_escape_str (percent-encoding) and
// value.cached_safe_html_encode_str (HTML escaping). The memo maps live for the process, so a
// text repeated on a page is encoded once.
#pragma once

#include <string>
#include <string_view>

#include "Quorix/Template/Engine/Context.hpp"

namespace Quorix::Template::Plugin::Encoder {

inline constexpr std::string_view URI_VMETHOD = "cached_uri_escape_str";
inline constexpr std::string_view HTML_VMETHOD = "cached_safe_html_encode_str";

Engine::Var new_(Engine::Context& context, std::vector<Engine::Var>& args);
const std::string& cached_uri_escape(const std::string& text);
const std::string& cached_html_encoder(const std::string& text);
// How many texts each memo has encoded (for tests of the memo).
std::size_t uri_memo_size();
std::size_t html_memo_size();

void register_plugin();

}  // namespace Quorix::Template::Plugin::Encoder
