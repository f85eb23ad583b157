// Mark-up elements and links of Quorix::CPAN::Locale::Maketext::Utils (declared in
// Quorix/CPAN/Locale/Maketext/Utils.hpp). Every element is fixed text around the caller's
// values; see the contract there: nothing here escapes.
#include <cstdio>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/Encoder/Tiny.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::CPAN::Locale {
namespace {

// Terminal emphasis (SGR): bold, italic, underline, and back to normal.
constexpr std::string_view ANSI_BOLD = "\x1b[1m";
constexpr std::string_view ANSI_ITALIC = "\x1b[3m";
constexpr std::string_view ANSI_UNDERLINE = "\x1b[4m";
constexpr std::string_view ANSI_RESET = "\x1b[0m";

// The class that tells an abbreviation read letter by letter (an acronym) from a word.
constexpr std::string_view ACRONYM_CLASS = "initialism";
// Links of this type open in a new window and carry the type as their class.
constexpr std::string_view OFFSITE_TYPE = "offsite";
// The leading space separates this from whatever attributes were written before it, and the open
// quote is closed after the address.
constexpr std::string_view OFFSITE_HREF = " target=\"_blank\" class=\"offsite\" href=\"";
constexpr std::string_view HREF = " href=\"";

// Null becomes an empty string here and is not passed on to text().
std::string value_text(const Value& v) { return v.is_null() ? std::string() : text(v); }

bool in_set(std::initializer_list<std::string_view> set, std::string_view name) {
  for (auto s : set)
    if (s == name) return true;
  return false;
}

void append_attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

// The fixed pieces of one kind of mark-up, which element() places around the text according to the
// context.
struct Element {
  std::string_view open;                     // "<strong"; the attributes and ">" follow
  std::string_view close;                    // "</strong>"
  std::string_view ansi_before, ansi_after;  // empty: the plain text on a terminal too
};

constexpr Element STRONG{"<strong", "</strong>", ANSI_BOLD, ANSI_RESET};
constexpr Element EM{"<em", "</em>", ANSI_ITALIC, ANSI_RESET};
// The opening part already carries a style attribute; the caller's attributes are written after
// it.
constexpr Element UNDERLINE{"<span style=\"text-decoration: underline\"", "</span>", ANSI_UNDERLINE, ANSI_RESET};
constexpr Element SUP{"<sup", "</sup>", {}, {}};
constexpr Element SUB{"<sub", "</sub>", {}, {}};
constexpr Element INLINE{"<span", "</span>", {}, {}};
constexpr Element BLOCK{"<div", "</div>", {}, {}};

// get_attr_str takes a writable span and may change values in it, so callers holding const values
// hand it a copy.
std::vector<Value> copy(std::span<const Value> values) { return {values.begin(), values.end()}; }

}  // namespace

// Reads name and value pairs, optionally followed by one object with more attributes. The pairs
// are written first, then the object's entries, then the add-in values no name has used. Names in
// strip are left out. Each attribute starts with a space, so the result can follow a tag name
// directly.
std::string Maketext::Utils::get_attr_str(std::span<Value> attrs, std::initializer_list<std::string_view> strip,
                                          std::initializer_list<std::pair<std::string_view, std::string_view>> add_in) {
  Value* general = nullptr;
  if (!attrs.empty() && attrs.back().is_object()) {
    general = &attrs.back();
    // Only the local span gets shorter; general keeps pointing at the object, and the remaining
    // count decides where the pairs begin.
    attrs = attrs.first(attrs.size() - 1);
  }
  std::vector<bool> used(add_in.size(), false);
  // The add-in value for a name (marked as used), joined with the caller's value.
  auto merged = [&](std::string_view name, std::string value) {
    std::size_t i = 0;
    for (const auto& [n, v] : add_in) {
      // With the add-in class "initialism" and the caller's class "x", the attribute becomes
      // class="initialism x", and the add-in is not written a second time at the end.
      if (n == name) {
        used[i] = true;
        return std::string(v) + " " + value;
      }
      ++i;
    }
    return value;
  };
  std::string out;
  // An odd count means that the first item is not part of a pair, such as the link text output_url
  // passes along. With three items the loop starts at index 1 and reads items 1 and 2.
  for (std::size_t i = attrs.size() % 2; i + 1 < attrs.size(); i += 2) {
    const std::string name = value_text(attrs[i]);
    if (in_set(strip, name)) continue;
    append_attr(out, name, merged(name, value_text(attrs[i + 1])));
  }
  if (general) {
    for (auto& [name, value] : general->items()) {
      if (in_set(strip, name)) continue;
      std::string v = merged(name, value_text(value));
      // A joined value is written back into the caller's object; untouched values keep their type.
      // A second call with the same span would therefore join the add-in value once more.
      if (v != value_text(value)) value = v;
      append_attr(out, name, v);
    }
  }
  std::size_t i = 0;
  // The index has to advance for used entries too, as it runs in step with add_in.
  for (const auto& [n, v] : add_in)
    if (!used[i++]) append_attr(out, n, v);
  return out;
}

