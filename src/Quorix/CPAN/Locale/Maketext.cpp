/*
 * Turns phrases in bracket notation into text in a chosen language. get_handle tries class names
 * built from language tags and create makes the handle; maketext then searches the lexicons of the
 * handle's class and its parents, compiles the entry into literal and group pieces, and runs these
 * with the arguments. A process-wide registry holds the classes and loaders and remembers which
 * names were tried and which lexicon chains were built. Handles carry their own allow and deny
 * lists, which are applied while compiling, so changing a list drops the handle's compiled
 * phrases.
 */
#include "Quorix/CPAN/Locale/Maketext.hpp"

#include <bit>
#include <cerrno>
#include <limits>
#include <stdexcept>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/LangTags.hpp"
#include "Quorix/Sprintf.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::CPAN::Locale {
namespace {

using Quorix::Text::is_text_true;

// A text entry follows the truth rule for texts; an entry that is already compiled counts as true.
bool entry_true(const Maketext::LexEntry& e) {
  if (const auto* s = std::get_if<std::string>(&e)) return is_text_true(*s);
  return true;
}

// Characters that let the compiler's shortcut skip a phrase: no escapes, no groups.
constexpr std::string_view SPECIAL = "~[]";
// Group content made only of these produces nothing.
bool is_blank_group(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
  return true;
}
// A leading digit is refused along with the empty name and names holding anything but word
// characters.
bool is_method_name(std::string_view s) {
  if (s.empty() || Text::is_digit(s[0])) return false;
  for (char c : s)
    if (!Text::is_word(c)) return false;
  return true;
}
constexpr std::string_view ALL_ARGS = "_*";

// "_N" (N an integer, possibly negative): sets *index, NONE when N does not fit in 64 bits.
bool argument_reference(std::string_view s, std::int64_t* index) {
  // "_2" gives 2 and "_-1" gives -1, while "_", "_-" and "_1x" are plain text. The index is
  // written only when the whole text matches.
  if (s.size() < 2 || s[0] != '_') return false;
  std::size_t i = 1;
  bool neg = s[i] == '-';
  if (neg) ++i;
  if (i >= s.size()) return false;
  std::uint64_t n = 0;
  bool overflow = false;
  for (std::size_t k = i; k < s.size(); ++k) {
    if (!Text::is_digit(s[k])) return false;
    // The limit leaves room for one more digit, so n * 10 + 9 stays within the signed range. After
    // an overflow the loop still checks the remaining characters, because a non-digit makes the
    // text no reference at all.
    if (n > (static_cast<std::uint64_t>(INT64_MAX) - 9) / 10) overflow = true;
    if (!overflow) n = n * 10 + static_cast<std::uint64_t>(s[k] - '0');
  }
  *index = overflow ? Maketext::Param::NONE : neg ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
  return true;
}

// A null adds nothing, so a missing argument leaves no trace in the output.
void append_text(std::string& out, const Value& v) {
  if (v.is_string()) out += v.get_ref<const std::string&>();
  else if (!v.is_null()) out += text(v);
}

struct Registry {
  // The classes sit behind unique_ptr, so pointers and references to them stay valid when the
  // table grows.
  std::unordered_map<std::string, std::unique_ptr<Maketext::LanguageClass>, PhraseHash, std::equal_to<>> classes;
  std::vector<Maketext::ClassLoader> loaders;
  PhraseMap<bool> tried;
  PhraseMap<Maketext::Chain> chains;
};

Registry& registry() {
  // Built on first use, so initialisers in other units can define classes whatever order they run
  // in. The lambda must work on its local reg: calling registry() here would re-enter the
  // initialisation of the same static.
  static Registry r = [] {
    Registry reg;
    auto add = [&](std::string_view name, std::vector<std::string> isa, Maketext::Factory f,
                   Maketext::ClassGetHandle g) {
      auto cls = std::make_unique<Maketext::LanguageClass>();
      cls->name = std::string(name);
      cls->ISA = std::move(isa);
      cls->make = std::move(f);
      cls->get_handle = g;
      reg.classes.emplace(cls->name, std::move(cls));
    };
    add(
        Maketext::CLASS, {}, [](Maketext::LanguageClass& c) { return std::make_shared<Maketext>(c); },
        &Maketext::get_handle);
    add(
        Maketext::Utils::CLASS, {std::string(Maketext::CLASS)},
        [](Maketext::LanguageClass& c) { return HandlePtr(std::make_shared<Maketext::Utils>(c)); },
        &Maketext::Utils::get_handle);
    return reg;
  }();
  return r;
}

// Searches depth first: the class itself, then its parents from left to right, each with its own
// ancestors. An undefined class ends that branch alone, and the search goes on with the next
// parent.
const Maketext::LanguageClass* find_with(std::string_view name, bool (*has)(const Maketext::LanguageClass&),
                                         int depth = 0) {
  if (depth > 64) return nullptr;  // a cycle of parents
  auto* cls = Maketext::find_class(name);
  if (!cls) return nullptr;
  if (has(*cls)) return cls;
  for (const auto& parent : cls->ISA)
    if (auto* found = find_with(parent, has, depth + 1)) return found;
  return nullptr;
}

// The error text of a failing method, without the evaluator's position noise
// ("at (eval 12) line 3." becomes a plain line reference).
std::string clean_error(std::string s) {
  std::string out;
  std::size_t i = 0;
  // These helpers move k forward even if a later part of the pattern fails, so each attempt starts
  // from a fresh copy of i.
  auto spaces = [&](std::size_t& k) {
    std::size_t from = k;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\n' || s[k] == '\r' || s[k] == '\f')) ++k;
    return k > from;
  };
  auto lit = [&](std::size_t& k, std::string_view w) {
    if (s.compare(k, w.size(), w) != 0) return false;
    k += w.size();
    return true;
  };
  auto digits = [&](std::size_t& k) {
    std::size_t from = k;
    while (k < s.size() && Text::is_digit(s[k])) ++k;
    return k > from;
  };
  while (i < s.size()) {
    std::size_t k = i;
    std::size_t line_from = 0, line_to = 0;
    // The comma expressions note where the line number starts and ends while the match goes on. If
    // any part fails, one character is copied and the match is tried again at the next.
    bool m = spaces(k) && lit(k, "at") && spaces(k) && lit(k, "(eval") && spaces(k) && digits(k) && lit(k, ")") &&
             spaces(k) && lit(k, "line") && spaces(k) && (line_from = k, digits(k)) && (line_to = k, true);
    if (m) {
      if (k < s.size() && s[k] == '.') ++k;
      if (k < s.size() && s[k] == '\n') ++k;
      out += ", in the phrase at line ";
      out.append(s, line_from, line_to - line_from);
      i = k;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string error_text(const std::exception& e) { return clean_error(Quorix::Exception::get_string_no_id(e)); }

// The deny list also holds every internal ("_") method of the formatter itself.
constexpr std::string_view INTERNAL_METHODS[] = {"_compile",         "_lex_refs",          "_die_pointing",
                                                 "_langtag_munging", "_add_supers",        "_ambient_langprefs",
                                                 "_try_use",         "_external_lex_cache"};

}  // namespace

// ---- Lexicon ----------------------------------------------------------------------------------

Maketext::Lexicon::Lexicon(std::initializer_list<std::pair<const std::string, std::string>> entries) {
  // With a key listed twice the first value stays, unlike set, where the last one wins.
  for (const auto& [k, v] : entries) entries_.emplace(k, v);
}

std::optional<Maketext::LexEntry> Maketext::Lexicon::get(std::string_view key) const {
  // The lexicon's own entries come before the store. Compiled forms saved by maketext land there
  // and so take the place of the stored text.
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  if (store_)
    if (auto v = store_->fetch(key)) return LexEntry{std::move(*v)};
  return std::nullopt;
}

bool Maketext::Lexicon::exists(std::string_view key) const {
  return entries_.find(key) != entries_.end() || (store_ && store_->exists(key));
}

void Maketext::Lexicon::set(std::string key, LexEntry value) {
  entries_.insert_or_assign(std::move(key), std::move(value));
}

void Maketext::Lexicon::erase(std::string_view key) {
  // The store is not touched, so a key that it also holds shows the store's value again.
  if (auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
}

bool Maketext::Lexicon::AUTO() const {
  auto v = get("_AUTO");
  return v && entry_true(*v);
}

void Maketext::Lexicon::tie(std::unique_ptr<LexiconStore> store) {
  // Entries from before the tie would hide the store's values under the same keys.
  entries_.clear();
  store_ = std::move(store);
}

std::unique_ptr<Maketext::LexiconStore> Maketext::Lexicon::untie() {
  // While a store is tied, the entries are an overlay on it and go away with it. Without a store
  // they are the lexicon itself, so they stay and the caller gets null.
  if (store_) entries_.clear();
  return std::move(store_);
}

// ---- Classes --------------------------------------------------------------------------------

Maketext::LanguageClass& Maketext::define_class(std::string_view name, std::vector<std::string> isa, Factory make,
                                                ClassGetHandle get_handle) {
  auto& reg = registry();
  // Defining a known name again updates that class: an empty parent list, maker or get_handle
  // leaves the present one in place.
  auto it = reg.classes.find(name);
  if (it == reg.classes.end()) {
    auto cls = std::make_unique<LanguageClass>();
    cls->name = std::string(name);
    it = reg.classes.emplace(cls->name, std::move(cls)).first;
  }
  LanguageClass& cls = *it->second;
  if (!isa.empty() && isa != cls.ISA) {
    cls.ISA = std::move(isa);
    // Chains cached through the old parents would hide the new ones.
    reg.chains.clear();
  }
  if (make) cls.make = std::move(make);
  if (get_handle) cls.get_handle = get_handle;
  return cls;
}

Maketext::LanguageClass* Maketext::find_class(std::string_view name) {
  auto& reg = registry();
  auto it = reg.classes.find(name);
  return it == reg.classes.end() ? nullptr : it->second.get();
}

void Maketext::add_class_loader(ClassLoader loader) { registry().loaders.push_back(std::move(loader)); }

// A name is its own base even when no such class is defined, so a parent that is merely listed
// also matches. The depth limit ends a cycle of parents.
bool Maketext::class_isa(std::string_view name, std::string_view base) {
  struct Walk {
    static bool run(std::string_view n, std::string_view b, int depth) {
      if (n == b) return true;
      if (depth > 64) return false;
      auto* cls = find_class(n);
      if (!cls) return false;
      for (const auto& p : cls->ISA)
        if (run(p, b, depth + 1)) return true;
      return false;
    }
  };
  return Walk::run(name, base, 0);
}

// A class without a maker borrows the nearest one among its ancestors. create passes the requested
// class to it, so the handle still belongs to that class and not to the ancestor.
Maketext::Factory Maketext::class_factory(std::string_view name) {
  auto* cls = find_with(name, [](const LanguageClass& c) { return static_cast<bool>(c.make); });
  return cls ? cls->make : Factory{};
}

Maketext::ClassGetHandle Maketext::class_get_handle(std::string_view name) {
  auto* cls = find_with(name, [](const LanguageClass& c) { return c.get_handle != nullptr; });
  return cls ? cls->get_handle : nullptr;
}

// ---- Method tables --------------------------------------------------------------------------

Maketext::MethodTable::MethodTable(const MethodTable* parent,
                                   std::initializer_list<std::pair<std::string_view, BracketMethod>> methods)
    : parent_(parent) {
  for (const auto& [name, fn] : methods) own_.emplace(std::string(name), fn);
}

// The nearest table wins, so a class can replace a method of its parent. Tables link by plain
// pointer, so a parent table must outlive its children.
Maketext::BracketMethod Maketext::MethodTable::find(std::string_view name) const noexcept {
  for (const MethodTable* t = this; t; t = t->parent_)
    if (auto it = t->own_.find(name); it != t->own_.end()) return it->second;
  return nullptr;
}

// method_of keeps the pointer it found in the piece, so replace a method before phrases that use
// it have run with this table.
void Maketext::MethodTable::add(std::string_view name, BracketMethod method) {
  own_.insert_or_assign(std::string(name), method);
}

const Maketext::MethodTable& Maketext::class_methods() {
  // numf takes a single value: further parameters are dropped, and a group without one, "[numf]",
  // passes a null.
  static const MethodTable table(
      nullptr, {
                   {"sprintf", [](Maketext& h, std::span<const Value> p) { return h.sprintf(p); }},
                   {"quant", [](Maketext& h, std::span<const Value> p) { return h.quant(p); }},
                   {"numerate", [](Maketext& h, std::span<const Value> p) { return h.numerate(p); }},
                   {"numf", [](Maketext& h, std::span<const Value> p) { return h.numf(p.empty() ? Value() : p[0]); }},
               });
  return table;
}

// ---- Construction -----------------------------------------------------------------------------

HandlePtr Maketext::get_handle(std::string_view base_class, const std::vector<std::string>& wanted) {
  std::vector<std::string> tags = wanted;
  // This must be read before the ambient preferences fill the list: alternates are added for tags
  // the caller asked for, not for ambient ones.
  bool load_alternates = !tags.empty() && USING_LANGUAGE_TAGS;
  if (tags.empty()) tags = _ambient_langprefs();

  NameSet tried;
  auto pass = [&](const std::vector<std::string>& list) -> HandlePtr {
    for (const auto& tag : list) {
      if (tag.empty()) continue;
      std::string candidate = std::string(base_class) + "::" + tag;
      // The set is shared by both passes, so the second does not repeat a name the first has
      // rejected.
      if (!tried.insert(candidate).second) continue;
      bool clean = true;
      // The candidate becomes a class name for the loaders, so other characters rule it out. A tag
      // like "en-US" fails here on its hyphen and gets its chance in the second pass as "en_us".
      for (char c : candidate)
        if (!Text::is_word(c) && c != ':') clean = false;
      if (!clean || !_try_use(candidate)) continue;
      return create(candidate);
    }
    return nullptr;
  };

  if (auto h = pass(tags)) return h;
  if (load_alternates) {
    std::vector<std::string> expanded;
    for (const auto& t : tags) {
      auto tag = LangTags::locale2language_tag(t);
      // A text that is not recognised as a locale or language tag is left out of the second pass.
      if (!tag) continue;
      expanded.push_back(*tag);
      for (auto& alt : LangTags::alternate_language_tags(*tag)) expanded.push_back(std::move(alt));
    }
    tags = std::move(expanded);
  }
  tags = _langtag_munging(base_class, std::move(tags));
  return pass(tags);
}

HandlePtr Maketext::create(std::string_view class_name) {
  LanguageClass* cls = find_class(class_name);
  if (!cls) throw std::runtime_error("The language class “" + std::string(class_name) + "” is not defined.");
  Factory make = class_factory(class_name);
  if (!make) throw std::runtime_error("The language class “" + std::string(class_name) + "” cannot make handles.");
  HandlePtr h = make(*cls);
  // The deny list must be in place before init runs, so that a class's init can extend it and
  // phrases compiled there are already checked.
  h->blacklist();
  h->init();
  return h;
}

std::vector<std::string> Maketext::_langtag_munging(std::string_view base_class, std::vector<std::string> tags) {
  if (USING_LANGUAGE_TAGS) {
    // The order is the order of preference: the requested tags with their more general forms, then
    // related languages, then the general fallbacks.
    tags = _add_supers(base_class, std::move(tags));
    for (auto& t : LangTags::panic_languages(tags)) tags.push_back(std::move(t));
    for (auto& t : fallback_languages()) tags.push_back(std::move(t));
    // Brings tags into the form used in class names: "pt-BR" becomes "pt_br", and characters other
    // than lower-case letters, digits and underscores are dropped.
    for (auto& t : tags) {
      std::string n;
      for (char c : t) {
        if (c == '-') c = '_';
        else c = Text::to_lower(c);
        if (Text::is_lower(c) || Text::is_digit(c) || c == '_') n += c;
      }
      t = std::move(n);
    }
  }
  // Added after the clean-up, so these names keep their spelling and capitals.
  for (auto& t : fallback_language_classes()) tags.push_back(std::move(t));
  return tags;
}

std::vector<std::string> Maketext::_add_supers(std::string_view, std::vector<std::string> tags) {
  if (!MATCH_SUPERS) return tags;
  return MATCH_SUPERS_TIGHTLY ? LangTags::implicate_supers(tags) : LangTags::implicate_supers_strictly(tags);
}

std::vector<std::string> Maketext::_ambient_langprefs() { return LangTags::detect_ambient(); }

// The answer for a name is kept, whether yes or no. Classes and loaders must therefore be
// registered before the name is first asked for.
bool Maketext::_try_use(std::string_view class_name) {
  auto& reg = registry();
  if (auto it = reg.tried.find(class_name); it != reg.tried.end()) return it->second;
  auto known = [&] {
    auto* cls = find_class(class_name);
    // A class entry alone is not enough: it needs a lexicon or a parent to be of use as a
    // language.
    return cls && (cls->Lexicon || !cls->ISA.empty());
  };
  bool ok = known();
  if (!ok) {
    int saved = errno;
    // Copy: a loader may add loaders.
    auto loaders = reg.loaders;
    for (const auto& load : loaders) {
      try {
        // A loader that reports success must also have defined a usable class; otherwise the next
        // loader is asked.
        if (load(class_name) && known()) {
          ok = true;
          break;
        }
      } catch (const std::exception&) {
        // A language that fails to load is simply not available.
      }
    }
    errno = saved;
  }
  reg.tried.insert_or_assign(std::string(class_name), ok);
  return ok;
}

std::vector<std::string> Maketext::fallback_languages() { return {"i_default", "en", "en_us"}; }

std::optional<std::string> Maketext::language_tag(std::string_view name) {
  if (name.size() >= 2 && name.substr(name.size() - 2) == "::") name.remove_suffix(2);
  // Takes the last part of the class name: "Some::Class::pt_BR" gives "pt-br", with or without a
  // trailing "::". A name with nothing after its last separator gives nullopt.
  std::size_t start = name.find_last_of("':");
  std::string_view last = start == std::string_view::npos ? name : name.substr(start + 1);
  if (last.empty()) return std::nullopt;
  std::string tag(last);
  for (char& c : tag) {
    if (Text::is_upper(c)) c = Text::to_lower(c);
    else if (c == '_') c = '-';
  }
  return tag;
}

std::string Maketext::encoding() const {
  // An encoding set to the empty text counts as not set.
  return encoding_ && !encoding_->empty() ? *encoding_ : std::string(DEFAULT_ENCODING);
}

// ---- Lexicon chain ----------------------------------------------------------------------------

namespace {
// The chain is the class's own lexicon followed by the chains of its parents, depth first, which
// is the order in which maketext searches.
const Maketext::Chain& lex_refs(std::string_view name, NameSet& visited, int depth) {
  auto& chains = registry().chains;
  if (auto it = chains.find(name); it != chains.end()) return it->second;
  Maketext::Chain chain;
  if (auto* cls = Maketext::find_class(name); cls && depth < 64) {
    if (cls->Lexicon) chain.push_back({cls->Lexicon, cls->Onesided.value_or(false)});
    for (const auto& parent : cls->ISA) {
      // A parent reached by two paths is followed once within a walk, which also stops cycles. The
      // mark is set before descending, so a class further down cannot lead back into it.
      if (!visited.insert(parent).second) continue;
      const auto& sub = lex_refs(parent, visited, depth + 1);
      chain.insert(chain.end(), sub.begin(), sub.end());
    }
  }
  // The chain is built in a local variable because the recursion inserts into the same map. A
  // class that is not defined gets an empty chain, which is kept like the others.
  return chains.insert_or_assign(std::string(name), std::move(chain)).first->second;
}
}  // namespace

const Maketext::Chain& Maketext::_lex_refs(std::string_view class_name) {
  NameSet visited;
  return lex_refs(class_name, visited, 0);
}

// The chains hold copies of the Lexicon and Onesided members, and define_class drops them just for
// changed parents. Call this after giving a class another lexicon once its chain may have been
// built.
void Maketext::clear_isa_scan() { registry().chains.clear(); }

// ---- Allow and deny lists ---------------------------------------------------------------------

const std::vector<std::string>& Maketext::default_blacklist() {
  static const std::vector<std::string> names = {"blacklist",  "whitelist", "fail_with", "failure_handler_auto",
                                                 "get_handle", "new",       "init",      "maketext",
                                                 "makevar",    "makethis",  "text",      "lextext"};
  return names;
}

void Maketext::whitelist(const std::vector<std::string>& names) {
  // An empty call does not create the list: without a list every method that is not denied is
  // allowed, while an empty list would forbid them all.
  if (!names.empty()) {
    if (!whitelist_) whitelist_.emplace();
    whitelist_->insert(names.begin(), names.end());
  }
  // Methods are checked when a phrase is compiled, so phrases compiled under the old lists must be
  // compiled again.
  _external_lex_cache.clear();
}

void Maketext::blacklist(const std::vector<std::string>& names) {
  // The first call, with or without names, puts in the standard entries; later calls add to them.
  if (!blacklist_) {
    blacklist_.emplace(default_blacklist().begin(), default_blacklist().end());
    for (auto n : INTERNAL_METHODS) blacklist_->emplace(n);
  }
  blacklist_->insert(names.begin(), names.end());
  _external_lex_cache.clear();
}

// The deny list is asked before the allow list, so a name on both is refused.
bool Maketext::method_allowed(std::string_view name) const {
  if (!is_method_name(name)) return false;
  if (blacklist_ && blacklist_->find(name) != blacklist_->end()) return false;
  if (whitelist_ && whitelist_->find(name) == whitelist_->end()) return false;
  return true;
}

// ---- Failure hooks ------------------------------------------------------------------------------

const Maketext::FailHook& Maketext::fail_with(FailHook hook) {
  // An empty hook is a question, not a change: the caller gets the present hook back, and passing
  // one does not remove it.
  if (!std::holds_alternative<std::monostate>(hook)) fail_ = std::move(hook);
  return fail_;
}

std::string Maketext::failure_handler_auto(std::string_view phrase, std::span<const Value> args) {
  // The local pointer keeps the compiled form alive while it runs, whatever a bracket method does
  // to the table in the meantime.
  CompiledPtr compiled;
  if (auto it = failure_lex.find(phrase); it != failure_lex.end()) {
    compiled = it->second;
  } else {
    compiled = _compile(phrase);
    failure_lex.emplace(std::string(phrase), compiled);
  }
  return run_or_die(*compiled, phrase, args);
}

// ---- Compiler --------------------------------------------------------------------------------

void Maketext::_die_pointing(std::string_view class_name, std::string_view phrase, std::string_view message,
                             std::size_t end, std::size_t offset) {
  // end is one past the offending character, so with offset 0 this is its zero-based column. In
  // "abcd]" the bracket gives end 5 and column 4, and the pointer gets four spaces in front of it.
  long long pos = static_cast<long long>(end) - static_cast<long long>(offset) - 1;
  std::string pointer;
  std::string_view before = phrase.substr(0, std::min(end, phrase.size()));
  if (pos < 1) {
    pointer = "^ (at the start)";
  } else if (pos > 2 && before.find('\t') == std::string_view::npos) {
    pointer = std::string(static_cast<std::size_t>(pos), ' ') + "^ here";
  } else {
    // With a tab in the text, or near the start, the column is not counted out. The white space
    // before the position is copied instead, and the wording says "near".
    for (char c : phrase.substr(0, std::min<std::size_t>(static_cast<std::size_t>(pos), phrase.size())))
      if (c == '\t' || c == ' ') pointer += c;
    pointer += "^ near here";
  }
  std::string report = std::string(message) + ", in the phrase:\n" + std::string(phrase);
  std::size_t nl = phrase.find('\n');
  if (nl == std::string_view::npos) report += "\n" + pointer;
  else if (nl == phrase.size() - 1) report += pointer;
  throw std::runtime_error("Error in bracket notation: " + report + "\n(language class " + std::string(class_name) +
                           ")");
}

namespace {

// "~," inside a group keeps its comma out of the split: the positions of such commas in the
// group's text.
using EscapedCommas = std::vector<std::size_t>;

// A group's text split at every unescaped comma, trailing empty fields kept.
std::vector<std::string> split_group_fields(const std::string& content, const EscapedCommas& escapes) {
  // For "[join,a~,b]" the content is "join,a,b" with an escape at position 6, which gives the
  // fields "join" and "a,b". The list starts with one field, so fields[0] exists even for an empty
  // content.
  std::vector<std::string> fields(1);
  // The positions were recorded in rising order, so one index moving forward is enough.
  std::size_t e = 0;
  for (std::size_t k = 0; k < content.size(); ++k) {
    bool escaped = e < escapes.size() && escapes[e] == k;
    if (escaped) ++e;
    if (content[k] == ',' && !escaped) fields.emplace_back();
    else fields.back() += content[k];
  }
  return fields;
}

// Takes the field from the caller's list (by reference: GCC 12 at -O3 reports a moved-from
// by-value string as maybe uninitialised once this is inlined).
Maketext::Param group_param(std::string& field) {
  Maketext::Param p;
  if (field == ALL_ARGS) p.kind = Maketext::Param::Kind::AllArgs;
  else if (argument_reference(field, &p.index)) p.kind = Maketext::Param::Kind::Arg;
  // Moved last, because both tests above still read the field.
  p.text = std::move(field);
  return p;
}

// One walk over a phrase: the text read since the last bracket (`pending`), and the literal and
// group pieces made from what came before it.
class BracketCompiler {
 public:
  BracketCompiler(const Maketext& handle, std::string_view phrase) : handle_(handle), phrase_(phrase) {}

  std::shared_ptr<Maketext::Compiled> compile() {
    auto out = std::make_shared<Maketext::Compiled>();
    out->source = std::string(phrase_);
    // A phrase without "~", "[" or "]" is its own result, so most of the work is skipped and no
    // pieces are made.
    if (phrase_.find_first_of(SPECIAL) == std::string_view::npos) {
      out->text = std::string(phrase_);
      return out;
    }
    // "Hi [_1]!" becomes three pieces: the literal "Hi ", a group with one argument reference, and
    // the literal "!".
    while (pos_ < phrase_.size()) {
      switch (phrase_[pos_]) {
        case '[':
          open_group();
          break;
        case ']':
          close_group();
          break;
        case '~':
          read_escape();
          break;
        default:
          read_plain();
      }
    }
    if (in_group_) die("Unterminated bracket group", phrase_.size());
    flush_pending();
    out->calls_methods = calls_methods_;
    // Blank groups are not counted, so "a[ ]b" ends up as the plain literal "ab".
    if (groups_ == 0) {
      out->text = std::move(pile_);
    } else {
      out->literal = false;
      out->pieces = std::move(pieces_);
    }
    return out;
  }

 private:
  [[noreturn]] void die(std::string_view message, std::size_t end, std::size_t offset = 0) const {
    Maketext::_die_pointing(handle_.class_name(), phrase_, message, end, offset);
  }

  // The text before a bracket (or the end) becomes a literal piece, joined to a literal before it.
  void flush_pending() {
    if (pending_.empty()) return;
    std::string s = std::move(pending_);
    // A moved-from string has no guaranteed content, so it is cleared before text is added again.
    pending_.clear();
    pile_ += s;
    // Two literals meet when a blank group stood between them. The text was added to the pile
    // first, because the other branch moves it away.
    if (!pieces_.empty() && !pieces_.back().group) pieces_.back().text += s;
    else pieces_.push_back(Maketext::Piece{false, std::move(s), {}, {}});
  }

  void open_group() {
    const std::size_t end = pos_ + 1;
    // Groups do not nest: a literal bracket inside a group has to be written "~[".
    if (in_group_) die("Unexpected [ in bracket group", end);
    in_group_ = true;
    flush_pending();
    pos_ = end;
  }

  void close_group() {
    const std::size_t end = pos_ + 1;
    if (!in_group_) die("Unbalanced ']'", end);
    in_group_ = false;
    // The pending text is now the group's content. Taking it and its comma positions here keeps
    // both out of the literal and the group that follow.
    std::string content = std::move(pending_);
    pending_.clear();
    EscapedCommas escapes = std::move(escaped_commas_);
    escaped_commas_.clear();
    pos_ = end;
    if (content.empty() || is_blank_group(content)) return;
    pieces_.push_back(group_piece(split_group_fields(content, escapes), content.size(), end));
    ++groups_;
  }

  // The group's method (none for a group of argument references, which is concatenated) and its
  // parameters; "*" and "#" are the short names of quant and numf.
  Maketext::Piece group_piece(std::vector<std::string> fields, std::size_t content_size, std::size_t end) {
    Maketext::Piece g;
    g.group = true;
    std::string method = std::move(fields[0]);
    std::int64_t index = 0;
    std::size_t first_param = 1;
    // In "[_1,_2]" the first field is itself a parameter, so it is put back into the list and the
    // loop starts at 0. An empty first field names no method either: "[,_1,/,_2]" with 3 and 4
    // gives "3/4".
    if (method == ALL_ARGS || argument_reference(method, &index)) {
      first_param = 0;
      fields[0] = method;
      method.clear();
    } else if (method == "*") {
      method = "quant";
    } else if (method == "#") {
      method = "numf";
    }
    // The short names are replaced before this check, so the lists must name quant and numf, not
    // "*" and "#". The offset moves the error pointer back from the closing bracket towards the
    // start of the group.
    if (!method.empty() && !handle_.method_allowed(method))
      die("Forbidden or malformed bracket method: " + method, end, 2 + content_size);
    for (std::size_t k = first_param; k < fields.size(); ++k) g.params.push_back(group_param(fields[k]));
    if (!method.empty()) calls_methods_ = true;
    g.method = std::move(method);
    return g;
  }

  // "~[", "~]" and "~~" stand for the character; "~," inside a group is a comma that does not
  // split; any other "~" is itself.
  void read_escape() {
    // A "~" at the very end has nothing to escape and stands for itself.
    if (pos_ + 1 >= phrase_.size()) {
      pending_ += '~';
      pos_ += 1;
      return;
    }
    char d = phrase_[pos_ + 1];
    if (d == '[' || d == ']' || d == '~') {
      pending_ += d;
    } else if (d == ',' && in_group_) {
      // Recorded before the comma is added, so the size is the position the comma is about to
      // take.
      escaped_commas_.push_back(pending_.size());
      pending_ += ',';
    } else {
      // Both characters are kept, so "~x" stays "~x", and outside a group "~," stays "~,".
      pending_ += '~';
      pending_ += d;
    }
    pos_ += 2;
  }

  // Text up to the next special character.
  void read_plain() {
    // The caller has seen that the current character is not special, so at least one character is
    // taken and the walk moves on.
    std::size_t stop = phrase_.find_first_of(SPECIAL, pos_);
    if (stop == std::string_view::npos) stop = phrase_.size();
    pending_.append(phrase_.substr(pos_, stop - pos_));
    pos_ = stop;
  }

  // The handle and the phrase are borrowed, so the compiler must not outlive the call that created
  // it.
  const Maketext& handle_;
  std::string_view phrase_;
  std::size_t pos_ = 0;
  std::string pending_;
  EscapedCommas escaped_commas_;  // positions in `pending_` of "~," inside a group
  std::string pile_;              // all literal text, the whole result when there is no group
  bool in_group_ = false;
  int groups_ = 0;
  bool calls_methods_ = false;
  std::vector<Maketext::Piece> pieces_;
};

}  // namespace

std::shared_ptr<Maketext::Compiled> Maketext::compile_bracket(std::string_view phrase) const {
  return BracketCompiler(*this, phrase).compile();
}

Maketext::CompiledPtr Maketext::_compile(std::string_view phrase) { return compile_bracket(phrase); }

// ---- Running ---------------------------------------------------------------------------------

namespace {

// Element N of (handle, arguments...) of one run; the handle stands as its class name.
class RunElements {
 public:
  RunElements(std::span<const Value> args, const std::string& handle_name)
      : args_(args), handle_name_(handle_name), total_(static_cast<std::int64_t>(args.size()) + 1) {}

  std::span<const Value> args() const noexcept { return args_; }

  // Null for an element that does not exist; `holder` keeps the handle's name.
  const Value* at(std::int64_t n, Value& holder) const {
    if (n == Maketext::Param::NONE) return nullptr;
    // Negative numbers count from the end. With two arguments there are three elements, so "_-1"
    // is element 2, the last argument, and "_-3" is element 0, the handle's name.
    if (n < 0) n += total_;
    if (n < 0 || n >= total_) return nullptr;
    if (n == 0) {
      // The caller owns the holder, which must live as long as the returned pointer is used.
      holder = handle_name_;
      return &holder;
    }
    return &args_[static_cast<std::size_t>(n - 1)];
  }

 private:
  std::span<const Value> args_;
  const std::string& handle_name_;
  std::int64_t total_;
};

// A group without a method is the texts of its parameters, one after the other.
void append_concatenation(std::string& out, const Maketext::Piece& piece, const RunElements& elements) {
  using Kind = Maketext::Param::Kind;
  for (const Maketext::Param& p : piece.params) {
    Value holder;
    switch (p.kind) {
      case Kind::Text:
        out += p.text;
        break;
      case Kind::AllArgs:
        for (const Value& a : elements.args()) append_text(out, a);
        break;
      case Kind::Arg:
        // A reference to an argument that was not passed adds nothing to the text.
        if (const Value* v = elements.at(p.index, holder)) append_text(out, *v);
        break;
    }
  }
}

// The group's method in the handle's table, looked up once for each table.
Maketext::BracketMethod method_of(const Maketext::Piece& piece, const Maketext::MethodTable& table) {
  // Handles of different classes can share a compiled phrase through a lexicon, so the remembered
  // method counts only for the table it came from.
  if (piece.found_in == &table && piece.found) return piece.found;
  Maketext::BracketMethod fn = table.find(piece.method);
  if (!fn) throw std::runtime_error("The bracket method “" + piece.method + "” does not exist.");
  piece.found_in = &table;
  piece.found = fn;
  return fn;
}

// The group's kept parameter values, while one run uses them; released when it ends.
struct ScratchClaim {
  // Set only by the run that made the claim, so a run that found the values busy does not release
  // them for another.
  const Maketext::Piece* piece = nullptr;
  ~ScratchClaim() {
    if (piece) piece->scratch_busy = false;
  }
};

// "_*" stands for a varying number of values, which does not fit the one-slot-per-parameter layout
// of the kept values.
bool takes_all_args(const Maketext::Piece& piece) {
  for (const Maketext::Param& p : piece.params)
    if (p.kind == Maketext::Param::Kind::AllArgs) return true;
  return false;
}

// The same value in every respect: the JSON equality holds 1 and 1.0, 0 and -0.0, and an
// integer past a double's precision equal to that double, which a method may show apart.
bool identical(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::value_t::number_float:
      // Comparing bits tells 0 from -0.0 and lets a NaN equal itself, which == would not.
      return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    case Value::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!identical(a[i], b[i])) return false;
      return true;
    }
    case Value::value_t::object: {
      if (a.size() != b.size()) return false;
      // Both objects are walked in step, keys included. A false "different" costs no more than a
      // fresh copy.
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x.key() != y.key() || !identical(x.value(), y.value())) return false;
      return true;
    }
    default:
      return a == b;
  }
}

// The parameters in the group's kept values: the literal ones made once, the argument slots
// brought up to this run's arguments. Sets the bits of the literal parameters in `own_text`.
std::span<const Value> kept_params(const Maketext::Piece& piece, const RunElements& elements, std::uint64_t& own_text) {
  using Kind = Maketext::Param::Kind;
  // On the piece's first run the slots are made: literals with their text, argument slots empty.
  if (piece.scratch.size() != piece.params.size()) {
    piece.scratch.clear();
    for (const Maketext::Param& p : piece.params)
      piece.scratch.push_back(p.kind == Kind::Text ? Value(p.text) : Value());
  }
  for (std::size_t i = 0; i < piece.params.size(); ++i) {
    const Maketext::Param& p = piece.params[i];
    if (p.kind == Kind::Text) {
      // The mask has 64 bits, and a shift by 64 or more is undefined, so literals past the 64th
      // parameter are not marked.
      if (i < 64) own_text |= std::uint64_t{1} << i;
    } else {
      Value holder;
      const Value* v = elements.at(p.index, holder);
      // The same argument as last time (a phrase shown again) needs no new copy.
      if (!v) piece.scratch[i] = Value();
      else if (!identical(piece.scratch[i], *v)) piece.scratch[i] = *v;
    }
  }
  // The result points into the piece, so it is valid only while the caller holds the claim on the
  // kept values.
  return piece.scratch;
}

// The parameters made afresh in `values` ("_*" stands for all the arguments). Sets the bits
// of the literal parameters in `own_text`.
std::span<const Value> fresh_params(const Maketext::Piece& piece, const RunElements& elements,
                                    std::vector<Value>& values, std::uint64_t& own_text) {
  using Kind = Maketext::Param::Kind;
  // The vector is shared by the groups of one run, so what an earlier group left must go first.
  values.clear();
  for (const Maketext::Param& p : piece.params) {
    Value holder;
    switch (p.kind) {
      case Kind::Text:
        values.emplace_back(p.text);
        break;
      case Kind::AllArgs:
        values.insert(values.end(), elements.args().begin(), elements.args().end());
        break;
      case Kind::Arg: {
        const Value* v = elements.at(p.index, holder);
        values.push_back(v ? *v : Value());
        break;
      }
    }
    // The bit follows the position in the values, which "_*" shifts: in "[join,_*,end]" with three
    // arguments the literal is the fourth value and sets bit 3.
    if (p.kind == Kind::Text && values.size() <= 64) own_text |= std::uint64_t{1} << (values.size() - 1);
  }
  return values;
}

}  // namespace

