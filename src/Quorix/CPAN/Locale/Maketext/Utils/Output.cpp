// Output context, mark-up dispatch and characters of Quorix::CPAN::Locale::Maketext::Utils
// (declared in Quorix/CPAN/Locale/Maketext/Utils.hpp).
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/Encoder/Punycode.hpp"
#include "Quorix/JSON/Unicode.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/UTF8/Strict.hpp"

namespace Quorix::CPAN::Locale {
namespace {

// Text that may hold embedded calls at all.
constexpr char EMBEDDED_MARKER = '(';
// "@function(text)": a mark-up call; a ")" inside the text is written "\)".
constexpr char CALL_MARKER = '@';
// These bare forms work without "@". They are matched wherever the letters stand, with no check of
// what precedes them, and take digits only: "chr(65)" is a call, "chr(x)" stays text.
constexpr std::string_view CHR_MARKER = "chr(";
constexpr std::string_view NUMF_MARKER = "numf(";
// Swapped for what output_amp() gives, in the last pass of expand_embedded_methods().
constexpr std::string_view AMP_TOKEN = "&amp;";
// The mark-up function whose first extra argument (the link text) may embed calls too.
constexpr std::string_view URL_FUNCTION = "url";

// U+FFFD as UTF-8 bytes, used when no converter can be opened.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

using Quorix::Text::is_digit;
using Quorix::Text::is_word;

// Null becomes empty text here, so code that must tell the two apart tests is_null() first, as
// output_asis() does.
std::string value_text(const Value& v) { return v.is_null() ? std::string() : text(v); }

// Exactly one character: one byte, or one well-formed UTF-8 sequence.
bool is_one_character(std::string_view s) {
  return s.size() == 1 || (!s.empty() && ::Quorix::UTF8::Strict::sequence_length(s, 0) == s.size());
}

// The converter is probed once per process.
bool converter_available() {
  static const bool available = [] {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open("UTF-8", &status);
    if (c) ucnv_close(c);
    // U_SUCCESS also accepts ICU's warnings, so only a real failure to open counts as unavailable.
    return U_SUCCESS(status);
  }();
  return available;
}

// The character's bytes in the encoding, or nothing when the encoding has none for it.
// Unknown encodings throw.
std::optional<std::string> encode_exactly(std::uint32_t cp, const std::string& encoding) {
  // One status runs through all the ICU calls. The steps after a failed one are skipped, so the
  // first error is the one reported at the end.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(encoding.c_str(), &status);
  // ICU's default callback writes a substitute and reports success. With STOP, a character the
  // encoding lacks comes back as an error, which is what lets encode_character() try its next
  // choice.
  if (U_SUCCESS(status))
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  char buf[32];
  int32_t n = 0;
  if (U_SUCCESS(status)) {
    // A code above U+FFFF takes two UTF-16 units: U+1F600 becomes D83D DE00 and length 2. The
    // macro checks no range, so cp must already be a valid code point other than a surrogate, as
    // output_chr() ensures.
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, cp);
    n = ucnv_fromUChars(converter, buf, sizeof buf, units, length, &status);
  }
  // Closed before the status is judged, so neither the early return nor the throw leaks the
  // converter.
  if (converter) ucnv_close(converter);
  // These two codes alone mean that the encoding has no such character. Any other failure, such as
  // an unknown encoding name, is thrown.
  if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND) return std::nullopt;
  // The "not terminated" status is a warning that U_FAILURE does not catch. It arises when the
  // output fills buf to its last byte, and it is treated as an error too.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
    throw std::runtime_error("The character U+" + std::to_string(cp) + " could not be encoded in “" + encoding +
                             "”: " + u_errorName(status));
  return std::string(buf, static_cast<std::size_t>(n));
}

// The character in the given encoding; one the encoding lacks is the replacement character,
// or "?" where the encoding lacks that too (never the encoding's control-character stand-in).
std::string encode_character(std::uint32_t cp, const std::string& encoding) {
  const std::string lower = Quorix::Text::to_lower(encoding);
  // UTF-8 is written directly and needs no ICU converter; it can hold every valid code point, so
  // no fallback is needed.
  if (lower == "utf-8" || lower == "utf8") {
    std::string utf8;
    ::Quorix::JSON::Unicode::append_utf8(utf8, cp);
    return utf8;
  }
  // The first candidate that has bytes wins. For U+20AC in ISO-8859-1 the euro sign fails, U+FFFD
  // fails as well, and "?" is returned. An unknown encoding throws on the first try instead of
  // falling through.
  for (std::uint32_t c : {cp, std::uint32_t{0xFFFD}, std::uint32_t{'?'}})
    if (auto bytes = encode_exactly(c, encoding)) return *bytes;
  return "?";
}

