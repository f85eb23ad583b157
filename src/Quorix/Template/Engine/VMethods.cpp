/*
 * Carries out the methods that templates call on texts, lists and maps, and the built-in text
 * filters. scalar_vmethod, list_vmethod, hash_vmethod and builtin_filter each pick the work by
 * name and return nothing for a name they do not know, which differs from a known method whose
 * result is undefined. Whatever takes a regular expression goes through Pattern, mostly driven by
 * each_match, and a bad or too costly pattern leaves as a TemplateError. Methods such as push,
 * shift, delete and import change the list or map they are given; the others build a new value.
 */
#include "Quorix/Template/Engine/VMethods.hpp"

// Has to stand before the include: it makes the plain pcre2_ names mean the functions for 8-bit
// text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>

#include "Quorix/Encoder/URI.hpp"
#include "Quorix/Template/Engine/Provider.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::Template::Engine::VMethods {
namespace {

// The language's patterns are Perl's: PCRE2 reads them, over the text as bytes (no UTF mode, as
// the reference engine reads a text of bytes). Every match is bounded, so that no pattern can
// hang a page: PCRE2's own limits bound one attempt (match steps, backtracking depth, heap), and
// a budget of steps bounds the whole method call, which tries the pattern at every position of
// the text and, for the global forms, once per match. The budget grows with the text (a few
// steps a byte is what ordinary patterns take; the allowance is many times that), so a long text
// is no error, but a pattern that backtracks without end at every position is. A limit reached
// is a template error, never a short result.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
// PCRE2 takes this limit in KiB, so the value is 64 MiB.
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::uint64_t kBaseSteps = 1'000'000;
// A text of 1000 bytes gets 1,000,000 + 32 * 1000 = 1,032,000 steps.
constexpr std::uint64_t kStepsPerByte = 32;

// These deleters let unique_ptr hold the PCRE2 handles, so what was already created is freed when
// the constructor of Pattern throws halfway.
struct CodeFree {
  void operator()(pcre2_code* c) const noexcept { pcre2_code_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* d) const noexcept { pcre2_match_data_free(d); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* c) const noexcept { pcre2_match_context_free(c); }
};

// PCRE2 answers with a negative number when it does not know the code or the buffer is too short;
// the bare code is shown then.
std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  const int n = pcre2_get_error_message(code, buf, sizeof buf);
  return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<const char*>(buf));
}

// One compiled pattern with its match state: find the matches one after the other, read the
// groups of the last one.
class Pattern {
 public:
  // text_bytes: the length of the texts this pattern will be matched against in all.
  Pattern(const std::string& source, std::size_t text_bytes)
      : source_(source), budget_(kBaseSteps + kStepsPerByte * static_cast<std::uint64_t>(text_bytes)) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Automatic callouts run before every item of the pattern: each is one step of the budget.
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                              PCRE2_AUTO_CALLOUT | PCRE2_NEVER_UTF, &error, &offset, nullptr));
    if (!code_)
      throw TemplateError("undef", "invalid pattern \"" + source + "\": " + pcre2_message(error) + " at offset " +
                                       std::to_string(offset));
    // Sized from the pattern, so there is one offset pair for the whole match and one for each
    // group. groups() relies on this when it subtracts 1 from the pair count.
    data_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    context_.reset(pcre2_match_context_create(nullptr));
    if (!data_ || !context_) throw TemplateError("undef", "no memory for the pattern \"" + source + "\"");
    pcre2_set_match_limit(context_.get(), kMatchLimit);
    pcre2_set_depth_limit(context_.get(), kDepthLimit);
    pcre2_set_heap_limit(context_.get(), kHeapLimitKiB);
    // PCRE2 passes this pointer back to step() at every callout, which is how the static function
    // reaches the counter.
    pcre2_set_callout(context_.get(), &Pattern::step, this);
  }
  // The match context holds this object's address for the step count.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The first match in s at or after offset; with not_empty_here, an empty match at offset
  // does not count, and only a match starting at offset is looked for.
  bool find(const std::string& s, std::size_t offset, bool not_empty_here = false) {
    const std::uint32_t options = not_empty_here ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), offset, options,
                               data_.get(), context_.get());
    if (rc >= 0) {
      // Only the address is kept. The text must stay alive and unchanged until the groups of this
      // match have been read.
      subject_ = &s;
      return true;
    }
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc == PCRE2_ERROR_CALLOUT)
      throw TemplateError("undef", "the pattern \"" + source_ + "\" takes too many steps (more than " +
                                       std::to_string(budget_) + " over " + std::to_string(s.size()) + " bytes)");
    // Reached by the match, depth and heap limits as well as by other PCRE2 failures, so none of
    // them can pass for "no match".
    throw TemplateError("undef", "the pattern \"" + source_ + "\" failed: " + pcre2_message(rc));
  }

  // Capture groups of the pattern, without the whole match.
  std::size_t groups() const noexcept { return pcre2_get_ovector_count(data_.get()) - 1; }
  // A group that took no part in the match has PCRE2_UNSET as its offset, as b has in "(a)|(b)"
  // matched against "a". The group number is not checked here: callers keep it at or below
  // groups().
  bool matched(std::size_t g) const noexcept { return ovector()[2 * g] != PCRE2_UNSET; }
  std::size_t start(std::size_t g = 0) const noexcept { return ovector()[2 * g]; }
  std::size_t end(std::size_t g = 0) const noexcept { return ovector()[2 * g + 1]; }
  std::string group(std::size_t g) const {
    return matched(g) ? subject_->substr(start(g), end(g) - start(g)) : std::string();
  }
  // Keeps apart what group() merges: a group that did not take part becomes null, one that matched
  // nothing becomes an empty text.
  Value group_value(std::size_t g) const { return matched(g) ? Value(group(g)) : Value(); }

 private:
  std::string source_;
  std::uint64_t budget_;
  // Never set back, so the steps of all find calls on one Pattern add up against the budget.
  std::uint64_t steps_ = 0;
  std::unique_ptr<pcre2_code, CodeFree> code_;
  std::unique_ptr<pcre2_match_data, MatchDataFree> data_;
  std::unique_ptr<pcre2_match_context, MatchContextFree> context_;
  const std::string* subject_ = nullptr;

  const PCRE2_SIZE* ovector() const noexcept { return pcre2_get_ovector_pointer(data_.get()); }

  // Returning 0 lets the match go on. A negative value ends it and comes back from pcre2_match as
  // the result, where find turns it into the error about too many steps.
  static int step(pcre2_callout_block*, void* self) {
    auto* p = static_cast<Pattern*>(self);
    return ++p->steps_ > p->budget_ ? PCRE2_ERROR_CALLOUT : 0;
  }
};

