#include "Quorix/Template/Engine/Context.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <cstdio>
#include <limits>
#include <regex>
#include <set>

namespace Quorix::Template::Engine {

std::map<std::string, PluginFactory, std::less<>>& plugin_classes() {
  static std::map<std::string, PluginFactory, std::less<>> m;
  return m;
}
std::map<std::string, TextFunction, std::less<>>& text_functions() {
  static std::map<std::string, TextFunction, std::less<>> m;
  return m;
}
std::map<std::string, std::shared_ptr<NamespaceHandler>, std::less<>>& namespace_handlers() {
  static std::map<std::string, std::shared_ptr<NamespaceHandler>, std::less<>> m;
  return m;
}
std::map<std::string, Value*, std::less<>>& code_maps() {
  static std::map<std::string, Value*, std::less<>> m;
  return m;
}
std::function<Value(std::string_view)>& undefined_variable_hook() {
  static std::function<Value(std::string_view)> hook = [](std::string_view) { return Value(""); };
  return hook;
}

namespace {

constexpr int kMaxDepth = 200;
// The deepest evaluation of one rendering, included templates and blocks together: well
// within the stack, and far beyond any page.
constexpr int kMaxRenderNesting = 8 * MAX_NESTING;
// A range holds at most this many items plus one.
constexpr std::uint64_t kMaxRangeWidth = 1000000;

enum class Flow { Normal, Next, Last };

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
    if (s[k] < '0' || s[k] > '9') return false;
    v = v * 10 + (s[k] - '0');
  }
  out = neg ? -v : v;
  return true;
}