// Parses "N" (decimal digits only); an over-long number gives nothing.
std::optional<std::uint32_t> parse_code(std::string_view s) {
  // The limit is tested after each digit, so n is at most 0xFFFFFFFF before the next
  // multiplication and 64 bits cannot overflow. "4294967295" passes and "4294967296" gives
  // nothing. Empty text would give 0, and characters are not checked, so callers pass digits only.
  std::uint64_t n = 0;
  for (char c : s) {
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

bool is_code(std::string_view s) {
  // Without this test empty text would pass as a code and parse_code() would read it as 0.
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// Several codes share one entity: 34, 147 and 148 all give "&quot;". Codes not listed return
// nothing, and output_chr() goes on to encode them.
std::optional<std::string_view> html_entity_for_code(std::uint32_t code) {
  switch (code) {
    case 34:
    case 147:
    case 148:
      return "&quot;";
    case 38:
      return "&amp;";
    case 39:
    case 145:
    case 146:
      return "&#39;";
    case 60:
      return "&lt;";
    case 62:
      return "&gt;";
    case 173:
      return "&shy;";
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> html_entity_for_character(std::string_view c) {
  // Works on the character itself, not its number, and only on single bytes. A multi-byte
  // character returns nothing and is shown as it is, which is why the soft hyphen has an entity by
  // code but none here.
  if (c.size() != 1) return std::nullopt;
  switch (c[0]) {
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '\'':
      return "&#39;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return std::nullopt;
  }
}

// Text during the embedded-call expansion: pieces still to scan, and pieces that are the
// result of a replacement. A result is never scanned again, not even by a later marker's
// pass: it may hold a phrase argument (an embedded call can expand "_1"), and argument text
// must not call anything.
struct Piece {
  std::string text;
  // Once set it stays set: replace_all() copies such a piece unchanged, and any_contains() ignores
  // it.
  bool replaced = false;
};
using Pieces = std::vector<Piece>;

// Lets expand_embedded_methods() skip a pass that has nothing to do. A marker that occurs only
// inside a result does not count.
bool any_contains(const Pieces& pieces, std::string_view marker) {
  for (const Piece& p : pieces)
    if (!p.replaced && p.text.find(marker) != std::string::npos) return true;
  return false;
}

std::string joined(const Pieces& pieces) {
  std::string out;
  for (const Piece& p : pieces) out += p.text;
  return out;
}

// Replaces every match found by `match` (which answers the match's end and its replacement)
// in the pieces not replaced yet, in one left-to-right pass each. A `match` that fails may set
// the end to where the next match can begin at the earliest (the end of the text when none
// can follow), so that a pass stays linear.
template <class Match>
Pieces replace_all(const Pieces& in, std::string_view marker, Match match) {
  // For the marker "chr(", the text "a chr(65) b" becomes three pieces: "a " still open, "A"
  // replaced, " b" still open. Text on either side of a result stays in separate pieces, so a
  // later marker cannot form across a result.
  Pieces out;
  for (const Piece& piece : in) {
    std::string_view text = piece.text;
    if (piece.replaced || text.find(marker) == std::string_view::npos) {
      out.push_back(piece);
      continue;
    }
    // Gathers text that did not match until the next replacement or the end of the piece, so
    // failed matches do not split it.
    std::string pending;
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t at = text.find(marker, i);
      if (at == std::string_view::npos) break;
      std::size_t end = 0;
      std::string replacement;
      if (match(text, at, &end, &replacement)) {
        pending.append(text.substr(i, at - i));
        out.push_back({std::move(pending), false});
        pending.clear();
        out.push_back({std::move(replacement), true});
        // A successful match must set end past at, or the loop would find the same marker again.
        i = end;
      } else {
        // A failed match that left end at 0 resumes one character after the marker's start. One
        // that set end to the text's size finishes the piece. The clamp's bounds are in order
        // because a found marker is not empty, so at + 1 cannot exceed the size.
        const std::size_t resume = std::clamp(end, at + 1, text.size());
        pending.append(text.substr(i, resume - i));
        i = resume;
      }
    }
    pending.append(text.substr(std::min(i, text.size())));
    out.push_back({std::move(pending), false});
  }
  return out;
}

// Gives methods that return a plain string the optional result that the OutputMethod table entries
// share.
std::optional<std::string> as_optional(std::string s) { return s; }

}  // namespace

// ---- Context --------------------------------------------------------------------------------------

void Maketext::Utils::set_context(std::optional<std::string_view> name) {
  // t_STDIN holds the context: 0 is html, 1 is ansi, a null Value is plain, and an unset optional
  // means not decided yet. With no name, an empty one or "0", descriptor 0 decides: ansi when it
  // is a terminal, html when it is not.
  if (!name || name->empty() || *name == "0") {
    t_STDIN = Value(::isatty(0) ? 1 : 0);
  } else if (*name == "html") {
    t_STDIN = Value(0);
  } else if (*name == "ansi") {
    t_STDIN = Value(1);
  } else if (*name == "plain") {
    // A null Value inside a set optional. Clearing the optional instead would make get_context()
    // ask the terminal again.
    t_STDIN = Value();
  } else {
    std::string warning = "Unknown context “" + std::string(*name) + "”; it is kept.\n";
    std::fwrite(warning.data(), 1, warning.size(), stderr);
    // get_context() does not return this name; it answers "ansi" or "html" by the truth of the
    // stored text.
    t_STDIN = Value(std::string(*name));
  }
}

std::string Maketext::Utils::get_context() {
  // The first query settles the context; later ones reuse it until set_context() is called again.
  if (!t_STDIN) set_context();
  if (t_STDIN->is_null()) return "plain";
  return truth(*t_STDIN) ? "ansi" : "html";
}

namespace {
std::optional<std::string> switch_context(Maketext::Utils& h, std::string_view target) {
  // Read before the switch, because set_context() overwrites it. This read may itself settle a
  // context that was still undecided.
  std::string previous = h.get_context();
  h.set_context(target);
  if (h.get_context() != target) return std::nullopt;
  return previous;
}
}  // namespace

std::optional<std::string> Maketext::Utils::set_context_html() { return switch_context(*this, "html"); }
std::optional<std::string> Maketext::Utils::set_context_ansi() { return switch_context(*this, "ansi"); }
std::optional<std::string> Maketext::Utils::set_context_plain() { return switch_context(*this, "plain"); }

std::string Maketext::Utils::maketext_html_context(std::string_view phrase, const std::vector<Value>& args) {
  auto previous = set_context_html();
  std::string out = maketext(phrase, args);
  // The view points into previous, which lives until the function returns. When the switch gave
  // nothing back, the empty argument lets the terminal decide again.
  set_context(previous ? std::optional<std::string_view>(*previous) : std::nullopt);
  return out;
}

std::string Maketext::Utils::maketext_ansi_context(std::string_view phrase, const std::vector<Value>& args) {
  auto previous = set_context_ansi();
  std::string out = maketext(phrase, args);
  set_context(previous ? std::optional<std::string_view>(*previous) : std::nullopt);
  return out;
}

std::string Maketext::Utils::maketext_plain_context(std::string_view phrase, const std::vector<Value>& args) {
  auto previous = set_context_plain();
  std::string out = maketext(phrase, args);
  set_context(previous ? std::optional<std::string_view>(*previous) : std::nullopt);
  return out;
}

// ---- Dispatch -------------------------------------------------------------------------------------

Maketext::Utils::OutputTable::OutputTable(const OutputTable* parent,
                                          std::initializer_list<std::pair<std::string_view, OutputMethod>> methods)
    : parent_(parent) {
  // emplace keeps the first entry if a name is listed twice, whereas add() replaces the existing
  // one.
  for (const auto& [name, fn] : methods) own_.emplace(std::string(name), fn);
}

// The table's own entries hide those of its parents with the same name; nullptr means that no
// table in the chain has it. Parents are held by plain pointer, so they must outlive the tables
// built on them.
Maketext::Utils::OutputMethod Maketext::Utils::OutputTable::find(std::string_view function) const noexcept {
  for (const OutputTable* t = this; t; t = t->parent_)
    if (auto it = t->own_.find(function); it != t->own_.end()) return it->second;
  return nullptr;
}

void Maketext::Utils::OutputTable::add(std::string_view function, OutputMethod method) {
  // output() asks _output_function_cache before the tables, so while a name is cached there, a
  // method added here for it is not used on that path. Embedded "@" calls read the tables
  // directly.
  own_.insert_or_assign(std::string(function), method);
}

const Maketext::Utils::OutputTable& Maketext::Utils::class_output_methods() {
  using Extra = std::span<const Value>;
  // The root of the chain, with no parent, built on first use. Entries with an unnamed Value
  // parameter ignore their text, and those with an unnamed Extra ignore further arguments.
  static const OutputTable table(
      nullptr,
      {
          {"asis", [](Utils& h, const Value& t, Extra) { return h.output_asis(t); }},
          {"asis_for_tests", [](Utils& h, const Value& t, Extra) { return h.output_asis_for_tests(t); }},
          {"chr", [](Utils& h, const Value& t, Extra) { return h.output_chr(t); }},
          {"amp", [](Utils& h, const Value&, Extra) { return as_optional(h.output_amp()); }},
          {"lt", [](Utils& h, const Value&, Extra) { return as_optional(h.output_lt()); }},
          {"gt", [](Utils& h, const Value&, Extra) { return as_optional(h.output_gt()); }},
          {"apos", [](Utils& h, const Value&, Extra) { return as_optional(h.output_apos()); }},
          {"quot", [](Utils& h, const Value&, Extra) { return as_optional(h.output_quot()); }},
          {"shy", [](Utils& h, const Value&, Extra) { return as_optional(h.output_shy()); }},
          {"nbsp", [](Utils& h, const Value&, Extra) { return as_optional(h.output_nbsp()); }},
          {"encode_puny",
           [](Utils& h, const Value& t, Extra) { return as_optional(h.output_encode_puny(value_text(t))); }},
          {"decode_puny",
           [](Utils& h, const Value& t, Extra) { return as_optional(h.output_decode_puny(value_text(t))); }},
          // Elements and links (Utils/Markup.cpp).
          {"strong", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_strong(t, e)); }},
          {"em", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_em(t, e)); }},
          {"underline", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_underline(t, e)); }},
          {"sup", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_sup(t, e)); }},
          {"sub", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_sub(t, e)); }},
          {"inline", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_inline(t, e)); }},
          {"attr", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_attr(t, e)); }},
          {"block", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_block(t, e)); }},
          {"class", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_class(t, e)); }},
          {"img", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_img(t, e)); }},
          {"abbr", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_abbr(t, e)); }},
          {"acronym", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_acronym(t, e)); }},
          {"url", [](Utils& h, const Value& t, Extra e) { return as_optional(h.output_url(t, e)); }},
      });
  return table;
}