namespace {

// The expanded text appended (a text with no "_N" in it needs no expansion and no copy).
void append_expanded(std::string& out, const Maketext::Utils& h, const Value& v) {
  // Only a marker directly followed by a digit sends a string through expansion, so "a_b" is
  // appended as it stands. Values that are not strings are always handed to expand_embedded_args,
  // and an empty answer appends nothing.
  if (v.is_string()) {
    const auto& t = v.get_ref<const std::string&>();
    bool reference = false;
    for (auto at = t.find(Maketext::MARKER); at != std::string::npos && !reference;
         at = t.find(Maketext::MARKER, at + 1))
      reference = at + 1 < t.size() && Quorix::Text::is_digit(t[at + 1]);
    if (!reference) {
      out += t;
      return;
    }
  }
  if (auto expanded = h.expand_embedded_args(v)) out += *expanded;
}

// In the html context STRONG around "Hi" gives "<strong>Hi</strong>"; in the ansi context the text
// stands between the bold and reset codes; elsewhere it is just "Hi". Attributes are used for html
// only.
std::string element(Maketext::Utils& h, const Element& e, const Value& text_v, std::span<const Value> attrs) {
  std::string out;
  const std::string context = h.get_context();
  if (context == "html") {
    // An estimate that saves reallocations: the added 1 is for ">", while attributes and expanded
    // text are not counted.
    out.reserve(e.open.size() + e.close.size() + 1 +
                (text_v.is_string() ? text_v.get_ref<const std::string&>().size() : 0));
    out += e.open;
    if (!attrs.empty()) {
      std::vector<Value> a = copy(attrs);
      out += Maketext::Utils::get_attr_str(a);
    }
    out += '>';
    append_expanded(out, h, text_v);
    out += e.close;
    return out;
  }
  // Elements without a terminal code, such as SUP, skip the reset as well, so they do not end
  // emphasis begun around them.
  const bool ansi = context == "ansi" && !e.ansi_before.empty();
  if (ansi) out += e.ansi_before;
  append_expanded(out, h, text_v);
  if (ansi) out += e.ansi_after;
  return out;
}

}  // namespace

std::string Maketext::Utils::output_strong(const Value& t, std::span<const Value> a) {
  return element(*this, STRONG, t, a);
}
std::string Maketext::Utils::output_em(const Value& t, std::span<const Value> a) { return element(*this, EM, t, a); }
std::string Maketext::Utils::output_underline(const Value& t, std::span<const Value> a) {
  return element(*this, UNDERLINE, t, a);
}
std::string Maketext::Utils::output_sup(const Value& t, std::span<const Value> a) { return element(*this, SUP, t, a); }
std::string Maketext::Utils::output_sub(const Value& t, std::span<const Value> a) { return element(*this, SUB, t, a); }
std::string Maketext::Utils::output_inline(const Value& t, std::span<const Value> a) {
  return element(*this, INLINE, t, a);
}
std::string Maketext::Utils::output_block(const Value& t, std::span<const Value> a) {
  return element(*this, BLOCK, t, a);
}