std::string Maketext::run_pieces(const Compiled& c, std::span<const Value> args) {
  std::string out;
  // A guess that avoids most regrowth; a longer result still fits by growing.
  out.reserve(c.source.size() + 32 * args.size());
  const RunElements elements(args, class_name());
  std::vector<Value> values;
  values.reserve(8);
  CallContext call{args, 0};
  for (const Piece& piece : c.pieces) {
    if (!piece.group) {
      out += piece.text;
      continue;
    }
    if (piece.method.empty()) {
      append_concatenation(out, piece, elements);
      continue;
    }
    BracketMethod fn = method_of(piece, bracket_methods());
    call.own_text = 0;
    std::span<const Value> params;
    ScratchClaim scratch;
    // A method may format text itself and reach this same piece again while its values are in use.
    // The inner run then makes values of its own instead of overwriting those the outer method is
    // reading.
    if (!takes_all_args(piece) && !piece.scratch_busy) {
      piece.scratch_busy = true;
      scratch.piece = &piece;
      params = kept_params(piece, elements, call.own_text);
    } else {
      params = fresh_params(piece, elements, values, call.own_text);
    }
    // Methods can run phrases of their own, so the outer call's context is kept and put back
    // afterwards. The destructor does this also when the method throws.
    const CallContext* outer = call_;
    call_ = &call;
    struct Restore {
      const CallContext*& slot;
      const CallContext* value;
      ~Restore() { slot = value; }
    } restore{call_, outer};
    out += fn(*this, params);
  }
  return out;
}