std::string Maketext::Utils::output(std::string_view function, const Value& text_in, std::span<const Value> extra_in,
                                    bool text_trusted, bool extra_trusted) {
  // A quick test that spares most of the work: without a "(" there can be no embedded call. Text
  // that has "&amp;" but no "(" is therefore passed on as it stands.
  auto embeds = [](const Value& v) {
    return v.is_string() && v.get_ref<const std::string&>().find(EMBEDDED_MARKER) != std::string::npos;
  };
  Value expanded;
  const Value* text_p = &text_in;
  // With text_trusted unset, "@em(x)" reaches the method as plain characters. This keeps text that
  // came from a phrase's arguments from calling output methods.
  if (text_trusted && embeds(text_in)) {
    expanded = expand_embedded_methods(text_in.get_ref<const std::string&>());
    text_p = &expanded;
  }
  const Value& text_v = *text_p;
  // Declared outside the branch because the span extra may point into it until the method has run.
  // Only the first extra argument is expanded; the rest are copied as they are.
  std::vector<Value> extra_copy;
  std::span<const Value> extra = extra_in;
  if (function == URL_FUNCTION && extra_trusted && !extra.empty() && embeds(extra[0])) {
    extra_copy.assign(extra.begin(), extra.end());
    extra_copy[0] = expand_embedded_methods(extra_copy[0].get_ref<const std::string&>());
    extra = extra_copy;
  }
  OutputMethod method = nullptr;
  if (auto it = _output_function_cache.find(function); it != _output_function_cache.end() && it->second) {
    method = it->second;
  } else {
    method = output_methods().find(function);
    // Only methods that were found are cached, so an unknown name is looked up afresh on each
    // call.
    if (method) _output_function_cache.insert_or_assign(std::string(function), method);
  }
  if (method) return method(*this, text_v, extra).value_or(std::string());
  // An unknown function returns its text unchanged, and errno is the only sign of it. A found
  // method does not clear errno here, so a caller that tests it must set it to 0 beforehand.
  errno = ENOSYS;
  return value_text(text_v);
}

