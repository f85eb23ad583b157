// Quorix::CPAN::Locale::Maketext: the bracket-notation message formatter, base class of every
// locale handle.
//
// A phrase such as "You have [quant,_1,file,files] in “[_2]”." is looked up in the lexicons of
// the handle's language class, compiled once into data (literal pieces and method groups) and
// run with the caller's arguments:
//
//   auto lh = Maketext::get_handle("Quorix::Locale", {"de", "en"});   // nullptr when no class fits
//   std::string s = lh->maketext("You have [quant,_1,file,files].", {3});
//
// Bracket notation: "[" opens a group, "]" closes it, "," separates its fields; "~[", "~]", "~~"
// and (inside a group) "~," are escapes. A group's first field is a method name or an argument
// reference ("_1" the first argument, "_-1" the last, "_*" all of them, "_0" the handle); the
// other fields are its parameters. "[*,...]" is quant and "[#,...]" numf. Nothing in a phrase
// or an argument is ever run as code: a group calls a bracket method looked up by name in the
// handle's method table, and only when its name passes the deny list and the allow list.
//
// Language classes are run-time records (LanguageClass) in one process-wide registry: a class
// has a name ("Quorix::Locale::de"), parent classes, an optional lexicon, its encoding and the
// factory of its handles. define_class registers one; add_class_loader lets a module define
// classes on demand when get_handle asks for a name that is not known yet.
//
// Errors: a syntax error in a phrase, a missing phrase without a failure hook and a bracket
// method that fails while a phrase runs all throw std::runtime_error with a text naming the
// phrase (a syntax error also carries a line pointing at the fault). get_handle never throws for
// an unknown tag; it returns nullptr when no class fits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::CPAN::Locale {

class Maketext;
using HandlePtr = std::shared_ptr<Maketext>;

// Hashing that lets phrase-keyed maps be searched with a string_view (no copy per lookup).
// Long phrases are hashed by their length and three 16-byte windows (start, middle, end):
// phrases that share all of these only cost an extra comparison.
struct PhraseHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    if (s.size() <= 48) return std::hash<std::string_view>{}(s);
    const std::size_t n = s.size();
    char sample[48];
    std::char_traits<char>::copy(sample, s.data(), 16);
    std::char_traits<char>::copy(sample + 16, s.data() + n / 2 - 8, 16);
    std::char_traits<char>::copy(sample + 32, s.data() + n - 16, 16);
    return std::hash<std::string_view>{}(std::string_view(sample, 48)) ^ (n * 0x9E3779B97F4A7C15ull);
  }
};
template <class T>
using PhraseMap = std::unordered_map<std::string, T, PhraseHash, std::equal_to<>>;
using NameSet = std::unordered_set<std::string, PhraseHash, std::equal_to<>>;

class Maketext : public std::enable_shared_from_this<Maketext> {
 public:
  static constexpr std::string_view VERSION = "1.1389";
  static constexpr std::string_view CLASS = "Quorix::CPAN::Locale::Maketext";
  // Phrases that begin with this are lexicon keys, never taken as their own text by _AUTO.
  static constexpr char MARKER = '_';
  // The encoding a handle reports when none was set.
  static constexpr std::string_view DEFAULT_ENCODING = "ISO-8859-1";

  class Utils;  // the bracket-method handle base (Quorix/CPAN/Locale/Maketext/Utils.hpp)

  // ---- Compiled phrases -------------------------------------------------------------------

