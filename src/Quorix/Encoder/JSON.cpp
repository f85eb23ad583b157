/*
 * Builds the literal in one pass, copying runs of ordinary bytes whole and replacing the bytes
 * that needs_escape() picks out. The Value form reduces its input to text first and then takes the
 * same path.
 */
#include "Quorix/Encoder/JSON.hpp"

#include "Quorix/Text.hpp"

namespace Quorix::Encoder::JSON {
namespace {

// The characters that need an escape; everything else is copied in runs.
inline bool needs_escape(unsigned char c) noexcept {
  // JSON itself does not require '/' and '<' to be escaped; escaping them keeps "</script>" from
  // appearing in the output.
  return c < 0x20 || c == '"' || c == '\\' || c == '/' || c == '<' || c == 0x7f;
}

}  // namespace

std::string json_encode_str(std::string_view text) {
  constexpr const char* kHex = Text::HEX_LOWER;
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    // The run before the escape goes out first; start then moves past the escaped byte.
    out.append(text.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '/':
        out.append("\\/");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(text.data() + start, text.size() - start);
  out.push_back('"');
  return out;
}

std::string json_encode_str(const Value& v) {
  if (v.is_null()) return "null";
  if (v.is_string()) return json_encode_str(std::string_view(v.get_ref<const std::string&>()));
  // A number comes out quoted: 5 becomes "5".
  return json_encode_str(std::string_view(Quorix::text(v)));
}

}  // namespace Quorix::Encoder::JSON