std::optional<std::string> Maketext::Utils::output_asis(const Value& text_v) const {
  // Null stays distinct from empty text for direct callers; output() turns both into an empty
  // string.
  if (text_v.is_null()) return std::nullopt;
  return value_text(text_v);
}

std::optional<std::string> Maketext::Utils::output_asis_for_tests(const Value& text_v) const {
  return expand_embedded_args(text_v);
}

std::string Maketext::Utils::expand_embedded_methods(std::string_view input) {
  Pieces s{{std::string(input), false}};
  // The "@" pass has to come first: in "@chr(65)" a "chr(" pass would take the inner part and
  // leave a stray "@" before the "A".
  if (any_contains(s, std::string_view(&CALL_MARKER, 1))) {
    s = replace_all(s, std::string_view(&CALL_MARKER, 1),
                    [this](std::string_view t, std::size_t at, std::size_t* end, std::string* out) {
                      std::size_t k = at + 1;
                      if (k >= t.size() || !(is_word(t[k]) && !is_digit(t[k]))) return false;
                      while (k < t.size() && is_word(t[k])) ++k;
                      if (k >= t.size() || t[k] != '(') return false;
                      std::string_view name = t.substr(at + 1, k - at - 1);
                      std::string arg;
                      std::size_t j = k + 1;
                      for (; j < t.size() && t[j] != ')'; ++j) {
                        // Only a backslash directly before ")" is dropped: "@em(a\)b)" passes
                        // "a)b". Other backslashes are kept. Parentheses do not nest, so the first
                        // unescaped ")" ends the argument.
                        if (t[j] == '\\' && j + 1 < t.size() && t[j + 1] == ')') {
                          arg += ')';
                          ++j;
                        } else {
                          arg += t[j];
                        }
                      }
                      // No ")" closes this call, so none closes a later one either.
                      if (j >= t.size()) {
                        *end = t.size();
                        return false;
                      }
                      // An unknown name leaves the call in the text, and later passes still scan
                      // it: if nope is not registered, "@nope(chr(65))" ends as "@nope(A)".
                      OutputMethod m = output_methods().find(name);
                      if (!m) {
                        errno = ENOSYS;
                        return false;
                      }
                      *out = m(*this, Value(arg), {}).value_or(std::string());
                      *end = j + 1;
                      return true;
                    });
  }
  if (any_contains(s, CHR_MARKER)) {
    s = replace_all(s, CHR_MARKER, [this](std::string_view t, std::size_t at, std::size_t* end, std::string* out) {
      std::size_t k = at + CHR_MARKER.size(), d = k;
      while (k < t.size() && is_digit(t[k])) ++k;
      // At least one digit and a ")" directly after the digits are required, so "chr()" and "chr(6
      // 5)" are left alone.
      if (k == d || k >= t.size() || t[k] != ')') return false;
      *out = output_chr(Value(std::string(t.substr(d, k - d)))).value_or(std::string());
      *end = k + 1;
      return true;
    });
  }
  if (any_contains(s, NUMF_MARKER)) {
    s = replace_all(s, NUMF_MARKER, [this](std::string_view t, std::size_t at, std::size_t* end, std::string* out) {
      std::size_t k = at + NUMF_MARKER.size(), d = k;
      if (k < t.size() && t[k] == '-') ++k;
      // Marks the place after the sign, so "numf(-)" counts as having no digits, while d still
      // includes the "-" in the number passed on.
      std::size_t digits = k;
      while (k < t.size() && is_digit(t[k])) ++k;
      if (k == digits) return false;
      // The point is taken only with a digit after it. "numf(12.5)" passes "12.5", but "numf(12.)"
      // stops at the point, fails the test for ")" and stays text.
      if (k + 1 < t.size() && t[k] == '.' && is_digit(t[k + 1])) {
        ++k;
        while (k < t.size() && is_digit(t[k])) ++k;
      }
      if (k >= t.size() || t[k] != ')') return false;
      *out = numf(Value(std::string(t.substr(d, k - d))));
      *end = k + 1;
      return true;
    });
  }
  if (any_contains(s, AMP_TOKEN)) {
    // Fetched once for all matches. An "&amp;" that an earlier pass produced lies in a replaced
    // piece and is not touched.
    const std::string amp = output_amp();
    s = replace_all(s, AMP_TOKEN, [&amp](std::string_view, std::size_t at, std::size_t* end, std::string* out) {
      *out = amp;
      *end = at + AMP_TOKEN.size();
      return true;
    });
  }
  return joined(s);
}