  // One field of a group: a literal text, argument N of (handle, arguments...), or all
  // arguments. An index that cannot exist in any call (beyond 64 bits) is kept as NONE.
  struct Param {
    enum class Kind : std::uint8_t { Text, Arg, AllArgs };
    static constexpr std::int64_t NONE = INT64_MIN;
    Kind kind = Kind::Text;
    std::int64_t index = 0;
    std::string text;
  };
  // A piece of a compiled phrase: a literal (no method, no params, text set) or a group
  // (method empty = concatenate the parameter values).
  struct Piece {
    bool group = false;
    std::string text;  // the literal
    std::string method;
    std::vector<Param> params;
    // The method found for `method` in a handle's table, kept for the next run with that table.
    mutable const void* found_in = nullptr;
    mutable std::string (*found)(Maketext&, std::span<const Value>) = nullptr;
    // The parameter values of a group without "_*", kept between runs: the literal ones are
    // made once, the argument slots hold the last run's arguments and are replaced when they
    // differ in type or value (1 and 1.0 are two values). A run that starts while one is in
    // progress (a method formatting the same phrase) makes its own.
    mutable std::vector<Value> scratch;
    mutable bool scratch_busy = false;
  };
  // A compiled form: a literal (the final text) or a list of pieces. `source` keeps the text
  // it was compiled from. `protect_marker_args` is set by Utils::_compile: arguments holding the
  // marker are escaped while the phrase runs (see Utils.hpp).
  struct Compiled {
    bool literal = true;
    std::string text;
    std::vector<Piece> pieces;
    std::string source;
    bool protect_marker_args = false;
    bool calls_methods = false;  // some group calls a bracket method
  };
  using CompiledPtr = std::shared_ptr<const Compiled>;

  // ---- Lexicons ---------------------------------------------------------------------------

  // A value stored under a phrase: its text (not compiled yet) or its compiled form.
  using LexEntry = std::variant<std::string, CompiledPtr>;

  // A read-only store a lexicon can be bound to (a constant-database file, Quorix::Locale::Utils).
  class LexiconStore {
   public:
    virtual ~LexiconStore() = default;
    virtual std::optional<std::string> fetch(std::string_view key) const = 0;
    virtual bool exists(std::string_view key) const { return fetch(key).has_value(); }
  };

  // A phrase table. Unbound, it is an in-memory map. Bound to a store (tie), lookups read the
  // store; compiled forms stored into a bound lexicon are kept beside it in memory (the store
  // itself is never written) and are dropped with the binding (untie).
  class Lexicon {
   public:
    Lexicon() = default;
    explicit Lexicon(std::initializer_list<std::pair<const std::string, std::string>> entries);
    std::optional<LexEntry> get(std::string_view key) const;
    bool exists(std::string_view key) const;
    void set(std::string key, LexEntry value);
    void erase(std::string_view key);
    // Truth of the _AUTO entry: a missing phrase is its own text.
    bool AUTO() const;
    void tie(std::unique_ptr<LexiconStore> store);
    std::unique_ptr<LexiconStore> untie();
    const LexiconStore* tied() const noexcept { return store_.get(); }
    // In-memory entries (those of an unbound lexicon, or compiled forms beside a store).
    const std::map<std::string, LexEntry, std::less<>>& entries() const noexcept { return entries_; }

   private:
    std::map<std::string, LexEntry, std::less<>> entries_;
    std::unique_ptr<LexiconStore> store_;
  };
  using LexiconPtr = std::shared_ptr<Lexicon>;

  // ---- Language classes ---------------------------------------------------------------------

  struct LanguageClass;
  // Makes an empty handle of the given class (the class may be one that inherits the factory).
  using Factory = std::function<HandlePtr(LanguageClass& cls)>;
  // A class-level get_handle (Maketext::get_handle, Utils::get_handle or a derived class's).
  using ClassGetHandle = HandlePtr (*)(std::string_view class_name, const std::vector<std::string>& tags);

  // The class-level values of one language class. Records live for the process; pointers to
  // them stay valid. Lexicon and Encoding are shared storage, so that an alias class sees every
  // change made through the class it aliases.
  struct LanguageClass {
    std::string name;
    std::vector<std::string> ISA;                                             // parent classes, in declaration order
    std::shared_ptr<::Quorix::CPAN::Locale::Maketext::Lexicon> Lexicon;       // null: none
    std::shared_ptr<std::string> Encoding = std::make_shared<std::string>();  // "" = unset
    std::optional<bool> Onesided;                                             // an empty text stands for the phrase
    std::string CDB_File_Path;                                                // "" = none
    std::string VERSION;
    Factory make;                         // empty: inherited through ISA
    ClassGetHandle get_handle = nullptr;  // null: inherited through ISA
  };