// Every match of the pattern in s, left to right, as Perl's global match finds them: after an
// empty match the next one may not be empty at the same place. fn gets the pattern with the
// match in it and answers whether to go on.
template <class F>
void each_match(Pattern& re, const std::string& s, F&& fn) {
  // Traced with "a*" on "baa": an empty match at 0, nothing longer there, so offset 1; then "aa"
  // from 1 to 3; then an empty match at 3. The loop runs up to and including s.size() so that this
  // last one is found.
  std::size_t offset = 0;
  bool after_empty = false;
  while (offset <= s.size()) {
    if (!re.find(s, offset, after_empty)) {
      // A plain search that fails has looked through the whole rest of the text, so there are no
      // more matches.
      if (!after_empty) return;
      // Nothing but the empty match here: move on by one byte and look again.
      after_empty = false;
      ++offset;
      continue;
    }
    if (!fn(re)) return;
    // Read after fn has run, so fn must not start another search on the same pattern.
    offset = re.end();
    after_empty = re.start() == re.end();
  }
}

}  // namespace

bool is_index(std::string_view s, std::int64_t& out) {
  // Eighteen characters hold at most 18 digits, which always fit into 64 bits, so the sum below
  // needs no overflow check. A longer text is refused even when it consists of zeros.
  if (s.empty() || s.size() > 18) return false;
  std::size_t k = 0;
  bool neg = false;
  if (s[0] == '-') {
    neg = true;
    k = 1;
    // A minus sign alone is no number. A plus sign is refused by the digit test, and leading zeros
    // pass: "007" gives 7.
    if (s.size() == 1) return false;
  }
  std::int64_t v = 0;
  for (; k < s.size(); ++k) {
    if (!Text::is_digit(s[k])) return false;
    v = v * 10 + (s[k] - '0');
  }
  // Written only on success; after a false result the caller's value is unchanged.
  out = neg ? -v : v;
  return true;
}