std::optional<std::string> Maketext::Utils::expand_embedded_args(const Value& text_v) const {
  if (text_v.is_null()) return std::nullopt;
  std::string s = value_text(text_v);
  // A reference is MARKER plus digits that does not follow a word character, so "a_1" is plain
  // text. In "_1_2" only "_1" is expanded, because the second marker follows the digit 1.
  auto reference_at = [&](std::size_t i) {
    return s[i] == MARKER && i + 1 < s.size() && is_digit(s[i + 1]) && (i == 0 || !is_word(s[i - 1]));
  };
  bool any = false;
  for (std::size_t i = 0; i < s.size() && !any; ++i) any = reference_at(i);
  const CallContext* call = current_call();
  // Outside a running call there are no arguments to insert, so references stay in the text as
  // written.
  if (!any || !call) return s;
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (!reference_at(i)) {
      out += s[i++];
      continue;
    }
    std::size_t k = i + 1;
    while (k < s.size() && is_digit(s[k])) ++k;
    auto index = parse_code(std::string_view(s).substr(i + 1, k - i - 1));
    // 0 stands for the class name and arguments count from 1. A number beyond the arguments, or
    // too long to parse, inserts nothing: with two arguments "_3" disappears. Inserted text goes
    // to out and is not scanned for further references.
    if (index && *index == 0) out += class_name();
    else if (index && *index <= call->args.size()) out += value_text(call->args[*index - 1]);
    i = k;
  }
  return out;
}