  // Registers (or returns the existing record for) a class. Parents, factory and get_handle
  // are set only when given; new parents drop the cached lexicon chains.
  static LanguageClass& define_class(std::string_view name, std::vector<std::string> isa = {}, Factory make = {},
                                     ClassGetHandle get_handle = nullptr);
  // The record of a class, or nullptr when it was never defined.
  static LanguageClass* find_class(std::string_view name);
  // A loader is asked for a class name that is not known; it defines the class and answers
  // true, or answers false. Loaders are asked in the order they were added.
  using ClassLoader = std::function<bool(std::string_view class_name)>;
  static void add_class_loader(ClassLoader loader);
  // True when `name` is `base` or derives from it.
  static bool class_isa(std::string_view name, std::string_view base);
  // The factory / get_handle of a class, found through its parents (depth first).
  static Factory class_factory(std::string_view name);
  static ClassGetHandle class_get_handle(std::string_view name);

  // ---- Bracket methods ----------------------------------------------------------------------

  // A bracket method gets the handle and the group's parameter values and returns its text.
  using BracketMethod = std::string (*)(Maketext& self, std::span<const Value> params);
  // A table of bracket methods by name; a derived class's table names its parent's.
  class MethodTable {
   public:
    MethodTable(const MethodTable* parent, std::initializer_list<std::pair<std::string_view, BracketMethod>> methods);
    BracketMethod find(std::string_view name) const noexcept;
    void add(std::string_view name, BracketMethod method);

   private:
    const MethodTable* parent_;
    PhraseMap<BracketMethod> own_;
  };
  // While a bracket method runs: the arguments of the phrase call being formatted and, for
  // each of the method's parameters, whether it is the phrase's own text (true) or came from a
  // caller's argument (false). Methods that expand embedded syntax read only the phrase's own
  // text, so that nothing a caller passes in can call a method. Null outside a bracket method.
  struct CallContext {
    std::span<const Value> args;
    std::uint64_t own_text = 0;  // bit i: parameter i (parameters past 64 count as not own)
    bool param_is_own_text(std::size_t i) const noexcept { return i < 64 && ((own_text >> i) & 1u); }
  };
  const CallContext* current_call() const noexcept { return call_; }

  // The methods phrases of this handle may call; a derived class returns its own table.
  virtual const MethodTable& bracket_methods() const { return class_methods(); }
  // This class's own table: sprintf, quant, numerate, numf.
  static const MethodTable& class_methods();

  // ---- Construction (language class resolution) ------------------------------------------

  // A new handle of the first usable language class base::tag for the wanted tags (with their
  // super-tags, alternates, panic languages and fallbacks), or nullptr. Without tags the
  // ambient preferences of the process (environment) are used.
  static HandlePtr get_handle(std::string_view base_class, const std::vector<std::string>& tags = {});
  // A new handle of the class: an empty handle from its factory, the default deny list, init().
  static HandlePtr create(std::string_view class_name);
  virtual void init() {}

  static std::vector<std::string> _langtag_munging(std::string_view base_class, std::vector<std::string> tags);
  static std::vector<std::string> _add_supers(std::string_view base_class, std::vector<std::string> tags);
  static std::vector<std::string> _ambient_langprefs();
  // True when the class is known or can be defined by a loader; the answer is kept.
  static bool _try_use(std::string_view class_name);
  static std::vector<std::string> fallback_languages();
  static std::vector<std::string> fallback_language_classes() { return {}; }
  // The tag of a class name ("Quorix::Locale::pt_br" gives "pt-br"), or nothing.
  static std::optional<std::string> language_tag(std::string_view class_name);
  std::optional<std::string> language_tag() const { return language_tag(class_name()); }
  std::string encoding() const;

  static inline bool USING_LANGUAGE_TAGS = true;
  static inline bool MATCH_SUPERS = true;
  static inline bool MATCH_SUPERS_TIGHTLY = true;