namespace {

std::string lc(std::string s) {
  for (auto& c : s) c = Text::to_lower(c);
  return s;
}
std::string uc(std::string s) {
  for (auto& c : s) c = Text::to_upper(c);
  return s;
}
std::string trim(const std::string& s) {
  // For a text of blanks only, the first loop runs to the end and the second has nothing left to
  // do, which leaves an empty text.
  std::size_t a = 0, b = s.size();
  while (a < b && Text::is_space(s[a])) ++a;
  while (b > a && Text::is_space(s[b - 1])) --b;
  return s.substr(a, b - a);
}
std::string collapse(const std::string& s) {
  // Trimming first means that a blank is never due at either end. Inside, a run of blanks is only
  // remembered and written as one when the next character comes: "  a \n b " gives "a b".
  std::string t = trim(s), out;
  bool space = false;
  for (char c : t) {
    if (Text::is_space(c)) {
      space = true;
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Perl-style replacement text: $1..$9 and ${n} are captures, \$ a dollar.
std::string expand_replacement(const Pattern& m, const std::string& repl) {
  std::string out;
  for (std::size_t i = 0; i < repl.size(); ++i) {
    const char c = repl[i];
    if (c == '\\' && i + 1 < repl.size()) {
      // The character after a backslash is copied as it is, whatever it is, so a backslash
      // followed by n gives the letter n and no line break.
      out.push_back(repl[++i]);
    } else if (c == '$' && i + 1 < repl.size() && Text::is_digit(repl[i + 1])) {
      // Takes a single digit: "$12" is group 1 followed by the text "2", and group 12 needs
      // "${12}". "$0" is the whole match. A number beyond the pattern's groups adds nothing.
      const std::size_t g = static_cast<std::size_t>(repl[++i] - '0');
      if (g <= m.groups()) out += m.group(g);
    } else if (c == '$' && i + 2 < repl.size() && repl[i + 1] == '{') {
      const std::size_t close = repl.find('}', i + 2);
      std::int64_t g = 0;
      if (close != std::string::npos && is_index(std::string_view(repl).substr(i + 2, close - i - 2), g) && g >= 0) {
        if (static_cast<std::size_t>(g) <= m.groups()) out += m.group(static_cast<std::size_t>(g));
        // Continues behind the brace. When the braces hold no number, only the dollar is copied at
        // this point and the rest follows as ordinary text.
        i = close;
      } else {
        out.push_back(c);
      }
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string regex_replace_all(const std::string& text, const std::string& pattern, const std::string& repl,
                              bool backrefs) {
  Pattern re(pattern, text.size());
  std::string out;
  // End of the previous match. Each round copies the text between it and the new match, then the
  // replacement; what follows the last match is added after the loop. Without a match the result
  // is the text itself.
  std::size_t last = 0;
  each_match(re, text, [&](const Pattern& m) {
    out.append(text, last, m.start() - last);
    out += backrefs ? expand_replacement(m, repl) : repl;
    last = m.end();
    return true;
  });
  out.append(text, last, std::string::npos);
  return out;
}

Value split_text(const std::string& s, const Var* pat, std::int64_t limit) {
  Value out = Value::array();
  // A missing pattern and a single blank both mean splitting at runs of whitespace; any other text
  // is compiled as a pattern.
  if (!pat || text_of(*pat) == " ") {
    // Whitespace mode: leading blanks are skipped.
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && Text::is_space(s[i])) ++i;
      if (i >= s.size()) break;
      // The last piece allowed takes the whole rest, blanks included: "a b c d" with limit 3 gives
      // "a", "b" and "c d".
      if (limit > 0 && static_cast<std::int64_t>(out.size()) == limit - 1) {
        out.push_back(s.substr(i));
        return out;
      }
      std::size_t j = i;
      while (j < s.size() && !Text::is_space(s[j])) ++j;
      out.push_back(s.substr(i, j - i));
      i = j;
    }
    return out;
  }
  Pattern re(text_of(*pat), s.size());
  std::size_t last = 0;
  each_match(re, s, [&](const Pattern& m) {
    const std::size_t at = m.start(), length = m.end() - at;
    // An empty match at either end does not split. With the empty pattern, "abc" is cut at 1 and 2
    // only and gives "a", "b", "c".
    if (length == 0 && (at == 0 || at >= s.size())) return true;
    if (limit > 0 && static_cast<std::int64_t>(out.size()) == limit - 1) return false;
    // An empty match right behind the previous separator would add an empty piece. With ",*" on
    // "a,b" the comma ends at 2 and an empty match follows at 2; skipping it leaves "a" and "b".
    if (length == 0 && at == last) return true;
    out.push_back(s.substr(last, at - last));
    // Captured separators are put between the pieces: "(,)" on "a,b" gives "a", ",", "b".
    for (std::size_t g = 1; g <= m.groups(); ++g) out.push_back(m.group_value(g));
    last = m.end();
    return true;
  });
  out.push_back(s.substr(last));
  // With a comma as the pattern, "a,b,," gives "a" and "b" here, but with limit 5 it keeps two
  // empty pieces after them.
  if (limit <= 0)
    while (!out.empty() && (out.back().is_null() || (out.back().is_string() && out.back().get<std::string>().empty())))
      out.erase(out.size() - 1);
  return out;
}

// The default stands in for a missing or undefined argument only. A text without a number reads as
// 0, fractions are cut off, and numbers too large are held at the ends of the 64-bit range.
std::int64_t int_arg(const std::vector<Var>& args, std::size_t k, std::int64_t def) {
  if (k >= args.size() || !args[k].defined()) return def;
  return to_number(args[k].v).saturated_integer();
}

// The text n times over. The result is built in memory, so it has a bound; past it the method is
// a template error, never a shorter text.
constexpr std::size_t kMaxRepeatBytes = std::size_t{1} << 24;
std::string repeat(const std::string& s, std::int64_t n) {
  if (n <= 0 || s.empty()) return {};
  // Divides the bound instead of multiplying the sizes, since the product could overflow. Three
  // bytes may be repeated 5,592,405 times.
  if (static_cast<std::uint64_t>(n) > kMaxRepeatBytes / s.size())
    throw TemplateError("undef", "repeat: " + std::to_string(s.size()) + " bytes " + std::to_string(n) +
                                     " times is more than " + std::to_string(kMaxRepeatBytes) + " bytes");
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (std::int64_t k = 0; k < n; ++k) out += s;
  return out;
}

// ---- virtual methods of the reference language ----

std::optional<Var> scalar_pattern_vmethod(std::string_view name, const std::string& s, std::vector<Var>& args);

}  // namespace

std::optional<Var> scalar_vmethod(std::string_view name, const Value& self, std::vector<Var>& args) {
  // The methods below work on the text form, so they accept numbers too. item, list and hash use
  // self instead, which keeps the value's type.
  const std::string s = text_of(self);
  if (name == "replace" || name == "remove" || name == "search" || name == "match" || name == "split")
    return scalar_pattern_vmethod(name, s, args);
  if (name == "item") return Var(self);
  if (name == "list") return Var(Value::array({self}));
  if (name == "hash") return Var(Value::object({{"value", self}}));
  // Counts bytes: a letter that UTF-8 stores in two bytes counts as 2.
  if (name == "length") return Var(Value(static_cast<std::int64_t>(s.size())));
  if (name == "size") return Var(Value(1));
  if (name == "defined") return Var(Value(self.is_null() ? "" : Value(1)));
  if (name == "upper") return Var(Value(uc(s)));
  if (name == "lower") return Var(Value(lc(s)));
  if (name == "ucfirst") {
    std::string t = s;
    if (!t.empty()) t[0] = Text::to_upper(t[0]);
    return Var(Value(t));
  }
  if (name == "lcfirst") {
    std::string t = s;
    if (!t.empty()) t[0] = Text::to_lower(t[0]);
    return Var(Value(t));
  }
  if (name == "trim") return Var(Value(trim(s)));
  if (name == "collapse") return Var(Value(collapse(s)));
  if (name == "repeat") return Var(Value(repeat(s, int_arg(args, 0, 1))));
  if (name == "substr") {
    std::int64_t off = int_arg(args, 0, 0);
    const std::int64_t size = static_cast<std::int64_t>(s.size());
    // A negative offset counts from the end: on "abcdef", -2 becomes 4 and gives "ef". The clamp
    // that follows matters because std::string throws for a position past its end.
    if (off < 0) off += size;
    off = std::clamp<std::int64_t>(off, 0, size);
    std::int64_t len = args.size() > 1 ? int_arg(args, 1, size) : size - off;
    // A negative length leaves that many bytes off the end: on "abcdef", offset 1 and length -2
    // give 6 - 1 - 2 = 3 bytes, "bcd".
    if (len < 0) len = std::max<std::int64_t>(0, size - off + len);
    len = std::min(len, size - off);
    // With a third argument the result is the whole text with the piece exchanged: "abcdef" with
    // 1, 2 and "X" gives "aXdef". The variable itself keeps its value.
    if (args.size() > 2) {
      std::string t = s;
      t.replace(static_cast<std::size_t>(off), static_cast<std::size_t>(len), text_of(args[2]));
      return Var(Value(t));
    }
    return Var(Value(s.substr(static_cast<std::size_t>(off), static_cast<std::size_t>(len))));
  }
  if (name == "dquote" || name == "squote") {
    const char q = name == "dquote" ? '"' : '\'';
    std::string out;
    for (char c : s) {
      // The backslash is escaped along with the quote, otherwise one already in the text would
      // join with the character after it. Line breaks are rewritten for double quotes only.
      if (c == q || c == '\\') out.push_back('\\');
      if (q == '"' && c == '\n') {
        out += "\\n";
        continue;
      }
      out.push_back(c);
    }
    return Var(Value(out));
  }
  return std::nullopt;
}

namespace {

std::optional<Var> scalar_pattern_vmethod(std::string_view name, const std::string& s, std::vector<Var>& args) {
  // The names handled here are also listed at the top of scalar_vmethod; a new pattern method has
  // to be added in both places to be reached.
  if (name == "replace") {
    if (args.empty()) return Var(Value(s));
    const std::string repl = args.size() > 1 ? text_of(args[1]) : "";
    return Var(Value(regex_replace_all(s, text_of(args[0]), repl, true)));
  }
  if (name == "remove") {
    if (args.empty()) return Var(Value(s));
    return Var(Value(regex_replace_all(s, text_of(args[0]), "", false)));
  }
  if (name == "search") {
    if (args.empty()) return Var(Value(""));
    Pattern re(text_of(args[0]), s.size());
    // One search from the start is enough, as only the answer counts: 1 for found, an empty text
    // for not found.
    return Var(re.find(s, 0) ? Value(1) : Value(""));
  }
  if (name == "match") {
    if (args.empty()) return Var(Value(""));
    Pattern re(text_of(args[0]), s.size());
    const bool global = args.size() > 1 && truth_of(args[1]);
    Value out = Value::array();
    each_match(re, s, [&](const Pattern& m) {
      // On "12 34", "(\d)(\d)" gives the list 1, 2, and with the global flag 1, 2, 3, 4. A pattern
      // without groups gives the matched texts when global and otherwise a single 1.
      if (m.groups() == 0) {
        out.push_back(global ? Value(m.group(0)) : Value(1));
      } else {
        for (std::size_t g = 1; g <= m.groups(); ++g) out.push_back(m.group_value(g));
      }
      // Without the global flag this stops each_match after the first match.
      return global;
    });
    // No match gives an empty text and not an empty list.
    if (out.empty()) return Var(Value(""));
    return Var(out);
  }
  if (name == "split") return Var(split_text(s, args.empty() ? nullptr : &args[0], int_arg(args, 1, 0)));
  return std::nullopt;
}

// The list methods, one step each; every step gets the method's name, for the methods that
// share one (first and last, sort and nsort, push and unshift, pop and shift).
using ListMethod = std::optional<Var> (*)(std::string_view name, Value& list, std::vector<Var>& args);

// A position counted from the end when negative, as item, defined and slice take it.
std::int64_t from_end(std::int64_t k, std::int64_t size) { return k < 0 ? k + size : k; }

std::optional<Var> list_item(std::string_view, Value& list, std::vector<Var>& args) {
  const std::int64_t size = static_cast<std::int64_t>(list.size());
  const std::int64_t k = from_end(int_arg(args, 0, 0), size);
  // A position outside the list is an undefined value, not an error; without an argument the first
  // item is taken.
  return (k >= 0 && k < size) ? Var(list[static_cast<std::size_t>(k)]) : Var();
}

std::optional<Var> list_itself(std::string_view, Value& list, std::vector<Var>&) { return Var(list); }

std::optional<Var> list_to_hash(std::string_view, Value& list, std::vector<Var>& args) {
  Value h = Value::object();
  // With a start number the items are numbered: 5 on the list a, b gives the keys "5" and "6".
  // Without one the items are read as key and value in turn.
  if (!args.empty()) {
    // The keys count on from the first, past the last 64-bit integer in floating point.
    Number n{true, int_arg(args, 0, 0), 0};
    for (const auto& x : list) {
      h[text_of(from_number(n))] = x;
      std::int64_t next = 0;
      // The builtin returns true when the sum does not fit, and the count then goes on as a
      // double.
      if (n.is_int && !__builtin_add_overflow(n.i, 1, &next)) n.i = next;
      else n = Number{false, 0, n.as_double() + 1};
    }
  } else {
    // The condition amounts to k < list.size(), so the last item of an odd list is still visited
    // and becomes a key with a null value. A key that comes twice keeps its later value.
    for (std::size_t k = 0; k + 1 < list.size() + 1; k += 2)
      h[text_of(list[k])] = k + 1 < list.size() ? list[k + 1] : Value();
  }
  return Var(h);
}

std::optional<Var> list_size(std::string_view, Value& list, std::vector<Var>&) {
  return Var(Value(static_cast<std::int64_t>(list.size())));
}

std::optional<Var> list_max(std::string_view, Value& list, std::vector<Var>&) {
  // The highest position, -1 for an empty list. The cast comes before the subtraction because the
  // unsigned size would wrap at 0.
  return Var(Value(static_cast<std::int64_t>(list.size()) - 1));
}

std::optional<Var> list_defined(std::string_view, Value& list, std::vector<Var>& args) {
  // Without a position the question is about the list itself, so even an empty list answers 1.
  if (args.empty()) return Var(Value(1));
  const std::int64_t size = static_cast<std::int64_t>(list.size());
  const std::int64_t k = from_end(int_arg(args, 0, 0), size);
  return Var((k >= 0 && k < size && !list[static_cast<std::size_t>(k)].is_null()) ? Value(1) : Value(""));
}

std::optional<Var> list_first_or_last(std::string_view name, Value& list, std::vector<Var>& args) {
  const std::int64_t size = static_cast<std::int64_t>(list.size());
  const bool first = name == "first";
  // Without a count the result is the item itself, with one it is a list, even for a count of 1.
  if (args.empty()) return size ? Var(list[first ? 0 : static_cast<std::size_t>(size - 1)]) : Var();
  const std::int64_t n = std::clamp<std::int64_t>(int_arg(args, 0, 1), 0, size);
  Value out = Value::array();
  // The last 2 of 5 items are those at positions 3 and 4; their order is kept. The clamped count
  // keeps both ends inside the list.
  for (std::int64_t k = first ? 0 : size - n; k < (first ? n : size); ++k)
    out.push_back(list[static_cast<std::size_t>(k)]);
  return Var(out);
}

std::optional<Var> list_join(std::string_view, Value& list, std::vector<Var>& args) {
  const std::string sep = args.empty() ? " " : text_of(args[0]);
  std::string out;
  for (std::size_t k = 0; k < list.size(); ++k) {
    // The separator depends on the position alone, so a null item leaves a gap: a, null, b joined
    // with "," gives "a,,b".
    if (k) out += sep;
    append_text(out, list[k]);
  }
  return Var(Value(out));
}

std::optional<Var> list_reverse(std::string_view, Value& list, std::vector<Var>&) {
  Value out = Value::array();
  for (auto it = list.rbegin(); it != list.rend(); ++it) out.push_back(*it);
  return Var(out);
}

// sort compares the keys as lower-case texts, nsort as numbers; both keep equal items in order.
std::optional<Var> list_sort(std::string_view name, Value& list, std::vector<Var>& args) {
  if (list.size() <= 1) return Var(list);
  std::vector<std::string> fields;
  for (const auto& a : args) fields.push_back(text_of(a));
  auto key_of = [&](const Value& item) -> std::string {
    if (fields.empty()) return text_of(item);
    std::string k;
    // The texts of several fields are strung together into one key without a separator. An item
    // that is no map adds its own text instead.
    for (const auto& f : fields) k += item.is_object() ? text_of(Quorix::member(item, f)) : text_of(item);
    return k;
  };
  // Each key is worked out once and travels with the item's position, by which the items are
  // collected after sorting.
  std::vector<std::pair<std::string, std::size_t>> keyed;
  for (std::size_t k = 0; k < list.size(); ++k)
    keyed.emplace_back(name == "sort" ? lc(key_of(list[k])) : key_of(list[k]), k);
  if (name == "sort") {
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  } else {
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      // The keys are texts, and to_number reads one without a leading number as 0. A NaN item thus
      // turns into the text "NaN" and sorts as 0, so the comparison stays consistent, which
      // std::stable_sort requires.
      return to_number(Value(a.first)).as_double() < to_number(Value(b.first)).as_double();
    });
  }
  Value out = Value::array();
  for (const auto& [k, idx] : keyed) out.push_back(list[idx]);
  return Var(out);
}

std::optional<Var> list_unique(std::string_view, Value& list, std::vector<Var>&) {
  // Items are the same when their texts are: the number 1 and the text "1" count as one, and the
  // first of them is kept.
  std::set<std::string> seen;
  Value out = Value::array();
  for (const auto& x : list)
    if (seen.insert(text_of(x)).second) out.push_back(x);
  return Var(out);
}

std::optional<Var> list_grep(std::string_view, Value& list, std::vector<Var>& args) {
  Value out = Value::array();
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  // All texts are made first because one Pattern serves the whole list, and its step budget
  // depends on their total length.
  for (const auto& x : list) bytes += texts.emplace_back(text_of(x)).size();
  Pattern re(args.empty() ? "" : text_of(args[0]), bytes);
  for (std::size_t k = 0; k < texts.size(); ++k)
    if (re.find(texts[k], 0)) out.push_back(list[k]);
  return Var(out);
}

std::optional<Var> list_push_or_unshift(std::string_view name, Value& list, std::vector<Var>& args) {
  Value add = Value::array();
  for (const auto& a : args) add.push_back(a.v);
  if (name == "push") {
    for (auto& a : add) list.push_back(a);
  } else {
    // The old items go behind the new ones, which keep their order: unshift with 1, 2 on the list
    // 3 gives 1, 2, 3.
    for (std::size_t k = 0; k < list.size(); ++k) add.push_back(list[k]);
    list = add;
  }
  // The result is an empty text, so a call written into a page prints nothing.
  return Var(Value(""));
}

std::optional<Var> list_pop_or_shift(std::string_view name, Value& list, std::vector<Var>&) {
  if (list.empty()) return Var();
  Value x;
  if (name == "pop") {
    // Copied before the erase, which destroys the item in the list.
    x = list.back();
    list.erase(list.size() - 1);
  } else {
    x = list.front();
    list.erase(0);
  }
  return Var(x);
}

std::optional<Var> list_slice(std::string_view, Value& list, std::vector<Var>& args) {
  const std::int64_t size = static_cast<std::int64_t>(list.size());
  // Both ends belong to the slice: on five items, 1 and -2 become 1 and 3 and give three items.
  // For an empty list the default end stays at -1 and the loop does not run.
  const std::int64_t from = from_end(int_arg(args, 0, 0), size), to = from_end(int_arg(args, 1, size - 1), size);
  Value out = Value::array();
  for (std::int64_t k = std::max<std::int64_t>(from, 0); k <= to && k < size; ++k)
    out.push_back(list[static_cast<std::size_t>(k)]);
  return Var(out);
}

std::optional<Var> list_merge(std::string_view, Value& list, std::vector<Var>& args) {
  // Works on a copy, so the list itself stays as it is. Arguments that are not lists are passed
  // over.
  Value out = list;
  for (const auto& a : args)
    if (a.v.is_array())
      for (const auto& x : a.v) out.push_back(x);
  return Var(out);
}

// A function shared by two names treats every name but the one it tests for as the other:
// list_push_or_unshift takes whatever is not "push" for unshift. A new name in this table
// therefore needs a function that knows it.
constexpr std::pair<std::string_view, ListMethod> kListMethods[] = {
    {"item", list_item},
    {"list", list_itself},
    {"hash", list_to_hash},
    {"size", list_size},
    {"max", list_max},
    {"defined", list_defined},
    {"first", list_first_or_last},
    {"last", list_first_or_last},
    {"join", list_join},
    {"reverse", list_reverse},
    {"sort", list_sort},
    {"nsort", list_sort},
    {"unique", list_unique},
    {"grep", list_grep},
    {"push", list_push_or_unshift},
    {"unshift", list_push_or_unshift},
    {"pop", list_pop_or_shift},
    {"shift", list_pop_or_shift},
    {"slice", list_slice},
    {"merge", list_merge},
};

}  // namespace

std::optional<Var> list_vmethod(std::string_view name, Value& list, std::vector<Var>& args) {
  for (const auto& [method, step] : kListMethods)
    if (method == name) return step(name, list, args);
  return std::nullopt;
}

std::optional<Var> hash_vmethod(std::string_view name, Value& hash, std::vector<Var>& args) {
  if (name == "item") {
    if (args.empty()) return Var();
    const std::string k = text_of(args[0]);
    // A key that begins with an underscore or a dot is answered as undefined, whether or not the
    // map has it.
    if (!k.empty() && (k[0] == '_' || k[0] == '.')) return Var();
    return Var(Quorix::member(hash, k));
  }
  if (name == "hash") return Var(hash);
  if (name == "size") return Var(Value(static_cast<std::int64_t>(hash.size())));
  if (name == "keys" || name == "values" || name == "pairs" || name == "list" || name == "each") {
    Value out = Value::array();
    // For a map with a = 1, keys gives a, values gives 1, each gives a, 1 in one flat list, and
    // pairs and list both give one map with key a and value 1.
    for (auto it = hash.begin(); it != hash.end(); ++it) {
      if (name == "keys") out.push_back(it.key());
      else if (name == "values") out.push_back(it.value());
      else if (name == "each") out.push_back(it.key()), out.push_back(it.value());
      else out.push_back(Value::object({{"key", it.key()}, {"value", it.value()}}));
    }
    return Var(out);
  }
  if (name == "sort" || name == "nsort") {
    // The result is a list of keys ordered by their values: nsort on x = 2, y = 1 gives y, x.
    // Since the keys come from the map itself, hash[a] finds an existing entry and adds none.
    std::vector<std::string> keys;
    for (auto it = hash.begin(); it != hash.end(); ++it) keys.push_back(it.key());
    if (name == "sort")
      std::stable_sort(keys.begin(), keys.end(),
                       [&](const auto& a, const auto& b) { return lc(text_of(hash[a])) < lc(text_of(hash[b])); });
    else
      std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return to_number(hash[a]).as_double() < to_number(hash[b]).as_double();
      });
    Value out = Value::array();
    for (auto& k : keys) out.push_back(k);
    return Var(out);
  }
  // Asks for the key alone: a key with a null value exists, but defined answers with the empty
  // text for it.
  if (name == "exists") return Var(!args.empty() && hash.contains(text_of(args[0])) ? Value(1) : Value(""));
  if (name == "defined") {
    if (args.empty()) return Var(Value(1));
    return Var(Quorix::member(hash, text_of(args[0])).is_null() ? Value("") : Value(1));
  }
  if (name == "delete") {
    for (const auto& a : args) hash.erase(text_of(a));
    return Var(Value(""));
  }
  if (name == "import") {
    // The given map is changed in place. An imported value replaces one of the same name, and a
    // later argument wins over an earlier one.
    for (const auto& a : args)
      if (a.v.is_object())
        for (auto it = a.v.begin(); it != a.v.end(); ++it) hash[it.key()] = it.value();
    return Var(Value(""));
  }
  return std::nullopt;
}