namespace {
// "_N" and "_*" inside an argument would read as argument references to methods that expand
// embedded references; while the phrase runs they are written "-!-N-!-" and restored after.
bool ref_tail(std::string_view s, std::size_t i, std::size_t* end) {
  // Matches what may follow the underscore: "*", or digits with an optional minus sign. A lone "-"
  // is no match, and end is set only on success.
  if (i < s.size() && s[i] == '*') {
    *end = i + 1;
    return true;
  }
  std::size_t k = i;
  if (k < s.size() && s[k] == '-') ++k;
  std::size_t d = k;
  while (k < s.size() && Text::is_digit(s[k])) ++k;
  if (k == d) return false;
  *end = k;
  return true;
}
std::string escape_refs(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 6);
  std::size_t done = 0;
  // "file_2" becomes "file-!-2-!-", while an underscore without a number or "*" after it stays.
  // After a match the search resumes behind the reference.
  for (std::size_t i = s.find('_'); i != std::string_view::npos; i = s.find('_', i + 1)) {
    std::size_t end;
    if (!ref_tail(s, i + 1, &end)) continue;
    out.append(s.substr(done, i - done));
    out += "-!-";
    out.append(s.substr(i + 1, end - i - 1));
    out += "-!-";
    done = end;
    i = end - 1;
  }
  out.append(s.substr(done));
  return out;
}
std::string restore_refs(std::string_view s) {
  constexpr std::string_view MARK = "-!-";
  std::string out;
  out.reserve(s.size());
  std::size_t done = 0;
  for (std::size_t i = s.find(MARK); i != std::string_view::npos; i = s.find(MARK, i + 1)) {
    std::size_t end;
    // A marker that opens no complete "-!-N-!-" is left as text. The search then moves on by a
    // single character, so a marker that starts inside the rejected stretch is still found.
    if (i < done || !ref_tail(s, i + 3, &end) || s.compare(end, 3, MARK) != 0) continue;
    out.append(s.substr(done, i - done));
    out += '_';
    out.append(s.substr(i + 3, end - i - 3));
    done = end + 3;
    i = done - 1;
  }
  out.append(s.substr(done));
  return out;
}