// The class names appear in html only. On a terminal the text is bold whichever classes are given,
// and in other contexts it stays plain.
std::string Maketext::Utils::output_class(const Value& text_v, std::span<const Value> classes) {
  std::string inner = expand_embedded_args(text_v).value_or(std::string());
  const std::string context = get_context();
  if (context == "html") {
    std::string names;
    for (const Value& c : classes) {
      if (!names.empty()) names += ' ';
      names += value_text(c);
    }
    return "<span class=\"" + names + "\">" + inner + "</span>";
  }
  if (context == "ansi") return std::string(ANSI_BOLD) + inner + std::string(ANSI_RESET);
  return inner;
}

// The first further value is the alternative text and the rest are attributes. Outside html only
// the alternative text is returned, or the address if there is none.
std::string Maketext::Utils::output_img(const Value& source, std::span<const Value> alt_and_attrs) {
  const std::string src = value_text(source);
  const Value alt_v = alt_and_attrs.empty() ? Value() : alt_and_attrs[0];
  const std::string given = value_text(alt_v);
  // Without an alternative text the address stands in for it (and is not expanded).
  std::string alt = given.empty() ? src : expand_embedded_args(alt_v).value_or(std::string());
  if (!context_is_html()) return alt;
  std::vector<Value> a = alt_and_attrs.empty() ? std::vector<Value>() : copy(alt_and_attrs.subspan(1));
  // src and alt are written here, so the same names among the caller's attributes are stripped to
  // avoid having them twice.
  return "<img src=\"" + src + "\" alt=\"" + alt + "\"" + get_attr_str(a, {"src", "alt"}) + "/>";
}

namespace {

// "CPU" with the full form "central processing unit" gives "CPU (central processing unit)" outside
// html. In html the full form becomes the title of an abbr element, which is why a title among the
// attributes is stripped. An acronym also gets ACRONYM_CLASS, joined with any class the caller
// gives.
std::string abbreviation(Maketext::Utils& h, const Value& short_v, std::span<const Value> full_and_attrs,
                         bool acronym) {
  const std::string shortened = value_text(short_v);
  const std::string full = full_and_attrs.empty() ? std::string() : value_text(full_and_attrs[0]);
  if (!h.context_is_html()) return shortened + " (" + full + ")";
  std::vector<Value> a = full_and_attrs.empty() ? std::vector<Value>() : copy(full_and_attrs.subspan(1));
  std::string attrs = acronym ? Maketext::Utils::get_attr_str(a, {"title"}, {{"class", ACRONYM_CLASS}})
                              : Maketext::Utils::get_attr_str(a, {"title"});
  return "<abbr title=\"" + full + "\"" + attrs + ">" + shortened + "</abbr>";
}

}  // namespace

std::string Maketext::Utils::output_abbr(const Value& abbr, std::span<const Value> rest) {
  return abbreviation(*this, abbr, rest, false);
}

std::string Maketext::Utils::output_acronym(const Value& acronym, std::span<const Value> rest) {
  return abbreviation(*this, acronym, rest, true);
}