  // ---- Formatting ---------------------------------------------------------------------------

  // Handles are made by their class's factory (std::make_shared<T>(cls)); callers use create().
  explicit Maketext(LanguageClass& cls) : class_(&cls) {}
  virtual ~Maketext() = default;
  Maketext(const Maketext&) = delete;
  Maketext& operator=(const Maketext&) = delete;

  LanguageClass& language_class() const noexcept { return *class_; }
  const std::string& class_name() const noexcept { return class_->name; }

  // The phrase from the lexicon chain, formatted with the arguments.
  std::string maketext(std::string_view phrase, const std::vector<Value>& args = {});
  std::string maketext(std::string_view phrase, std::span<const Value> args);
  // The compiled form of a phrase. Throws the syntax error of the phrase.
  virtual CompiledPtr _compile(std::string_view phrase);
  // Runs a compiled form with (this handle, arguments...).
  std::string run(const Compiled& compiled, std::span<const Value> args);

  // The lexicons searched for a class, in order, with the one-sided mark of each; cached.
  struct ChainEntry {
    LexiconPtr lexicon;
    bool onesided = false;
  };
  using Chain = std::vector<ChainEntry>;
  static const Chain& _lex_refs(std::string_view class_name);
  const Chain& _lex_refs() const { return _lex_refs(class_name()); }
  static void clear_isa_scan();

  // Allow and deny lists; both drop the compiled phrases of the external cache.
  void whitelist(const std::vector<std::string>& names = {});
  void blacklist(const std::vector<std::string>& names = {});
  bool method_allowed(std::string_view name) const;

  // The failure hook: a function, or the name of a bracket method called with (phrase, args...).
  using FailFunction = std::function<std::string(Maketext&, std::string_view phrase, std::span<const Value> args)>;
  using FailHook = std::variant<std::monostate, FailFunction, std::string>;
  const FailHook& fail_with() const noexcept { return fail_; }
  const FailHook& fail_with(FailHook hook);
  // A failure hook that formats the phrase itself, keeping its compiled forms in failure_lex.
  std::string failure_handler_auto(std::string_view phrase, std::span<const Value> args);

  // Throws the compile error for a phrase: message, phrase, a pointer line, the class name.
  // `end` is the position just after the offending token.
  [[noreturn]] static void _die_pointing(std::string_view class_name, std::string_view phrase, std::string_view message,
                                         std::size_t end, std::size_t offset = 0);

  // Base bracket methods; the handles of this system replace quant, numerate and numf.
  virtual std::string sprintf(std::span<const Value> params);
  virtual std::string quant(std::span<const Value> params);
  virtual std::string numerate(std::span<const Value> params);
  virtual std::string numf(const Value& number);

  // ---- Handle keys ----------------------------------------------------------------------------

  // Compiled phrases of the handle, when use_external_lex_cache is true.
  struct ExternalCache {
    PhraseMap<CompiledPtr> phrases;
    std::optional<bool> AUTO;  // overrides the lexicons' _AUTO while set
    void clear() {
      phrases.clear();
      AUTO.reset();
    }
  };

  std::optional<NameSet> blacklist_;
  std::optional<NameSet> whitelist_;
  bool use_external_lex_cache = false;
  ExternalCache _external_lex_cache;
  PhraseMap<CompiledPtr> failure_lex;
  std::optional<std::string> encoding_;
  bool numf_comma = false;

  // The names every deny list starts with (besides this class's "_" methods).
  static const std::vector<std::string>& default_blacklist();

 protected:
  // The compiler proper, for derived classes that adjust its result.
  std::shared_ptr<Compiled> compile_bracket(std::string_view phrase) const;
  // Runs a compiled form; a failing bracket method becomes an error naming the phrase.
  std::string run_or_die(const Compiled& compiled, std::string_view phrase, std::span<const Value> args);

 private:
  std::string run_pieces(const Compiled& compiled, std::span<const Value> args);

  LanguageClass* class_;
  FailHook fail_;
  const CallContext* call_ = nullptr;
};

}  // namespace Quorix::CPAN::Locale