// A list or map argument reaches the methods as its text too (its JSON form, keys included):
// the texts inside it are escaped as well, at any depth.
bool holds_marker(const Value& v) {
  if (v.is_string()) return v.get_ref<const std::string&>().find(Maketext::MARKER) != std::string::npos;
  if (v.is_array()) {
    for (const Value& e : v)
      if (holds_marker(e)) return true;
  } else if (v.is_object()) {
    // Keys are searched as well as values, because both appear in the text form of a map.
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it.key().find(Maketext::MARKER) != std::string::npos || holds_marker(it.value())) return true;
  }
  return false;
}
Value escape_value(const Value& v) {
  if (v.is_string()) return escape_refs(v.get_ref<const std::string&>());
  if (v.is_array()) {
    Value out = Value::array();
    for (const Value& e : v) out.push_back(escape_value(e));
    return out;
  }
  if (v.is_object()) {
    Value out = Value::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[escape_refs(it.key())] = escape_value(it.value());
    return out;
  }
  return v;
}
}  // namespace

std::string Maketext::run(const Compiled& c, std::span<const Value> args) {
  if (c.literal) return c.text;
  // Checked before anything is copied, so arguments without a marker go straight to run_pieces.
  if (c.protect_marker_args) {
    bool marked = false;
    for (const Value& a : args)
      if (holds_marker(a)) marked = true;
    if (marked) {
      // The arguments belong to the caller and are read-only, so the escaping is done on a copy.
      std::vector<Value> escaped(args.begin(), args.end());
      for (Value& a : escaped)
        if (holds_marker(a)) a = escape_value(a);
      return restore_refs(run_pieces(c, escaped));
    }
  }
  return run_pieces(c, args);
}