namespace {

// ---- built-in filters ----

std::string html_filter(const std::string& s) {
  // A single pass, so the ampersands written here are not escaped again. Running the filter twice
  // does escape them: "&lt;" turns into "&amp;lt;".
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The uri filter keeps the unreserved characters of RFC 2396, the url filter the reserved ones too.
std::string uri_filter(const std::string& s, bool keep_reserved) {
  // The slash is in the longer list only, so "a/b" keeps its slash under url but not under uri.
  return Encoder::URI::percent_encode(s, keep_reserved ? "-_.!~*'();/?:@&=+$," : "-_.!~*'()");
}

}  // namespace

std::optional<std::string> builtin_filter(std::string_view name, const std::string& s, const std::vector<Var>& args) {
  if (name == "html") return html_filter(s);
  if (name == "uri") return uri_filter(s, false);
  if (name == "url") return uri_filter(s, true);
  if (name == "upper") return uc(s);
  if (name == "lower") return lc(s);
  if (name == "ucfirst" || name == "lcfirst") {
    std::vector<Var> none;
    // The result can be dereferenced unchecked because scalar_vmethod handles both of these names.
    return text_of(scalar_vmethod(name, Value(s), none)->v);
  }
  if (name == "trim") return trim(s);
  if (name == "collapse") return collapse(s);
  if (name == "null") return std::string();
  if (name == "replace" || name == "remove") {
    const std::string pattern = args.empty() ? "" : text_of(args[0]);
    const std::string repl = name == "replace" && args.size() > 1 ? text_of(args[1]) : "";
    // The false makes the replacement literal: "$1" is inserted as these two characters, whereas
    // the replace method of a text puts the first group there.
    return regex_replace_all(s, pattern, repl, false);
  }
  if (name == "repeat") return repeat(s, int_arg(args, 0, 1));
  if (name == "truncate") {
    // The length covers the tail as well: "Hello world" cut to 8 is five bytes and "...", giving
    // "Hello...". A negative length counts as 0.
    const auto len = static_cast<std::size_t>(std::max<std::int64_t>(0, int_arg(args, 0, 32)));
    const std::string tail = args.size() > 1 ? text_of(args[1]) : "...";
    if (s.size() <= len) return s;
    // When the tail does not fit either, it is cut itself: length 2 gives "..". This also keeps
    // the unsigned subtraction below from wrapping.
    if (len <= tail.size()) return tail.substr(0, len);
    return s.substr(0, len - tail.size()) + tail;
  }
  if (name == "indent") {
    std::string pad = "    ";
    if (!args.empty()) {
      const std::string a = text_of(args[0]);
      std::int64_t n = 0;
      // A whole number from 0 up is a count of blanks, and any other text is the padding itself:
      // "2" gives two blanks, "> " is put before each line as it is.
      pad = is_index(a, n) && n >= 0 ? std::string(static_cast<std::size_t>(n), ' ') : a;
    }
    std::string out = pad;
    for (std::size_t k = 0; k < s.size(); ++k) {
      out.push_back(s[k]);
      // No padding after a line break that ends the text, so "a\nb\n" gets two indented lines and
      // no trailing blanks.
      if (s[k] == '\n' && k + 1 < s.size()) out += pad;
    }
    // The padding is already in out at this point, so an empty text needs its own answer to stay
    // empty.
    return s.empty() ? std::string() : out;
  }
  return std::nullopt;
}

}  // namespace Quorix::Template::Engine::VMethods