// ---- Characters -----------------------------------------------------------------------------------

std::optional<std::string> Maketext::Utils::output_chr(const Value& value) {
  if (value.is_null()) return std::nullopt;
  const std::string s = value_text(value);
  // Text made only of digits is always read as a code, so "5" means code 5 and not the digit
  // itself. Anything else must be exactly one character; "ab" gives nothing.
  if (!is_code(s)) {
    if (!is_one_character(s)) return std::nullopt;
    if (!context_is_html()) return s;
    if (auto entity = html_entity_for_character(s)) return std::string(*entity);
    return s;
  }
  auto code = parse_code(s);
  // Entities are looked up before any encoding, so in html code 147 gives "&quot;" and does not
  // reach the converter.
  if (code && context_is_html())
    if (auto entity = html_entity_for_code(*code)) return std::string(*entity);
  // Numbers that name no character: shown as the replacement character.
  if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) {
    // U+FFFD goes through the encoding as well, so it ends as "?" where the encoding lacks it.
    // This covers numbers too long to parse, those above 0x10FFFF and the surrogates.
    if (converter_available()) return encode_character(0xFFFD, encoding());
    return std::string(REPLACEMENT_CHARACTER);
  }
  // Codes below 128 are returned as that single byte whatever encoding() says; code 0 gives a
  // string holding one zero byte.
  if (*code < 0x80) return std::string(1, static_cast<char>(*code));
  if (converter_available()) return encode_character(*code, encoding());
  // With no converter the character is written as UTF-8, whatever encoding() names.
  std::string out;
  ::Quorix::JSON::Unicode::append_utf8(out, *code);
  return out;
}

std::string Maketext::Utils::output_encode_puny(std::string_view text_in) const {
  // Requested before every use of the codec; output_decode_puny() does the same.
  LoadModule::load_code_module("Quorix::Encoder::Punycode");
  return Encoder::Punycode::punycode_encode_str(text_in);
}

std::string Maketext::Utils::output_decode_puny(std::string_view text_in) const {
  LoadModule::load_code_module("Quorix::Encoder::Punycode");
  return Encoder::Punycode::punycode_decode_str(text_in);
}

std::map<std::string, std::string> Maketext::Utils::get_grapheme_helper_hashref() {
  // The values are UTF-8 bytes and do not pass through encoding(). The map is returned by value,
  // so a caller's changes do not reach this shared copy.
  static const std::map<std::string, std::string> graphemes = {
      {"copyright", "\xC2\xA9"},
      {"registered", "\xC2\xAE"},
      {"trademark", "\xE2\x84\xA2"},
      {"infinity", "\xE2\x88\x9E"},
      {"ellipsis", "\xE2\x80\xA6"},
      {"left_double_quote", "\xE2\x80\x9C"},
      {"right_double_quote", "\xE2\x80\x9D"},
      {"left_single_quote", "\xE2\x80\x98"},
      {"right_single_quote", "\xE2\x80\x99"},
  };
  return graphemes;
}

}  // namespace Quorix::CPAN::Locale