std::string Maketext::run_or_die(const Compiled& c, std::string_view phrase, std::span<const Value> args) {
  if (c.literal) return c.text;
  // Bracket methods may change errno; the caller gets its own value back on both ways out.
  int saved = errno;
  try {
    std::string out = run(c, args);
    errno = saved;
    return out;
  } catch (const std::exception& e) {
    errno = saved;
    throw std::runtime_error("Error formatting the phrase “" + std::string(phrase) + "”: " + error_text(e));
  }
}

// ---- maketext --------------------------------------------------------------------------------

std::string Maketext::maketext(std::string_view phrase, const std::vector<Value>& args) {
  return maketext(phrase, std::span<const Value>(args));
}

std::string Maketext::maketext(std::string_view phrase, std::span<const Value> args) {
  // The hot path: a phrase compiled earlier. Its form is held only for as long as a bracket
  // method could drop the cache (whitelist() from inside a method).
  if (auto it = _external_lex_cache.phrases.find(phrase); it != _external_lex_cache.phrases.end()) {
    const Compiled& c = *it->second;
    // A literal needs no arguments and cannot fail, so it is returned without the error handling.
    if (c.literal) return c.text;
    // Without method calls nothing can drop the cache during the run, so the borrowed reference is
    // enough and the shared pointer need not be copied.
    if (!c.calls_methods) return run_or_die(c, phrase, args);
    CompiledPtr keep = it->second;
    return run_or_die(*keep, phrase, args);
  }
  CompiledPtr value;
  {
    auto store = [&](const ChainEntry& entry, CompiledPtr c) {
      // The compiled form goes into the handle's own cache or replaces the text in the lexicon,
      // where other handles using that lexicon find it too.
      if (use_external_lex_cache) _external_lex_cache.phrases.insert_or_assign(std::string(phrase), c);
      else entry.lexicon->set(std::string(phrase), c);
      return c;
    };
    // A phrase that starts with the marker is a key, not text to show, so it needs a real entry
    // and is not compiled from itself below.
    const bool keyish = !phrase.empty() && phrase[0] == MARKER;
    for (const ChainEntry& entry : _lex_refs()) {
      if (auto found = entry.lexicon->get(phrase)) {
        if (auto* t = std::get_if<std::string>(&*found)) {
          // In a one-sided lexicon an empty entry means that the phrase is its own translation.
          // Elsewhere an empty entry is an empty translation.
          std::string_view source = t->empty() && entry.onesided ? phrase : std::string_view(*t);
          value = store(entry, _compile(source));
        } else {
          value = std::get<CompiledPtr>(*found);
        }
        break;
      }
      if (!keyish) {
        // The handle's AUTO setting, if present, overrides that of the lexicons. The test is made
        // lexicon by lexicon, so a child that allows it answers before its parents are searched.
        bool auto_ =
            use_external_lex_cache && _external_lex_cache.AUTO ? *_external_lex_cache.AUTO : entry.lexicon->AUTO();
        if (auto_) {
          value = store(entry, _compile(phrase));
          break;
        }
      }
    }
  }
  if (!value) {
    if (auto it = _external_lex_cache.phrases.find(phrase); it != _external_lex_cache.phrases.end())
      _external_lex_cache.phrases.erase(it);
    if (auto* fn = std::get_if<FailFunction>(&fail_)) return (*fn)(*this, phrase, args);
    // A named hook is called as a bracket method with the phrase in front of the arguments.
    // "failure_handler_auto" is taken first, as it is called directly and not looked up in the
    // method table.
    if (auto* name = std::get_if<std::string>(&fail_)) {
      if (*name == "failure_handler_auto") return failure_handler_auto(phrase, args);
      BracketMethod m = bracket_methods().find(*name);
      if (!m) throw std::runtime_error("The failure method “" + *name + "” does not exist.");
      std::vector<Value> params;
      params.reserve(args.size() + 1);
      params.emplace_back(std::string(phrase));
      params.insert(params.end(), args.begin(), args.end());
      return m(*this, params);
    }
    throw std::runtime_error("No lexicon has the phrase “" + std::string(phrase) + "”.");
  }
  return run_or_die(*value, phrase, args);
}

