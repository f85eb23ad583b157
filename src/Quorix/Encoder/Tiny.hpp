// Quorix::Encoder::Tiny: HTML and XML character references for text put into pages.
//
//   out << Quorix::Encoder::Tiny::safe_html_encode_str(name);          // & < > " ' escaped
//   Quorix::Encoder::Tiny::append_safe_html(page, name);               // the same, appended
//   Value v = Quorix::Encoder::Tiny::safe_html_encode_str({a, b});     // several, concatenated
//
// Text is bytes and passes through unchanged apart from the five characters; nothing here
// fails. Undefined (null) input is answered as each function says.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::Encoder::Tiny {

// True when the text holds one of & < > " '.
bool needs_html_encoding(std::string_view text) noexcept;

// & < > " ' as &amp; &lt; &gt; &quot; &#39;. Text without them comes back as it is.
std::string safe_html_encode_str(std::string_view text);
// Appends the escaped text to out (no temporary when nothing needs escaping).
void append_safe_html(std::string& out, std::string_view text);
// The arguments concatenated (text forms), then escaped; an undefined first argument is
// returned as it is (null).
Value safe_html_encode_str(const std::vector<Value>& args);

// The concatenation of the arguments (undefined counts as empty) with & < > " ' as XML
// references (&apos; for the apostrophe).
std::string safe_xml_encode_str(const std::vector<Value>& args);
std::string safe_xml_encode_str(std::string_view text);

// The concatenation with &quot; &apos; &gt; &lt; &#39; &amp; decoded in one left-to-right
// pass (a twice-encoded "<" comes back once-encoded); null when the first argument is null.
Value safe_html_decode_str(const std::vector<Value>& args);
std::string safe_html_decode_str(std::string_view text);

// Only < and > replaced by &lt; and &gt;.
std::string angle_bracket_encode(std::string_view text);

// Text escaped for use inside CSS (an identifier or a quoted string). The escaper lives in
// Quorix::Encoder::Tiny::Rare.
std::string css_encode_str(std::string_view text);

}  // namespace Quorix::Encoder::Tiny