// The further values are an optional link text, then option and attribute pairs, then an optional
// object of attributes. Outside html the result is readable text containing the address; in html
// it is an anchor element.
std::string Maketext::Utils::output_url(const Value& address_v, std::span<const Value> further_in) {
  // Owns the text when the address is not a string. The view below may point into it, so it has to
  // live as long as address does.
  std::string address_holder;
  const std::string_view address = !truth(address_v)       ? std::string_view()
                                   : address_v.is_string() ? std::string_view(address_v.get_ref<const std::string&>())
                                                           : std::string_view(address_holder = value_text(address_v));
  std::span<const Value> further = further_in;
  const Value* attr_map = nullptr;
  // The object is taken off before counting, otherwise it would upset the odd or even test for the
  // link text.
  if (!further.empty() && further.back().is_object()) {
    attr_map = &further.back();
    further = further.first(further.size() - 1);
  }
  // Three values such as "Help", "class", "x" are a link text and one pair; two values are a pair
  // without a link text.
  const bool has_text = further.size() % 2 == 1;
  // A named local, because link_text may refer to it until the method ends.
  const Value none;
  const Value& link_text = has_text ? further[0] : none;
  // The option pairs after the link text; the last pair of a name counts.
  auto option = [&](std::string_view name) -> const Value* {
    const Value* found = nullptr;
    for (std::size_t i = has_text ? 1 : 0; i + 1 < further.size(); i += 2)
      if (further[i].is_string() ? further[i].get_ref<const std::string&>() == name : value_text(further[i]) == name)
        found = &further[i + 1];
    return found;
  };

  if (!context_is_html()) {
    // A link text takes precedence over the "plain" option: "Help" gives "Help (address)".
    if (truth(link_text)) return value_text(link_text) + " (" + std::string(address) + ")";
    if (const Value* plain = option("plain")) {
      const std::string given = truth(*plain) ? value_text(*plain) : std::string(address);
      const std::string expanded = expand_embedded_args(Value(given)).value_or(std::string());
      // If expansion has already put the address into the text, as when a reference in it stands
      // for the address, the text is complete. Otherwise the address is appended, so "See" becomes
      // "See address".
      if (expanded != given && expanded.find(address) != std::string::npos) return expanded;
      return expanded + " " + std::string(address);
    }
    return std::string(address);
  }

  std::string html;
  if (const Value* given = option("html")) html = expand_embedded_args(*given).value_or(std::string());
  // An empty or "0" html option falls back to the link text, and without one to the address
  // itself.
  if (html.empty() || html == "0") html = truth(link_text) ? value_text(link_text) : std::string(address);
  const Value* type = option("_type");
  const bool offsite = type && value_text(*type) == OFFSITE_TYPE;
  std::string out;
  out.reserve(address.size() + html.size() + OFFSITE_HREF.size() + 8);
  out += "<a";
  if (further.size() > (has_text ? 1u : 0u) || attr_map) {
    // The whole original span is copied, link text and object included, since get_attr_str
    // separates these by itself. The three stripped names are options of this method, not
    // attributes of the element.
    std::vector<Value> attrs = copy(further_in);
    out += get_attr_str(attrs, {"html", "plain", "_type"});
  }
  out += offsite ? OFFSITE_HREF : HREF;
  out += address;
  out += "\">";
  out += html;
  out += "</a>";
  return out;
}

// ---- Outside text for the context ------------------------------------------------------------

std::string Maketext::Utils::encode_for_context(std::string_view text_in) {
  const std::string context = get_context();
  if (context == "html") return ::Quorix::Encoder::Tiny::safe_html_encode_str(text_in);
  if (context != "ansi") return std::string(text_in);
  std::string out;
  out.reserve(text_in.size());
  auto escape = [&out](unsigned char c) {
    // Five bytes hold the backslash, the x, two hex digits and the terminating zero.
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
  };
  for (std::size_t i = 0; i < text_in.size(); ++i) {
    const auto c = static_cast<unsigned char>(text_in[i]);
    // At the end of the text next is 0, which lies outside the range tested below, so a final 0xC2
    // is copied like an ordinary byte.
    const auto next = i + 1 < text_in.size() ? static_cast<unsigned char>(text_in[i + 1]) : 0;
    // Newline and tab stay as they are. The escape character 0x1B comes out as the four visible
    // characters \x1B and can no longer start a terminal sequence.
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      escape(c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080-U+009F: CSI and the other 8-bit controls some terminals obey.
      escape(c);
      escape(next);
      // The second byte is already written, so it is skipped: U+009B, stored as C2 9B, comes out
      // as \xC2\x9B.
      ++i;
    } else {
      // Other bytes from 0x80 upwards pass unchanged, which keeps ordinary UTF-8 letters intact.
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {
// Strings are encoded and lists are walked to any depth. Other kinds of value, such as numbers,
// null and objects, are returned unchanged.
Value encoded(Maketext::Utils& h, const Value& v) {
  if (v.is_string()) return h.encode_for_context(v.get_ref<const std::string&>());
  if (!v.is_array()) return v;
  // Lists (for list_and and its kin) hold outside text too.
  Value out = Value::array();
  for (const Value& item : v) out.push_back(encoded(h, item));
  return out;
}
}  // namespace

// The result has the same length and order as args, so a reference by position still meets its own
// argument.
std::vector<Value> Maketext::Utils::encode_args_for_context(std::span<const Value> args) {
  std::vector<Value> out;
  out.reserve(args.size());
  for (const Value& a : args) out.push_back(encoded(*this, a));
  return out;
}

}  // namespace Quorix::CPAN::Locale