// ---- Base bracket methods ------------------------------------------------------------------------

std::string Maketext::sprintf(std::span<const Value> params) {
  // The first parameter is the format and the rest are its values; an empty list gives an empty
  // text.
  if (params.empty()) return {};
  return Quorix::Sprintf::sprintf(text(params[0]), params.subspan(1));
}

std::string Maketext::quant(std::span<const Value> params) {
  if (params.empty()) return {};
  const Value& num = params[0];
  if (params.size() == 1) return text(num);
  // The parameters are number, singular, plural and an optional text for zero.
  // "[quant,_1,file,files,no files]" gives "no files" for 0, "1 file" for 1 and "1,200 files" for
  // 1200.
  if (params.size() > 3 && Quorix::Sprintf::to_number(num) == 0) return text(params[3]);
  return numf(num) + " " + numerate(params);
}

std::string Maketext::numerate(std::span<const Value> params) {
  if (params.size() < 2) return {};
  bool one = Quorix::Sprintf::to_number(params[0]) == 1;
  // With no plural given an "s" is added: "file" becomes "files" for 0, 2 or -1, since only
  // exactly 1 is singular. Without a singular form the result is empty.
  if (params.size() == 2) return one ? text(params[1]) : text(params[1]) + "s";
  return text(one ? params[1] : params[2]);
}

