/*
 * Replaces the five markup characters with references and turns such references back into
 * characters. The HTML and XML encoders first scan for a special character and use the text as it
 * is when there is none; otherwise append_escaped() copies the runs between the specials and
 * writes a reference for each. HTML and XML output differ only in the reference for the
 * apostrophe.
 */
#include "Quorix/Encoder/Tiny.hpp"

#include <cstring>

#include "Quorix/Encoder/Tiny/Rare.hpp"

namespace Quorix::Encoder::Tiny {
namespace {

// Must hold the same characters as is_special(): with one missing here, a text whose only special
// character is that one would pass unescaped.
constexpr const char* kSpecials = "&<>\"'";

// A character added here needs its own case in append_escaped(), whose default branch writes the
// apostrophe's reference.
inline bool is_special(char c) noexcept { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; }

// One pass over the text; the table gives the reference for each special character.
void append_escaped(std::string& out, std::string_view text, std::string_view apos) {
  // Start of the run not yet copied; it is appended when a special character or the end of the
  // text is reached.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!is_special(c)) continue;
    out.append(text.data() + start, i - start);
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      default:
        out.append(apos);
        break;
    }
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

std::string concat(const std::vector<Value>& args) {
  std::string all;
  for (const auto& a : args) all += Quorix::text(a);
  return all;
}

}  // namespace

bool needs_html_encoding(std::string_view text) noexcept {
  return text.find_first_of(kSpecials) != std::string_view::npos;
}

std::string safe_html_encode_str(std::string_view text) {
  if (!needs_html_encoding(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  append_escaped(out, text, "&#39;");
  return out;
}

void append_safe_html(std::string& out, std::string_view text) {
  if (!needs_html_encoding(text)) {
    out.append(text);
    return;
  }
  // out may be reallocated between the appends, so text must not be a view into out.
  append_escaped(out, text, "&#39;");
}

Value safe_html_encode_str(const std::vector<Value>& args) {
  if (args.empty() || args[0].is_null()) return nullptr;
  const bool more = args.size() > 1 && !args[1].is_null();
  if (!more) {
    if (args[0].is_string()) {
      const auto& s = args[0].get_ref<const std::string&>();
      if (!needs_html_encoding(s)) return args[0];
      return safe_html_encode_str(std::string_view(s));
    }
    // The result is a string even for a number: 5 comes back as "5".
    return safe_html_encode_str(std::string_view(Quorix::text(args[0])));
  }
  return safe_html_encode_str(std::string_view(concat(args)));
}

std::string safe_xml_encode_str(std::string_view text) {
  if (!needs_html_encoding(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  append_escaped(out, text, "&apos;");
  return out;
}

std::string safe_xml_encode_str(const std::vector<Value>& args) {
  return safe_xml_encode_str(std::string_view(concat(args)));
}

std::string safe_html_decode_str(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    char c;
  } kRefs[] = {{"quot", '"'}, {"apos", '\''}, {"gt", '>'}, {"lt", '<'}, {"#39", '\''}, {"amp", '&'}};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      bool done = false;
      for (const auto& r : kRefs) {
        // Where the ';' has to be: for "&lt;" at i = 0 this is 0 + 1 + 2 = 3. The bound is tested
        // first so that text[end] is not read past the text; "&lt" without its ';' stays as it is.
        const std::size_t end = i + 1 + r.name.size();
        if (end < text.size() && text.compare(i + 1, r.name.size(), r.name) == 0 && text[end] == ';') {
          out.push_back(r.c);
          i = end + 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    // An '&' that begins none of the listed references is copied like any other byte.
    out.push_back(text[i++]);
  }
  return out;
}

Value safe_html_decode_str(const std::vector<Value>& args) {
  if (args.empty() || args[0].is_null()) return nullptr;
  // Joining comes before decoding, so a reference split over two arguments, "&l" and "t;", is
  // still recognised.
  return safe_html_decode_str(std::string_view(concat(args)));
}

std::string angle_bracket_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // '&' is left alone, so references already in the text are not encoded a second time.
    if (c == '<') out.append("&lt;");
    else if (c == '>') out.append("&gt;");
    else out.push_back(c);
  }
  return out;
}

std::string css_encode_str(std::string_view text) {
  // Called directly, not through the module registry (Quorix::LoadModule): the escapers here
  // sit below the error reports, and the registry throws the exception tree that reports
  // through them. The escaper is linked in like every module and needs no set-up.
  return Quorix::Encoder::Tiny::Rare::css_encode_str(text);
}

}  // namespace Quorix::Encoder::Tiny