std::string lc(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
std::string uc(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && is_ws(s[a])) ++a;
  while (b > a && is_ws(s[b - 1])) --b;
  return s.substr(a, b - a);
}
std::string collapse(const std::string& s) {
  std::string t = trim(s), out;
  bool space = false;
  for (char c : t) {
    if (is_ws(c)) {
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
    } else if (c == '$' && i + 1 < repl.size() && std::isdigit(static_cast<unsigned char>(repl[i + 1]))) {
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
      while (i < s.size() && is_ws(s[i])) ++i;
      if (i >= s.size()) break;
      if (limit > 0 && static_cast<std::int64_t>(out.size()) == limit - 1) {
        out.push_back(s.substr(i));
        return out;
      }
      std::size_t j = i;
      while (j < s.size() && !is_ws(s[j])) ++j;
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

// The remainder as the reference language computes it: on the operands' integer parts as
// unsigned 64-bit magnitudes while both fit, else in floating point; the result takes the sign
// of the right operand. No operand can make it overflow.
Var modulo(const Number& x, const Number& y) {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  struct Magnitude {
    bool negative = false;
    bool fits = true;  // within the unsigned 64-bit range
    std::uint64_t u = 0;
    double d = 0;
  };
  auto magnitude_of = [&](const Number& n) {
    Magnitude m;
    if (n.is_int) {
      m.negative = n.i < 0;
      m.u = m.negative ? 0 - static_cast<std::uint64_t>(n.i) : static_cast<std::uint64_t>(n.i);
      m.d = static_cast<double>(m.u);
      return m;
    }
    m.negative = n.d < 0;
    m.d = std::fabs(n.d);
    m.fits = m.d < kTwoTo64;  // NaN does not fit
    if (m.fits) m.u = static_cast<std::uint64_t>(m.d);
    return m;
  };
  Magnitude left = magnitude_of(x), right = magnitude_of(y);
  if (!right.fits || !left.fits) {
    double dl = left.d, dr = right.d;
    if (right.fits) {  // only the left operand is too large: both are rounded to whole numbers
      dl = std::floor(dl + 0.5);
      if (!y.is_int) dr = std::floor(dr + 0.5);
    }
    if (dr == 0) throw TemplateError("undef", "Illegal modulus zero");
    double r = std::fmod(dl, dr);
    if (left.negative != right.negative && r != 0) r = dr - r;
    return Var(Value(right.negative ? -r : r));
  }
  if (right.u == 0) throw TemplateError("undef", "Illegal modulus zero");
  std::uint64_t r = left.u % right.u;
  if (left.negative != right.negative && r != 0) r = right.u - r;
  if (!right.negative) {
    if (r <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return Var(Value(static_cast<std::int64_t>(r)));
    return Var(Value(r));
  }
  if (r <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
    return Var(Value(static_cast<std::int64_t>(0 - r)));
  return Var(Value(-static_cast<double>(r)));
}

// A bound of a range: its integer part, which must lie within the 64-bit range.
std::int64_t range_bound(const Var& v) {
  if (auto n = to_number(v.v).integer_part()) return *n;
  throw TemplateError("undef", "Range iterator outside integer range");
}

// ---- virtual methods of the reference language ----

std::optional<Var> scalar_pattern_vmethod(std::string_view name, const std::string& s, std::vector<Var>& args);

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
    if (!t.empty() && t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
    return Var(Value(t));
  }
  if (name == "lcfirst") {
    std::string t = s;
    if (!t.empty() && t[0] >= 'A' && t[0] <= 'Z') t[0] = static_cast<char>(t[0] - 'A' + 'a');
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

std::optional<Var> list_vmethod(std::string_view name, Value& list, std::vector<Var>& args) {
  const std::int64_t size = static_cast<std::int64_t>(list.size());
  if (name == "item") {
    std::int64_t k = int_arg(args, 0, 0);
    if (k < 0) k += size;
    return (k >= 0 && k < size) ? Var(list[static_cast<std::size_t>(k)]) : Var();
  }
  if (name == "list") return Var(list);
  if (name == "hash") {
    Value h = Value::object();
    if (!args.empty()) {
      // The keys count on from the first, past the last 64-bit integer in floating point.
      Number n{true, int_arg(args, 0, 0), 0};
      for (const auto& x : list) {
        h[text_of(from_number(n))] = x;
        std::int64_t next = 0;
        if (n.is_int && !__builtin_add_overflow(n.i, 1, &next))
          n.i = next;
        else
          n = Number{false, 0, n.as_double() + 1};
      }
    } else {
      for (std::size_t k = 0; k + 1 < list.size() + 1; k += 2)
        h[text_of(list[k])] = k + 1 < list.size() ? list[k + 1] : Value();
    }
    return Var(h);
  }
  if (name == "size") return Var(Value(size));
  if (name == "max") return Var(Value(size - 1));
  if (name == "defined") {
    if (args.empty()) return Var(Value(1));
    std::int64_t k = int_arg(args, 0, 0);
    if (k < 0) k += size;
    return Var((k >= 0 && k < size && !list[static_cast<std::size_t>(k)].is_null()) ? Value(1) : Value(""));
  }
  if (name == "first" || name == "last") {
    const bool first = name == "first";
    if (args.empty()) return size ? Var(list[first ? 0 : static_cast<std::size_t>(size - 1)]) : Var();
    const std::int64_t n = std::clamp<std::int64_t>(int_arg(args, 0, 1), 0, size);
    Value out = Value::array();
    for (std::int64_t k = first ? 0 : size - n; k < (first ? n : size); ++k) out.push_back(list[static_cast<std::size_t>(k)]);
    return Var(out);
  }
  if (name == "join") {
    const std::string sep = args.empty() ? " " : text_of(args[0]);
    std::string out;
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k) out += sep;
      append_text(out, list[k]);
    }
    return Var(Value(out));
  }
  if (name == "reverse") {
    Value out = Value::array();
    for (auto it = list.rbegin(); it != list.rend(); ++it) out.push_back(*it);
    return Var(out);
  }
  if (name == "sort" || name == "nsort") {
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
    for (std::size_t k = 0; k < list.size(); ++k) keyed.emplace_back(name == "sort" ? lc(key_of(list[k])) : key_of(list[k]), k);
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
  if (name == "unique") {
    std::set<std::string> seen;
    Value out = Value::array();
    for (const auto& x : list)
      if (seen.insert(text_of(x)).second) out.push_back(x);
    return Var(out);
  }
  if (name == "grep") {
    Value out = Value::array();
    const std::regex re = make_regex(args.empty() ? "" : text_of(args[0]));
    for (const auto& x : list) {
      const std::string t = text_of(x);
      if (with_pattern_stack(t.size(), [&] { return std::regex_search(t, re); })) out.push_back(x);
    }
    return Var(out);
  }
  if (name == "push" || name == "unshift") {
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
  if (name == "pop" || name == "shift") {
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
  if (name == "slice") {
    std::int64_t from = int_arg(args, 0, 0), to = int_arg(args, 1, size - 1);
    if (from < 0) from += size;
    if (to < 0) to += size;
    Value out = Value::array();
    for (std::int64_t k = std::max<std::int64_t>(from, 0); k <= to && k < size; ++k) out.push_back(list[static_cast<std::size_t>(k)]);
    return Var(out);
  }
  if (name == "merge") {
    Value out = list;
    for (const auto& a : args)
      if (a.v.is_array())
        for (const auto& x : a.v) out.push_back(x);
    return Var(out);
  }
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
      std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return lc(text_of(hash[a])) < lc(text_of(hash[b]));
      });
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

// ---- the loop iterator ----

class Loop : public Object {
 public:
  Loop(std::shared_ptr<const Value> items, std::size_t index) : items_(std::move(items)), index_(index) {}
  std::string class_name() const override { return "Template::Iterator"; }
  std::optional<Var> method(Context&, std::string_view name, std::vector<Var>&) override {
    const Value& items = *items_;
    const auto size = static_cast<std::int64_t>(items.size());
    const auto idx = static_cast<std::int64_t>(index_);
    if (name == "size") return Var(Value(size));
    if (name == "max") return Var(Value(size - 1));
    if (name == "index") return Var(Value(idx));
    if (name == "count" || name == "number") return Var(Value(idx + 1));
    if (name == "first") return Var(Value(idx == 0 ? 1 : 0));
    if (name == "last") return Var(Value(idx == size - 1 ? 1 : 0));
    if (name == "prev") return idx > 0 ? Var(items[index_ - 1]) : Var();
    if (name == "next") return idx + 1 < size ? Var(items[index_ + 1]) : Var();
    if (name == "odd") return Var(Value((idx + 1) % 2 ? 1 : 0));
    if (name == "even") return Var(Value((idx + 1) % 2 ? 0 : 1));
    if (name == "parity") return Var(Value((idx + 1) % 2 ? "odd" : "even"));
    return std::nullopt;
  }
  void set_index(std::size_t i) { index_ = i; }

 private:
  std::shared_ptr<const Value> items_;
  std::size_t index_;
};

// ---- built-in filters ----

std::string html_filter(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string uri_filter(const std::string& s, bool keep_reserved) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    const bool unreserved = std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    const bool reserved = std::string_view(";/?:@&=+$,[]").find(static_cast<char>(c)) != std::string_view::npos;
    if (unreserved || (keep_reserved && reserved)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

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

}  // namespace

// ---- the renderer: one rendering, with its store and output ----

class Renderer {
 public:
  Renderer(Context& ctx, Stash& stash) : ctx_(ctx), stash_(&stash) {}

  void document(const std::shared_ptr<const Document>& doc, std::string& out) {
    enter(doc->name);
    docs_.push_back(doc);
    try {
      exec(doc->root, out);
    } catch (...) {
      docs_.pop_back();
      leave(doc->name);
      throw;
    }
    docs_.pop_back();
    leave(doc->name);
  }

 private:
  Context& ctx_;
  Stash* stash_;
  std::vector<std::shared_ptr<const Document>> docs_;
  std::vector<std::string> visiting_;
  int depth_ = 0;

  void enter(const std::string& name) {
    if (std::find(visiting_.begin(), visiting_.end(), name) != visiting_.end())
      throw TemplateError("file", "recursion into '" + name + "'");
    visiting_.push_back(name);
  }
  void leave(const std::string&) { visiting_.pop_back(); }

  // Statements and expressions being evaluated, over all documents and blocks of the
  // rendering: each document's tree is bounded, but INCLUDEs stack them.
  int nesting_ = 0;
  class Nested {
   public:
    explicit Nested(int& n) : n_(n) {
      if (++n_ > kMaxRenderNesting) {
        --n_;
        throw TemplateError("undef",
                            "the templates are nested more than " + std::to_string(kMaxRenderNesting) + " levels deep");
      }
    }
    ~Nested() { --n_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    int& n_;
  };

  Flow exec(const Node& n, std::string& out) {
    Nested nested(nesting_);
    switch (n.kind) {
      case Kind::Block:
        for (const auto& k : n.kids) {
          const Flow f = exec(k, out);
          if (f != Flow::Normal) return f;
        }
        return Flow::Normal;
      case Kind::Text:
        out += n.s;
        return Flow::Normal;
      case Kind::Get: {
        Var v = eval(n.kids[0]);
        if (v.obj)
          out += v.obj->class_name();
        else
          append_text(out, v.v);
        return Flow::Normal;
      }
      case Kind::Call:
        eval(n.kids[0]);
        return Flow::Normal;
      case Kind::Set:
        for (std::size_t k = 0; k + 1 < n.kids.size(); k += 2) {
          if (n.op == 1) {
            Var cur = eval(n.kids[k]);
            if (truth_of(cur)) continue;
          }
          assign(n.kids[k], eval(n.kids[k + 1]));
        }
        return Flow::Normal;
      case Kind::If: {
        std::size_t k = 0;
        for (; k + 1 < n.kids.size(); k += 2) {
          bool t = truth_of(eval(n.kids[k]));
          if (k == 0 && n.op == 1) t = !t;
          if (t) return exec(n.kids[k + 1], out);
        }
        if (k < n.kids.size()) return exec(n.kids[k], out);
        return Flow::Normal;
      }
      case Kind::Foreach:
        return foreach(n, out);
      case Kind::Next:
        return Flow::Next;
      case Kind::Last:
        return Flow::Last;
      case Kind::Include:
        include(n, out);
        return Flow::Normal;
      case Kind::Use: {
        std::vector<Var> args = eval_args(n.kids);
        stash_->set(n.s, ctx_.plugin(n.s2, std::move(args)));
        return Flow::Normal;
      }
      case Kind::Filter: {
        std::string inner;
        const Flow f = exec(n.kids[0], inner);
        for (std::size_t k = 1; k < n.kids.size(); ++k) inner = filter(n.kids[k], inner);
        out += inner;
        return f;
      }
      default: {
        Var v = eval(n);
        append_text(out, v.v);
        return Flow::Normal;
      }
    }
  }

  std::string filter(const Node& spec, const std::string& text) {
    std::vector<Var> args = eval_args(spec.kids);
    const auto& custom = ctx_.options().filters;
    if (auto it = custom.find(spec.s); it != custom.end()) {
      auto fn = text_functions().find(it->second);
      if (fn == text_functions().end()) throw TemplateError("filter", spec.s + ": filter not found");
      return text_of(fn->second(Value(text)));
    }
    if (auto r = builtin_filter(spec.s, text, args)) return *r;
    throw TemplateError("filter", spec.s + ": filter not found");
  }

  Flow foreach(const Node& n, std::string& out) {
    Var list = eval(n.kids[0]);
    Value items;
    if (list.obj) {
      items = Value::array({text_of(list)});
    } else if (!truth_of(list)) {
      return Flow::Normal;
    } else if (list.v.is_array()) {
      items = std::move(list.v);
    } else if (list.v.is_object()) {
      items = Value::array();
      for (auto it = list.v.begin(); it != list.v.end(); ++it)
        items.push_back(Value::object({{"key", it.key()}, {"value", it.value()}}));
    } else {
      items = Value::array({list.v});
    }
    if (items.empty()) return Flow::Normal;
    auto shared = std::make_shared<const Value>(std::move(items));
    const Value& all = *shared;
    // Without a loop variable each item's keys become variables: the whole loop then works on a
    // copy of the store, so that nothing it sets stays behind.
    Stash* outer = stash_;
    Stash local;
    if (n.s.empty()) {
      local = *stash_;
      stash_ = &local;
    }
    struct Restore {
      Stash*& s;
      Stash* o;
      ~Restore() { s = o; }
    } restore{stash_, outer};
    Var saved_loop;
    const bool had_loop = stash_->find("loop") != nullptr;
    if (had_loop) saved_loop = *stash_->find("loop");
    auto loop = std::make_shared<Loop>(shared, 0);
    Flow result = Flow::Normal;
    for (std::size_t k = 0; k < all.size(); ++k) {
      loop->set_index(k);
      stash_->set("loop", Var(std::static_pointer_cast<Object>(loop)));
      if (!n.s.empty()) {
        stash_->set(n.s, Var(all[k]));
      } else if (all[k].is_object()) {
        for (auto it = all[k].begin(); it != all[k].end(); ++it) stash_->set(it.key(), Var(it.value()));
      }
      const Flow f = exec(n.kids[1], out);
      if (f == Flow::Last) break;
    }
    if (had_loop)
      stash_->set("loop", saved_loop);
    else
      stash_->set("loop", Var());
    return result;
  }

  struct Callable {
    std::shared_ptr<const Document> doc;
    const Node* body = nullptr;  // a block, or nullptr for the whole document
  };

  Callable find_template(const std::string& name) {
    for (auto it = docs_.rbegin(); it != docs_.rend(); ++it) {
      auto b = (*it)->blocks->find(name);
      if (b != (*it)->blocks->end()) return {*it, &b->second};
    }
    if (auto b = ctx_.blocks_.find(name); b != ctx_.blocks_.end()) return {b->second, &b->second->blocks->find(name)->second};
    return {ctx_.template_(name), nullptr};
  }

  void include(const Node& n, std::string& out) {
    const std::string name = text_of(eval(n.kids[0]));
    const bool process = n.op == 1;
    if (++depth_ > kMaxDepth) {
      --depth_;
      throw TemplateError("file", "recursion limit reached in '" + name + "'");
    }
    struct DepthGuard {
      int& d;
      ~DepthGuard() { --d; }
    } guard{depth_};
    Callable c = find_template(name);
    Stash* outer = stash_;
    Stash local;
    if (!process) {
      local = *stash_;
      stash_ = &local;
    }
    struct Restore {
      Stash*& s;
      Stash* o;
      ~Restore() { s = o; }
    } restore{stash_, outer};
    const Node& sets = n.kids[1];
    for (std::size_t k = 0; k + 1 < sets.kids.size(); k += 2) assign(sets.kids[k], eval(sets.kids[k + 1]));
    if (c.body) {
      exec(*c.body, out);
    } else {
      document(c.doc, out);
      if (process)
        for (const auto& [bname, body] : *c.doc->blocks) ctx_.blocks_[bname] = c.doc;
    }
  }

  std::vector<Var> eval_args(const std::vector<Node>& nodes) {
    std::vector<Var> args;
    args.reserve(nodes.size());
    for (const auto& a : nodes) args.push_back(eval(a));
    return args;
  }

  std::string seg_name(const Node& seg) {
    if (seg.op & 2) return text_of(eval(seg.kids[0]));
    return seg.s;
  }

  std::vector<Var> seg_args(const Node& seg) {
    std::vector<Var> args;
    if (!(seg.op & 1)) return args;
    const std::size_t start = (seg.op & 2) ? 1 : 0;
    for (std::size_t k = start; k < seg.kids.size(); ++k) args.push_back(eval(seg.kids[k]));
    return args;
  }

  Var undefined(const Node& id) {
    std::string name;
    for (const auto& seg : id.kids) {
      if (!name.empty()) name.push_back('.');
      name += (seg.op & 2) ? "$" : seg.s;
    }
    return Var(undefined_variable_hook()(name));
  }

  // A variable's value, walking the path with pointers into the store so that list and hash
  // methods that change their value (push, delete, ...) change the stored one.
  Var ident(const Node& id) {
    const Node& first = id.kids[0];
    const std::string root = seg_name(first);
    Var* slot = stash_->find_mutable(root);
    if (!slot || !slot->defined()) return undefined(id);
    Value* ptr = slot->obj ? nullptr : &slot->v;
    Var tmp;
    if (slot->obj) tmp = *slot;
    for (std::size_t k = 1; k < id.kids.size(); ++k) {
      const Node& seg = id.kids[k];
      const std::string name = seg_name(seg);
      std::vector<Var> args = seg_args(seg);
      std::optional<Var> r;
      if (!ptr && tmp.obj) {
        r = tmp.obj->method(ctx_, name, args);
        if (!r) return undefined(id);
        tmp = std::move(*r);
        ptr = nullptr;
      } else {
        Value& cur = ptr ? *ptr : tmp.v;
        if (!name.empty() && (name[0] == '_' || name[0] == '.')) return undefined(id);
        if (cur.is_object()) {
          auto it = cur.find(name);
          if (it != cur.end()) {
            if (ptr) {
              ptr = &*it;
            } else {
              Value v = *it;
              tmp = Var(std::move(v));
            }
          } else if ((r = call_vmethod("hash", name, cur, args))) {
            tmp = std::move(*r);
            ptr = nullptr;
          } else {
            Value wrapped = Value::array({cur});
            if (!(r = call_vmethod("list", name, wrapped, args))) return undefined(id);
            tmp = std::move(*r);
            ptr = nullptr;
          }
        } else if (cur.is_array()) {
          std::int64_t idx = 0;
          if (is_index(name, idx)) {
            if (idx < 0) idx += static_cast<std::int64_t>(cur.size());
            if (idx < 0 || idx >= static_cast<std::int64_t>(cur.size())) return undefined(id);
            if (ptr) {
              ptr = &(*ptr)[static_cast<std::size_t>(idx)];
            } else {
              Value v = cur[static_cast<std::size_t>(idx)];
              tmp = Var(std::move(v));
            }
          } else if ((r = call_vmethod("list", name, cur, args))) {
            tmp = std::move(*r);
            ptr = nullptr;
          } else {
            return undefined(id);
          }
        } else if (!cur.is_null()) {
          if (!(r = call_vmethod("scalar", name, cur, args))) {
            Value wrapped = Value::array({cur});
            if (!(r = call_vmethod("list", name, wrapped, args))) return undefined(id);
          }
          tmp = std::move(*r);
          ptr = nullptr;
        } else {
          return undefined(id);
        }
      }
      if (ptr ? ptr->is_null() : !tmp.defined()) return undefined(id);
    }
    if (ptr) return Var(*ptr);
    return tmp;
  }

  std::optional<Var> call_vmethod(std::string_view type, const std::string& name, Value& self, std::vector<Var>& args) {
    if (const VMethod* m = ctx_.vmethod(type, name)) {
      Var s(self);
      return (*m)(ctx_, s, args);
    }
    if (type == "scalar") return scalar_vmethod(name, self, args);
    if (type == "list") return list_vmethod(name, self, args);
    return hash_vmethod(name, self, args);
  }

  void assign(const Node& id, Var value) {
    if (id.kind != Kind::Ident) throw TemplateError("undef", "cannot assign to an expression");
    const std::string root = seg_name(id.kids[0]);
    if (id.kids.size() == 1) {
      stash_->set(root, std::move(value));
      return;
    }
    Var& slot = stash_->slot(root);
    if (slot.obj) return;  // objects are not changed through assignment
    Value* cur = &slot.v;
    for (std::size_t k = 1; k < id.kids.size(); ++k) {
      const std::string name = seg_name(id.kids[k]);
      if (!name.empty() && (name[0] == '_' || name[0] == '.')) return;
      std::int64_t idx = 0;
      if (cur->is_array() && is_index(name, idx)) {
        if (idx < 0) idx += static_cast<std::int64_t>(cur->size());
        if (idx < 0 || idx > 100000) return;
        while (static_cast<std::int64_t>(cur->size()) <= idx) cur->push_back(nullptr);
        cur = &(*cur)[static_cast<std::size_t>(idx)];
        continue;
      }
      if (!cur->is_object()) {
        if (!cur->is_null() && !(cur->is_string() && cur->get_ref<const std::string&>().empty())) return;
        *cur = Value::object();
      }
      cur = &(*cur)[name];
    }
    *cur = value.obj ? Value(value.obj->class_name()) : std::move(value.v);
  }

  Var binary(const Node& n) {
    const Op op = static_cast<Op>(n.op);
    if (op == Op::And) {
      Var a = eval(n.kids[0]);
      return truth_of(a) ? eval(n.kids[1]) : a;
    }
    if (op == Op::Or) {
      Var a = eval(n.kids[0]);
      return truth_of(a) ? a : eval(n.kids[1]);
    }
    Var a = eval(n.kids[0]);
    Var b = eval(n.kids[1]);
    switch (op) {
      case Op::Eq: return Var(text_of(a) == text_of(b) ? Value(1) : Value(""));
      case Op::Ne: return Var(text_of(a) != text_of(b) ? Value(1) : Value(""));
      case Op::Cat: return Var(Value(text_of(a) + text_of(b)));
      default: break;
    }
    const Number x = to_number(a.v), y = to_number(b.v);
    switch (op) {
      case Op::Lt: return Var(x.as_double() < y.as_double() ? Value(1) : Value(""));
      case Op::Le: return Var(x.as_double() <= y.as_double() ? Value(1) : Value(""));
      case Op::Gt: return Var(x.as_double() > y.as_double() ? Value(1) : Value(""));
      case Op::Ge: return Var(x.as_double() >= y.as_double() ? Value(1) : Value(""));
      case Op::Add:
      case Op::Sub:
      case Op::Mul: {
        if (x.is_int && y.is_int) {
          std::int64_t r = 0;
          const bool overflow = op == Op::Add   ? __builtin_add_overflow(x.i, y.i, &r)
                                : op == Op::Sub ? __builtin_sub_overflow(x.i, y.i, &r)
                                                : __builtin_mul_overflow(x.i, y.i, &r);
          if (!overflow) return Var(Value(r));
        }
        const double p = x.as_double(), q = y.as_double();
        return Var(Value(op == Op::Add ? p + q : op == Op::Sub ? p - q : p * q));
      }
      case Op::Div:
      case Op::IntDiv: {
        if (y.as_double() == 0) throw TemplateError("undef", "Illegal division by zero");
        // The one quotient of two 64-bit integers that does not fit (the smallest by -1) is
        // taken in floating point, as every quotient that is not a whole number.
        const bool exact = x.is_int && y.is_int && !(x.i == std::numeric_limits<std::int64_t>::min() && y.i == -1);
        if (op == Op::IntDiv) {
          if (exact) return Var(Value(x.i / y.i));
          const Number q{false, 0, std::trunc(x.as_double() / y.as_double())};
          if (auto whole = q.integer_part()) return Var(Value(*whole));
          return Var(Value(q.d));
        }
        if (exact && x.i % y.i == 0) return Var(Value(x.i / y.i));
        return Var(Value(x.as_double() / y.as_double()));
      }
      case Op::Mod:
        return modulo(x, y);
      default:
        return Var();
    }
  }

  Var eval(const Node& n) {
    Nested nested(nesting_);
    switch (n.kind) {
      case Kind::Str: return Var(Value(n.s));
      case Kind::Int: return Var(Value(n.i));
      case Kind::Num: return Var(Value(n.d));
      case Kind::Interp: {
        std::string s;
        for (const auto& k : n.kids) {
          if (k.kind == Kind::Str)
            s += k.s;
          else
            s += text_of(eval(k));
        }
        return Var(Value(std::move(s)));
      }
      case Kind::Ident: return ident(n);
      case Kind::List: {
        Value l = Value::array();
        for (const auto& k : n.kids) {
          Var v = eval(k);
          l.push_back(v.obj ? Value(v.obj->class_name()) : std::move(v.v));
        }
        return Var(std::move(l));
      }
      case Kind::Range: {
        const std::int64_t from = range_bound(eval(n.kids[0]));
        const std::int64_t to = range_bound(eval(n.kids[1]));
        Value l = Value::array();
        if (to < from) return Var(std::move(l));
        // The width in unsigned arithmetic, where no pair of bounds can overflow it.
        const std::uint64_t width = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
        if (width > kMaxRangeWidth) throw TemplateError("undef", "range too large");
        for (std::uint64_t k = 0; k <= width; ++k)
          l.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + k));
        return Var(std::move(l));
      }
      case Kind::Hash:
      case Kind::NamedArgs: {
        Value h = Value::object();
        for (std::size_t k = 0; k + 1 < n.kids.size(); k += 2) {
          Var v = eval(n.kids[k + 1]);
          h[text_of(eval(n.kids[k]))] = v.obj ? Value(v.obj->class_name()) : std::move(v.v);
        }
        return Var(std::move(h));
      }
      case Kind::Binary: return binary(n);
      case Kind::Unary: {
        Var a = eval(n.kids[0]);
        if (static_cast<Op>(n.op) == Op::Not) return Var(truth_of(a) ? Value("") : Value(1));
        const Number x = to_number(a.v);
        if (x.is_int && x.i != std::numeric_limits<std::int64_t>::min()) return Var(Value(-x.i));
        return Var(Value(-x.as_double()));
      }
      case Kind::Ternary: return truth_of(eval(n.kids[0])) ? eval(n.kids[1]) : eval(n.kids[2]);
      case Kind::NsGet: {
        auto m = code_maps().find(n.s);
        if (m == code_maps().end()) throw TemplateError("undef", "no map " + n.s);
        const Value* cur = m->second;
        for (const auto& key : n.kids) {
          cur = &Quorix::member(*cur, key.s);
          if (cur->is_null()) break;
        }
        Value v = *cur;
        if (!n.s2.empty()) {
          auto fn = text_functions().find(n.s2);
          if (fn == text_functions().end()) throw TemplateError("undef", "no function " + n.s2);
          v = fn->second(v);
        }
        return Var(std::move(v));
      }
      case Kind::NsSet: {
        auto m = code_maps().find(n.s);
        if (m == code_maps().end()) throw TemplateError("undef", "no map " + n.s);
        const std::string key = text_of(eval(n.kids[0]));
        Var v = eval(n.kids[1]);
        if (!m->second->is_object()) *m->second = Value::object();
        (*m->second)[key] = v.obj ? Value(v.obj->class_name()) : std::move(v.v);
        return Var(Value(""));
      }
      default:
        throw TemplateError("undef", "invalid expression in the compiled template");
    }
  }
};

Context::Context(ContextOptions options) : options_(std::move(options)), provider_(options_.provider) {}

std::shared_ptr<const Document> Context::template_(std::string_view name) {
  if (auto b = blocks_.find(name); b != blocks_.end()) return b->second;
  auto doc = provider_.fetch(name);
  if (!doc) throw TemplateError("file", std::string(name) + ": not found");
  return doc;
}

Var Context::plugin(std::string_view name, std::vector<Var> args) {
  std::string module(name);
  for (std::size_t k = 0; (k = module.find('.', k)) != std::string::npos;) module.replace(k, 1, "::");
  auto& classes = plugin_classes();
  for (const auto& base : options_.plugin_base) {
    auto it = classes.find(base + "::" + module);
    if (it != classes.end()) return it->second(*this, args);
  }
  throw TemplateError("plugin", std::string(name) + ": plugin not found");
}

void Context::define_vmethod(std::string_view type, const std::string& name, VMethod fn) {
  std::string t(type);
  if (t == "item" || t == "text") t = "scalar";
  if (t == "array") t = "list";
  vmethods_[t][name] = std::move(fn);
}

const VMethod* Context::vmethod(std::string_view type, std::string_view name) const {
  auto t = vmethods_.find(type);
  if (t == vmethods_.end()) return nullptr;
  auto m = t->second.find(name);
  return m == t->second.end() ? nullptr : &m->second;
}

void Context::render(std::string_view name, const Value& vars, std::string& out) {
  Stash local = stash_;
  if (vars.is_object())
    for (auto it = vars.begin(); it != vars.end(); ++it) local.set(it.key(), Var(it.value()));
  auto doc = template_(name);
  Renderer r(*this, local);
  r.document(doc, out);
}

}  // namespace Quorix::Template::Engine