std::string Maketext::numf(const Value& number) {
  std::string s;
  long long n = 0;
  // Whole numbers below ten billion in size are printed digit by digit, without going through a
  // double.
  if (Quorix::Sprintf::to_integer(number, &n) && n < 10000000000LL && n > -10000000000LL) {
    s = std::to_string(n);
  } else {
    double d = Quorix::Sprintf::to_number(number);
    // The range is tested first because converting a double that long long cannot hold is
    // undefined. A NaN fails these comparisons and goes on to the general format.
    if (d < 1e10 && d > -1e10 && d == static_cast<double>(static_cast<long long>(d))) {
      s = std::to_string(static_cast<long long>(d));
    } else {
      Value v(d);
      // "%G" keeps six significant digits, so 12345.678 becomes "12345.7" and, after grouping,
      // "12,345.7".
      s = Quorix::Sprintf::sprintf("%G", std::span<const Value>(&v, 1));
    }
  }
  // Group the leading digits in threes.
  std::size_t start = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  std::size_t end = start;
  while (end < s.size() && Text::is_digit(s[end])) ++end;
  std::string grouped = s.substr(0, start);
  for (std::size_t i = start; i < end; ++i) {
    grouped += s[i];
    // A comma follows a digit when a multiple of three digits is left: in 1234567 that is after
    // the 1, with six left, and after the 4, with three left. Decimals and an exponent lie past
    // end and are not grouped.
    std::size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) grouped += ',';
  }
  grouped += s.substr(end);
  // Both characters are swapped in a single pass, since two separate replacements would undo each
  // other: "1,234.5" becomes "1.234,5".
  if (numf_comma)
    for (char& c : grouped) c = c == '.' ? ',' : c == ',' ? '.' : c;
  return grouped;
}

}  // namespace Quorix::CPAN::Locale
