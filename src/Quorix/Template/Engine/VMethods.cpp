#include "Quorix/Template/Engine/VMethods.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <cstdio>
#include <limits>
#include <regex>
#include <set>

#include "Quorix/Encoder/URI.hpp"
#include "Quorix/Template/Engine/Provider.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::Template::Engine::VMethods {
namespace {

// The pattern matcher recurses once per character it repeats over, so a long text can exhaust the
// stack. Texts up to kInlinePatternText are matched in place; longer ones on a thread with a
// stack large enough for kMaxPatternText (reserved, and only touched as deep as it is used);
// longer texts still are refused with an error instead of a crash.
constexpr std::size_t kInlinePatternText = 4096;
constexpr std::size_t kMaxPatternText = std::size_t{1} << 18;
constexpr std::size_t kPatternStack = std::size_t{1} << 28;

template <class F>
auto with_pattern_stack(std::size_t length, F&& fn) -> decltype(fn()) {
  if (length <= kInlinePatternText) return fn();
  if (length > kMaxPatternText)
    throw TemplateError("undef", "a text of " + std::to_string(length) + " bytes is too long for a pattern (at most " +
                                     std::to_string(kMaxPatternText) + ")");
  using Result = decltype(fn());
  struct Job {
    F* work;
    std::optional<Result> result;
    std::exception_ptr error;
  } job{&fn, std::nullopt, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kPatternStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->result.emplace((*j->work)());
        } catch (...) {
          j->error = std::current_exception();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw TemplateError("undef", "no thread for a pattern over a long text");
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  return std::move(*job.result);
}

std::regex make_regex(const std::string& pattern) {
  try {
    return std::regex(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    throw TemplateError("undef", "invalid pattern \"" + pattern + "\": " + e.what());
  }
}

}  // namespace

bool is_index(std::string_view s, std::int64_t& out) {
  if (s.empty() || s.size() > 18) return false;
  std::size_t k = 0;
  bool neg = false;
  if (s[0] == '-') {
    neg = true;
    k = 1;
    if (s.size() == 1) return false;
  }
  std::int64_t v = 0;
  for (; k < s.size(); ++k) {
    if (!Text::is_digit(s[k])) return false;
    v = v * 10 + (s[k] - '0');
  }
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
  std::size_t a = 0, b = s.size();
  while (a < b && Text::is_space(s[a])) ++a;
  while (b > a && Text::is_space(s[b - 1])) --b;
  return s.substr(a, b - a);
}
std::string collapse(const std::string& s) {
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
std::string expand_replacement(const std::smatch& m, const std::string& repl) {
  std::string out;
  for (std::size_t i = 0; i < repl.size(); ++i) {
    const char c = repl[i];
    if (c == '\\' && i + 1 < repl.size()) {
      out.push_back(repl[++i]);
    } else if (c == '$' && i + 1 < repl.size() && Text::is_digit(repl[i + 1])) {
      const std::size_t g = static_cast<std::size_t>(repl[++i] - '0');
      if (g < m.size()) out += m[g].str();
    } else if (c == '$' && i + 2 < repl.size() && repl[i + 1] == '{') {
      const std::size_t close = repl.find('}', i + 2);
      std::int64_t g = 0;
      if (close != std::string::npos && is_index(std::string_view(repl).substr(i + 2, close - i - 2), g) && g >= 0) {
        if (static_cast<std::size_t>(g) < m.size()) out += m[static_cast<std::size_t>(g)].str();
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
  const std::regex re = make_regex(pattern);
  std::string out;
  auto begin = std::sregex_iterator(text.begin(), text.end(), re);
  std::size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    out.append(text, last, static_cast<std::size_t>(m.position(0)) - last);
    out += backrefs ? expand_replacement(m, repl) : repl;
    last = static_cast<std::size_t>(m.position(0) + m.length(0));
  }
  out.append(text, last, std::string::npos);
  return out;
}

Value split_text(const std::string& s, const Var* pat, std::int64_t limit) {
  Value out = Value::array();
  if (!pat || text_of(*pat) == " ") {
    // Whitespace mode: leading blanks are skipped.
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && Text::is_space(s[i])) ++i;
      if (i >= s.size()) break;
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
  const std::regex re = make_regex(text_of(*pat));
  std::size_t last = 0;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (m.length(0) == 0 && (m.position(0) == 0 || static_cast<std::size_t>(m.position(0)) >= s.size())) continue;
    if (limit > 0 && static_cast<std::int64_t>(out.size()) == limit - 1) break;
    if (m.length(0) == 0 && static_cast<std::size_t>(m.position(0)) == last) continue;
    out.push_back(s.substr(last, static_cast<std::size_t>(m.position(0)) - last));
    for (std::size_t g = 1; g < m.size(); ++g) out.push_back(m[g].matched ? Value(m[g].str()) : Value());
    last = static_cast<std::size_t>(m.position(0) + m.length(0));
  }
  out.push_back(s.substr(last));
  if (limit <= 0)
    while (!out.empty() && (out.back().is_null() || (out.back().is_string() && out.back().get<std::string>().empty())))
      out.erase(out.size() - 1);
  return out;
}

std::int64_t int_arg(const std::vector<Var>& args, std::size_t k, std::int64_t def) {
  if (k >= args.size() || !args[k].defined()) return def;
  return to_number(args[k].v).saturated_integer();
}

// ---- virtual methods of the reference language ----

std::optional<Var> scalar_pattern_vmethod(std::string_view name, const std::string& s, std::vector<Var>& args);

}  // namespace

std::optional<Var> scalar_vmethod(std::string_view name, const Value& self, std::vector<Var>& args) {
  const std::string s = text_of(self);
  if (name == "replace" || name == "remove" || name == "search" || name == "match" || name == "split")
    return with_pattern_stack(s.size(), [&] { return scalar_pattern_vmethod(name, s, args); });
  if (name == "item") return Var(self);
  if (name == "list") return Var(Value::array({self}));
  if (name == "hash") return Var(Value::object({{"value", self}}));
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
  if (name == "repeat") {
    std::string out;
    const std::int64_t n = int_arg(args, 0, 1);
    for (std::int64_t k = 0; k < n && out.size() < (1u << 24); ++k) out += s;
    return Var(Value(out));
  }
  if (name == "substr") {
    std::int64_t off = int_arg(args, 0, 0);
    const std::int64_t size = static_cast<std::int64_t>(s.size());
    if (off < 0) off += size;
    off = std::clamp<std::int64_t>(off, 0, size);
    std::int64_t len = args.size() > 1 ? int_arg(args, 1, size) : size - off;
    if (len < 0) len = std::max<std::int64_t>(0, size - off + len);
    len = std::min(len, size - off);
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
    const std::regex re = make_regex(text_of(args[0]));
    return Var(std::regex_search(s, re) ? Value(1) : Value(""));
  }
  if (name == "match") {
    if (args.empty()) return Var(Value(""));
    const std::regex re = make_regex(text_of(args[0]));
    const bool global = args.size() > 1 && truth_of(args[1]);
    Value out = Value::array();
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
      const auto& m = *it;
      if (m.size() == 1) {
        out.push_back(global ? Value(m[0].str()) : Value(1));
      } else {
        for (std::size_t g = 1; g < m.size(); ++g) out.push_back(m[g].matched ? Value(m[g].str()) : Value());
      }
      if (!global) break;
    }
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
  return (k >= 0 && k < size) ? Var(list[static_cast<std::size_t>(k)]) : Var();
}

std::optional<Var> list_itself(std::string_view, Value& list, std::vector<Var>&) { return Var(list); }

std::optional<Var> list_to_hash(std::string_view, Value& list, std::vector<Var>& args) {
  Value h = Value::object();
  if (!args.empty()) {
    // The keys count on from the first, past the last 64-bit integer in floating point.
    Number n{true, int_arg(args, 0, 0), 0};
    for (const auto& x : list) {
      h[text_of(from_number(n))] = x;
      std::int64_t next = 0;
      if (n.is_int && !__builtin_add_overflow(n.i, 1, &next)) n.i = next;
      else n = Number{false, 0, n.as_double() + 1};
    }
  } else {
    for (std::size_t k = 0; k + 1 < list.size() + 1; k += 2)
      h[text_of(list[k])] = k + 1 < list.size() ? list[k + 1] : Value();
  }
  return Var(h);
}

std::optional<Var> list_size(std::string_view, Value& list, std::vector<Var>&) {
  return Var(Value(static_cast<std::int64_t>(list.size())));
}

std::optional<Var> list_max(std::string_view, Value& list, std::vector<Var>&) {
  return Var(Value(static_cast<std::int64_t>(list.size()) - 1));
}

std::optional<Var> list_defined(std::string_view, Value& list, std::vector<Var>& args) {
  if (args.empty()) return Var(Value(1));
  const std::int64_t size = static_cast<std::int64_t>(list.size());
  const std::int64_t k = from_end(int_arg(args, 0, 0), size);
  return Var((k >= 0 && k < size && !list[static_cast<std::size_t>(k)].is_null()) ? Value(1) : Value(""));
}

std::optional<Var> list_first_or_last(std::string_view name, Value& list, std::vector<Var>& args) {
  const std::int64_t size = static_cast<std::int64_t>(list.size());
  const bool first = name == "first";
  if (args.empty()) return size ? Var(list[first ? 0 : static_cast<std::size_t>(size - 1)]) : Var();
  const std::int64_t n = std::clamp<std::int64_t>(int_arg(args, 0, 1), 0, size);
  Value out = Value::array();
  for (std::int64_t k = first ? 0 : size - n; k < (first ? n : size); ++k)
    out.push_back(list[static_cast<std::size_t>(k)]);
  return Var(out);
}

std::optional<Var> list_join(std::string_view, Value& list, std::vector<Var>& args) {
  const std::string sep = args.empty() ? " " : text_of(args[0]);
  std::string out;
  for (std::size_t k = 0; k < list.size(); ++k) {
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
    for (const auto& f : fields) k += item.is_object() ? text_of(Quorix::member(item, f)) : text_of(item);
    return k;
  };
  std::vector<std::pair<std::string, std::size_t>> keyed;
  for (std::size_t k = 0; k < list.size(); ++k)
    keyed.emplace_back(name == "sort" ? lc(key_of(list[k])) : key_of(list[k]), k);
  if (name == "sort") {
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  } else {
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return to_number(Value(a.first)).as_double() < to_number(Value(b.first)).as_double();
    });
  }
  Value out = Value::array();
  for (const auto& [k, idx] : keyed) out.push_back(list[idx]);
  return Var(out);
}

std::optional<Var> list_unique(std::string_view, Value& list, std::vector<Var>&) {
  std::set<std::string> seen;
  Value out = Value::array();
  for (const auto& x : list)
    if (seen.insert(text_of(x)).second) out.push_back(x);
  return Var(out);
}

std::optional<Var> list_grep(std::string_view, Value& list, std::vector<Var>& args) {
  Value out = Value::array();
  const std::regex re = make_regex(args.empty() ? "" : text_of(args[0]));
  for (const auto& x : list) {
    const std::string t = text_of(x);
    if (with_pattern_stack(t.size(), [&] { return std::regex_search(t, re); })) out.push_back(x);
  }
  return Var(out);
}

std::optional<Var> list_push_or_unshift(std::string_view name, Value& list, std::vector<Var>& args) {
  Value add = Value::array();
  for (const auto& a : args) add.push_back(a.v);
  if (name == "push") {
    for (auto& a : add) list.push_back(a);
  } else {
    for (std::size_t k = 0; k < list.size(); ++k) add.push_back(list[k]);
    list = add;
  }
  return Var(Value(""));
}

std::optional<Var> list_pop_or_shift(std::string_view name, Value& list, std::vector<Var>&) {
  if (list.empty()) return Var();
  Value x;
  if (name == "pop") {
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
  const std::int64_t from = from_end(int_arg(args, 0, 0), size), to = from_end(int_arg(args, 1, size - 1), size);
  Value out = Value::array();
  for (std::int64_t k = std::max<std::int64_t>(from, 0); k <= to && k < size; ++k)
    out.push_back(list[static_cast<std::size_t>(k)]);
  return Var(out);
}

std::optional<Var> list_merge(std::string_view, Value& list, std::vector<Var>& args) {
  Value out = list;
  for (const auto& a : args)
    if (a.v.is_array())
      for (const auto& x : a.v) out.push_back(x);
  return Var(out);
}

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
    if (!k.empty() && (k[0] == '_' || k[0] == '.')) return Var();
    return Var(Quorix::member(hash, k));
  }
  if (name == "hash") return Var(hash);
  if (name == "size") return Var(Value(static_cast<std::int64_t>(hash.size())));
  if (name == "keys" || name == "values" || name == "pairs" || name == "list" || name == "each") {
    Value out = Value::array();
    for (auto it = hash.begin(); it != hash.end(); ++it) {
      if (name == "keys") out.push_back(it.key());
      else if (name == "values") out.push_back(it.value());
      else if (name == "each") out.push_back(it.key()), out.push_back(it.value());
      else out.push_back(Value::object({{"key", it.key()}, {"value", it.value()}}));
    }
    return Var(out);
  }
  if (name == "sort" || name == "nsort") {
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
    return text_of(scalar_vmethod(name, Value(s), none)->v);
  }
  if (name == "trim") return trim(s);
  if (name == "collapse") return collapse(s);
  if (name == "null") return std::string();
  if (name == "replace" || name == "remove") {
    const std::string pattern = args.empty() ? "" : text_of(args[0]);
    const std::string repl = name == "replace" && args.size() > 1 ? text_of(args[1]) : "";
    return with_pattern_stack(s.size(), [&] { return regex_replace_all(s, pattern, repl, false); });
  }
  if (name == "repeat") {
    std::string out;
    const std::int64_t n = int_arg(args, 0, 1);
    for (std::int64_t k = 0; k < n && out.size() < (1u << 24); ++k) out += s;
    return out;
  }
  if (name == "truncate") {
    const auto len = static_cast<std::size_t>(std::max<std::int64_t>(0, int_arg(args, 0, 32)));
    const std::string tail = args.size() > 1 ? text_of(args[1]) : "...";
    if (s.size() <= len) return s;
    if (len <= tail.size()) return tail.substr(0, len);
    return s.substr(0, len - tail.size()) + tail;
  }
  if (name == "indent") {
    std::string pad = "    ";
    if (!args.empty()) {
      const std::string a = text_of(args[0]);
      std::int64_t n = 0;
      pad = is_index(a, n) && n >= 0 ? std::string(static_cast<std::size_t>(n), ' ') : a;
    }
    std::string out = pad;
    for (std::size_t k = 0; k < s.size(); ++k) {
      out.push_back(s[k]);
      if (s[k] == '\n' && k + 1 < s.size()) out += pad;
    }
    return s.empty() ? std::string() : out;
  }
  return std::nullopt;
}

}  // namespace Quorix::Template::Engine::VMethods
