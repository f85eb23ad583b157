// Quorix::CPAN::Locale::Maketext::Utils: the handle base between the formatter and the
// program's locale handle class (Quorix::Locale): a shared handle per class and tag list, the
// handle's encoding, the missing-phrase handler (a phrase missing from every lexicon is shown as
// its own text), formatting without lexicon lookup (makethis), raw lexicon lookup (text) and
// print-style shortcuts.
//
//   auto lh = Maketext::Utils::get_handle("Quorix::Locale", {"de"});  // shared, or nullptr
//   auto& h = static_cast<Maketext::Utils&>(*lh);
//   h.maketext("Hello, [_1].", {"Anna"});          // from the lexicons, else the phrase itself
//   h.makethis("[quant,_1,file,files]", {2});      // formatted without any lexicon
//   h.text("Hello, [_1].");                        // the raw lexicon text
//
// Derived handle classes add bracket methods with their own MethodTable naming class_methods()
// as its parent, and override bracket_methods().
//
// Arguments that hold the marker ("_") are escaped while a phrase compiled here runs ("_1"
// travels as "-!-1-!-" and is restored in the result), texts and keys inside list and map
// arguments too, so that nothing a caller passes can ever be read as an argument reference by
// a method that expands embedded references.
//
// Errors of the compiler and of maketext pass through unchanged.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>

#include "Quorix/CPAN/Locale/Maketext.hpp"
#include "Quorix/DateTime.hpp"

namespace Quorix::CPAN::Locales {
class Object;
}

namespace Quorix::CPAN::Locale {

class Maketext::Utils : public Maketext {
 public:
  static constexpr std::string_view CLASS = "Quorix::CPAN::Locale::Maketext::Utils";
  // The program's locale handle class: its own base class.
  static constexpr std::string_view LOCALE_CLASS = "Quorix::Locale";
  // The last resort of every fallback.
  static constexpr std::string_view DEFAULT_TAG = "en";
  // The handle-cache signature of a call without tags.
  static constexpr std::string_view NO_ARG_SIGNATURE = "_no_arg";

  explicit Utils(LanguageClass& cls) : Maketext(cls) {}

  // A handle of the class for the tags, shared per class and tag list (the formatter's
  // get_handle makes it on first use); nullptr when none can be made, then nothing is kept.
  static HandlePtr get_handle(std::string_view class_name, const std::vector<std::string>& tags = {});
  // Forgets every shared handle (tests and lexicon rebuilds).
  static void clear_handle_cache();

  void init() override;
  // The formatter's compiler after "_TILDE_" became "~~"; compiled phrases protect marked
  // arguments (see above).
  CompiledPtr _compile(std::string_view phrase) override;

  // The phrase formatted without lexicon lookup; compiled once per handle.
  std::string makethis(std::string_view phrase, const std::vector<Value>& args = {});
  // The same in the fallback language (fallback_locale, else DEFAULT_TAG).
  std::string makethis_base(std::string_view phrase, const std::vector<Value>& args = {});
  std::string makevar(std::string_view phrase, const std::vector<Value>& args = {}) { return maketext(phrase, args); }
  // The raw lexicon text of the phrase; nothing (and a warning) when the handle keeps compiled
  // forms in its lexicons instead of its external cache.
  std::optional<std::string> text(std::string_view phrase);
  std::optional<std::string> lextext(std::string_view phrase) { return text(phrase); }
  std::string fetch(std::string_view phrase, const std::vector<Value>& args = {}) { return maketext(phrase, args); }
  // The result, written to standard output or to `out`. (Standard output through stdio, not
  // std::cout: a program that never names the standard streams does not construct them.)
  void print(std::string_view phrase, const std::vector<Value>& args = {});
  void print(std::string_view phrase, const std::vector<Value>& args, std::ostream& out);
  // The result and a line break, written / returned only when the result is true.
  void say(std::string_view phrase, const std::vector<Value>& args = {});
  void say(std::string_view phrase, const std::vector<Value>& args, std::ostream& out);
  std::optional<std::string> get(std::string_view phrase, const std::vector<Value>& args = {});

  // The missing-phrase handler installed by init() as the failure hook.
  std::string missing_phrase(std::string_view key, std::span<const Value> args);
  // Does nothing in this system (lexicons are read-only files).
  virtual void remove_key_from_lexicons(std::string_view) {}

  // The handle's language class, its base class (the class without its last component, or
  // Quorix::Locale itself) and its tag (the last component).
  const std::string& get_language_class() const noexcept { return class_name(); }
  std::string get_base_class() const { return get_base_class(class_name()); }
  static std::string get_base_class(std::string_view language_class);
  std::string get_language_tag() const;

  // The handle's general cache.
  struct Cache {
    PhraseMap<CompiledPtr> makethis;
    HandlePtr makethis_base;
    // find pattern -> result pattern -> result (nothing cached too)
    std::map<std::string, std::map<std::string, std::optional<std::string>>> get_asset_file;
    std::map<std::string, std::map<std::string, std::optional<std::string>>> get_asset_dir;
  };
  Cache cache;
  // Removes one entry of the cache ("makethis", "makethis_base", "get_asset_file",
  // "get_asset_dir") or, without a name, all of it; returns what was removed.
  Cache delete_cache(std::optional<std::string_view> name = std::nullopt);

  // Handle keys.
  std::optional<std::string> fallback_locale;
  // Consulted first by the missing-phrase handler; a value ends the lookup.
  std::function<std::optional<std::string>(Utils&, std::string_view key, std::span<const Value> args)>
      _get_key_from_lookup;
  // Told of every missing phrase (set when missing phrases are to be logged).
  std::function<void(Utils&, std::string_view key, std::span<const Value> args)> _log_phantom_key;
  // Raised each time the handle cache hands this handle out again.
  int _singleton_reused = 0;

  const MethodTable& bracket_methods() const override { return class_methods(); }
  static const MethodTable& class_methods();

  // ---- Output context, mark-up dispatch and characters (Utils/Output.cpp) -------------------
  //
  // A handle formats for one output context: "html", "ansi" (a terminal) or "plain". Until one
  // is set, the first question chooses "ansi" when standard input is a terminal, else "html".
  // Phrases reach mark-up through one bracket method, [output,function,text,...], which calls
  // the mark-up method named "output_" and the function. The phrase's own text (never a
  // caller's argument) may embed calls: "@function(text)" (a ")" inside written "\)"),
  // "chr(N)", "numf(N)" and "&amp;".

  // Sets the context; no name (or a false one) chooses by standard input again. An unknown name
  // is warned about and kept (it reads back as "ansi").
  void set_context(std::optional<std::string_view> name = std::nullopt);
  std::string get_context();
  bool context_is(std::string_view name) { return get_context() == name; }
  bool context_is_html() { return context_is("html"); }
  bool context_is_ansi() { return context_is("ansi"); }
  bool context_is_plain() { return context_is("plain"); }
  // Switch and return the previous context's name; nothing when the switch did not take.
  std::optional<std::string> set_context_html();
  std::optional<std::string> set_context_ansi();
  std::optional<std::string> set_context_plain();
  // maketext in the given context; the previous context is restored afterwards.
  std::string maketext_html_context(std::string_view phrase, const std::vector<Value>& args = {});
  std::string maketext_ansi_context(std::string_view phrase, const std::vector<Value>& args = {});
  std::string maketext_plain_context(std::string_view phrase, const std::vector<Value>& args = {});

  // A mark-up method: the handle, the text (null: absent) and the further arguments; nothing
  // for no result.
  using OutputMethod = std::optional<std::string> (*)(Utils& self, const Value& text, std::span<const Value> extra);
  // Mark-up methods by function name ("chr" for output_chr); a derived class's table names its
  // parent's.
  class OutputTable {
   public:
    OutputTable(const OutputTable* parent, std::initializer_list<std::pair<std::string_view, OutputMethod>> methods);
    OutputMethod find(std::string_view function) const noexcept;
    void add(std::string_view function, OutputMethod method);

   private:
    const OutputTable* parent_;
    PhraseMap<OutputMethod> own_;
  };
  virtual const OutputTable& output_methods() const { return class_output_methods(); }
  static const OutputTable& class_output_methods();
  static constexpr std::string_view OUTPUT_PREFIX = "output_";

  // The text through the mark-up method of `function`. Embedded calls in the text (and, for
  // "url", in the first extra argument) are expanded only when that text is trusted: the
  // bracket method passes false for text that came from a phrase argument. An unknown function
  // gives the text back with errno set to ENOSYS.
  std::string output(std::string_view function, const Value& text, std::span<const Value> extra = {},
                     bool text_trusted = true, bool extra_trusted = true);
  std::string asis(const Value& text) { return output("asis", text); }
  std::optional<std::string> output_asis(const Value& text) const;
  std::optional<std::string> output_asis_for_tests(const Value& text) const;
  // Embedded calls of a trusted text expanded (see above).
  std::string expand_embedded_methods(std::string_view text);
  // "_N" in a text replaced by argument N of the phrase call being formatted ("_0" the handle,
  // past the end the empty text). Outside a phrase call the text is returned unchanged.
  std::optional<std::string> expand_embedded_args(const Value& text) const;

  // A character: a decimal code, or one character. In "html" the five mark-up characters (and
  // the codes that stand for quotes) become character references. A code that names no
  // character (above U+10FFFF, a surrogate, an over-long number) gives U+FFFD. A text of more
  // than one character gives nothing.
  std::optional<std::string> output_chr(const Value& value);
  std::string output_amp() { return *output_chr(38); }
  std::string output_lt() { return *output_chr(60); }
  std::string output_gt() { return *output_chr(62); }
  std::string output_apos() { return *output_chr(39); }
  std::string output_quot() { return *output_chr(34); }
  std::string output_shy() { return *output_chr(173); }
  std::string output_nbsp() const { return "\xC2\xA0"; }
  std::string output_encode_puny(std::string_view text) const;
  std::string output_decode_puny(std::string_view text) const;
  // A new copy of the typographic characters by name (copyright, ellipsis, quotes, ...).
  static std::map<std::string, std::string> get_grapheme_helper_hashref();

  // ---- Mark-up elements and links (Utils/Markup.cpp) ---------------------------------------
  //
  //   [output,strong,_1]                      <strong>…</strong>, bold on a terminal, plain text
  //   [output,url,_1,Click here,_type,offsite] <a target="_blank" class="offsite" href="…">Click here</a>
  //   [output,abbr,DNS,Domain Name System]    <abbr title="Domain Name System">DNS</abbr>, "DNS (Domain…)"
  //
  // A mark-up method takes its text and then attributes: alternating names and values,
  // optionally ending with a map of further attributes. An odd count skips the first element
  // (for output_url, the link text).
  //
  // CONTRACT: names, values, addresses and texts are written into the element UNCHANGED. The
  // caller supplies text that is safe for the handle's output context: outside text (a name a
  // user typed, an error text, anything from a request or a peer) goes through
  // encode_for_context first, and an address from outside through the URI encoder as well.
  // The phrase's own text is the translator's and is trusted. Argument text is never expanded
  // (no embedded call or "_N" reference in it is ever acted on).

  // The attribute text ` name="value"` of the list (see above), without the names in `strip`.
  // A name in `add_in` always appears once: its value is the add-in value, one blank and the
  // caller's value (or the add-in value alone); a merged value in the general map is written
  // back into it.
  static std::string get_attr_str(std::span<Value> attrs, std::initializer_list<std::string_view> strip = {},
                                  std::initializer_list<std::pair<std::string_view, std::string_view>> add_in = {});
  std::string output_strong(const Value& text, std::span<const Value> attrs = {});
  std::string output_em(const Value& text, std::span<const Value> attrs = {});
  std::string output_underline(const Value& text, std::span<const Value> attrs = {});
  std::string output_sup(const Value& text, std::span<const Value> attrs = {});
  std::string output_sub(const Value& text, std::span<const Value> attrs = {});
  std::string output_inline(const Value& text, std::span<const Value> attrs = {});
  std::string output_attr(const Value& text, std::span<const Value> attrs = {}) { return output_inline(text, attrs); }
  std::string output_block(const Value& text, std::span<const Value> attrs = {});
  std::string output_class(const Value& text, std::span<const Value> classes = {});
  std::string output_img(const Value& source, std::span<const Value> alt_and_attrs = {});
  std::string output_abbr(const Value& abbr, std::span<const Value> full_and_attrs = {});
  std::string output_acronym(const Value& acronym, std::span<const Value> full_and_attrs = {});
  std::string output_url(const Value& address, std::span<const Value> further = {});

  // Outside text made safe for the output context: "html" escapes & < > " ' (character
  // references); "ansi" shows control characters (ESC above all) as \xNN, so that no terminal
  // sequence gets through; "plain" is text already and stays as it is.
  std::string encode_for_context(std::string_view text);
  // The same for every text among the values, in lists too (numbers and other values stay as
  // they are).
  std::vector<Value> encode_args_for_context(std::span<const Value> args);

  // The context: unset = not chosen; null = plain; 0 = html; 1 = ansi; a text = an unknown name.
  std::optional<Value> t_STDIN;
  PhraseMap<OutputMethod> _output_function_cache;

  // ---- Numbers, quantities and byte sizes (Utils/Numbers.cpp) -----------------------------
  //
  // Digits, separators, grouping and plural rules are the handle's locale object's (CLDR's
  // through ICU). Wherever a number is taken, a two-element list (number, places) may stand
  // for it and sets the maximum number of decimal places.
  //
  //   h.numf(1234.5678);                              // "1,234.568" (en), "1.234,568" (de)
  //   h.maketext("[quant,_1,file,files]", {2});       // "2 files"
  //   h.format_bytes(1536);                           // "1.5 KB" (the space is U+00A0)
  //
  // A value that is not a finite decimal number throws std::invalid_argument.

  // The handle's own locale object (Locales["_main_"]), made on first use.
  ::Quorix::CPAN::Locales::Object& main_locales_obj();
  std::string numf(const Value& number) override { return numf(number, std::nullopt); }
  // The number rounded half to even to at most max_decimal_places places (absent: the
  // locale's own, 3).
  std::string numf(const Value& number, std::optional<double> max_decimal_places);
  // A places argument of a phrase: absent (null or "") or a number; anything else throws.
  static std::optional<double> decimal_places(const Value& v);
  // [quant,number,forms...]: the number and the plural form chosen for it (forms in the
  // order of the locale's plural categories, one more: the form for exactly 0, shown alone).
  // A form holding "%s" is the whole result, with the number in its place.
  std::string quant(std::span<const Value> params) override;
  // [numerate,number,forms...]: the plural form alone ("%s" in it becomes the number).
  std::string numerate(std::span<const Value> params) override;
  // The byte count in the largest fitting 1024-based unit (KB to YB), at most
  // max_decimal_places places (default 2; the integer part of its absolute value); below
  // 1024 through BYTES_PHRASE, cached per count and places (a language whose lexicons lack the
  // phrase takes its English forms by English's plural categories). Counts below 2^64 choose
  // their unit exactly; larger ones in floating point.
  std::string format_bytes(const Value& bytes, const Value& max_decimal_places = Value());
  // Formats counts below 1024 (the spaces are U+00A0; translators give their own form).
  static constexpr std::string_view BYTES_PHRASE =
      "[quant,_1,%s\xC2\xA0"
      "byte,%s\xC2\xA0"
      "bytes]";
  // Its two forms, which a language without a translation of the phrase chooses between by
  // English's plural categories.
  static constexpr std::string_view BYTE_FORM_ONE =
      "%s\xC2\xA0"
      "byte";
  static constexpr std::string_view BYTE_FORM_OTHER =
      "%s\xC2\xA0"
      "bytes";
  static constexpr std::string_view NUMBER_PLACEHOLDER = "%s";
  PhraseMap<std::string> _format_bytes_cache;

  // Whether a lexicon of the handle (or its lookup hook) gives BYTES_PHRASE a text of its own.
  bool bytes_phrase_translated() const;
  std::string untranslated_bytes(const Value& bytes, double places);

  // ---- Lists, joins and conditions (Utils/Lists.cpp) ----------------------------------------
  //
  // Items that are lists count as their elements (one level). The locale object words the
  // lists; the quoted forms put each item in the locale's quotation marks.

  std::string list_and(std::span<const Value> items);
  std::string list_or(std::span<const Value> items);
  std::string list_and_quoted(std::span<const Value> items);
  std::string list_or_quoted(std::span<const Value> items);
  // [join,separator,items...]
  static std::string join(std::span<const Value> params);
  // [boolean,value,true text,false text,null text]: the true text for a true value, the null
  // text (when one is given) for an absent value, else the false text.
  std::string boolean(std::span<const Value> params);
  // [is_defined,value,defined text,undefined text,defined-but-false text]
  std::string is_defined(std::span<const Value> params);
  // The chosen texts of boolean and is_defined refer to the phrase's arguments as "_N".
  static std::string comment(std::span<const Value>) { return {}; }
  // Unit conversion is not provided: always throws std::runtime_error.
  [[noreturn]] static std::string convert(std::span<const Value>);
  static constexpr std::string_view LIST_QUOTE_MODE = "all";

  // ---- Dates (Utils/Dates.cpp) --------------------------------------------------------------
  //
  // A date argument is nothing (now), a map of date fields (year, month, day, hour, minute,
  // second, nanosecond, time_zone), an epoch text ("1711846800", "1711846800.5",
  // "1711846800:Europe/Berlin"; without a zone DEFAULT_DATE_ZONE), the name of a zone (now
  // there), or a DateTime object. A format is a CLDR skeleton the language knows ("yMMMd"), the
  // name of one of its patterns ("date_format_short", "time_format_long", ...), or a CLDR date
  // pattern; none gives the long date.
  //
  //   h.datetime(Value("1711846800:Europe/Berlin"), std::string("date_format_full"));
  //   h.maketext("[datetime,_1,yMMMd]", {Value(1711846800)});   // "Mar 31, 2024"
  //
  // Unknown zones, impossible fields and moments outside the years 1 to 9999 throw
  // std::invalid_argument (see Quorix/DateTime.hpp).
  using DateArgument = std::variant<Value, ::Quorix::DateTime>;
  using DateFormatFunction = std::function<std::optional<std::string>(const ::Quorix::DateTime&)>;
  using DateFormat = std::variant<std::monostate, std::string, DateFormatFunction>;
  static constexpr std::string_view DEFAULT_DATE_ZONE = "UTC";
  static constexpr std::string_view CURRENT_YEAR_FORMAT = "yyyy";

  // The moment a date argument stands for (always a copy: the caller's object stays as it is).
  static ::Quorix::DateTime resolve_date(const DateArgument& date, bool copy = true);
  // The moment in the handle's language.
  std::string datetime(const DateArgument& date = Value(), const DateFormat& format = {});
  // The year of now (in DEFAULT_DATE_ZONE), in the language's digits.
  std::string current_year();
  // The future text when the date lies after the current second, else the past text.
  static std::string is_future(const DateArgument& date, const Value& future_text, const Value& past_text);

  // ---- Language classes, tags and names (Utils/Languages.cpp) ------------------------------

  static constexpr std::string_view LTR_NAME = "left-to-right";
  static constexpr std::string_view RTL_NAME = "right-to-left";

  // The locale object for the tag (default: the handle's), made once per handle and tag; falls
  // back to the tag's first two letters, the fallback locale and DEFAULT_TAG.
  std::shared_ptr<::Quorix::CPAN::Locales::Object> get_locales_obj(std::string_view tag = {});
  // The language's name in the reader's language (or, with own_tongue, in the handle's).
  std::optional<std::string> get_language_tag_name(std::string_view tag = {}, bool own_tongue = false);
  // "ltr" or "rtl" for an orientation name (is_tag false; default the handle's own) or a tag.
  std::optional<std::string> get_html_dir_attr(std::string_view value = {}, bool is_tag = false);
  std::string get_locale_display_pattern(std::string_view tag = {});
  virtual std::string get_language_tag_character_orientation(std::string_view tag = {});

  // Tags to names, in the reader's language; the list form adds the names in their own
  // languages and the orientations. Without tags the installed languages are listed.
  struct LangNames {
    Value names = Value::object();
    std::optional<Value> native;
    std::optional<Value> directions;
  };
  Value lang_names_hashref(const std::vector<std::string>& tags = {});
  LangNames lang_names_hashref_list(const std::vector<std::string>& tags = {});
  LangNames lang_names_hashref_native_only(const std::vector<std::string>& tags = {});
  Value loadable_lang_names_hashref(const std::vector<std::string>& tags = {});
  // A handle of the base class for the tag when one really speaks it, else nullptr.
  HandlePtr langtag_is_loadable(std::string_view tag);
  // The directory holding the base class's languages, or nothing.
  std::optional<std::string> get_base_class_dir();
  // The installed languages, in directory order. Throws when the directory cannot be read.
  std::vector<std::string> list_available_locales();
  // The languages of one directory: its files "<tag><suffix>" for tags of letters, digits and
  // "_". Throws std::runtime_error (errno kept) when the directory cannot be opened.
  static std::vector<std::string> list_language_files(const std::string& dir, std::string_view suffix);

  // Where a class keeps its languages; nothing for a class without such a directory.
  virtual std::optional<std::string> language_directory() const { return std::nullopt; }
  // The file suffix of one language in that directory.
  virtual std::string_view language_file_suffix() const { return ".cdb"; }

  // Locale objects by tag; "_main_" is the handle's own.
  std::map<std::string, std::shared_ptr<::Quorix::CPAN::Locales::Object>, std::less<>> Locales;
  std::optional<std::vector<std::string>> _lang_pm_search_paths;
  // The cached base-class directory: unset = not computed yet.
  std::optional<std::optional<std::string>> _base_clase_dir;
  static inline bool native_only = false;

  // ---- Lexicon aliases, lexicon changes and locale assets (Utils/Lexicons.cpp) --------------
  //
  //   Utils::make_alias("Quorix::Locale", {"en_us"}, true);   // Quorix::Locale::en_us shares the base lexicon
  //   h.append_to_lexicons({{"de", {{"Hello", "Hallo"}}}});   // "_" alone names the base class
  //   h.get_asset_file("/usr/share/x/%s.js");                 // the first of tag, its fallbacks, "en"
  //
  // The lexicon-change methods work through a lexicon's store when it is a LookupStore; the
  // constant-database stores of this system are not, so those calls end in the not-implemented
  // answer: nothing, with errno set to ENOSYS. Asset lookups never leave the directory the
  // pattern names: a tag holding "/" or ".." finds nothing (get_asset itself throws for "/").

  // Characters of a class name or alias name make_alias accepts.
  static bool is_alias_name(std::string_view name) noexcept;
  // Classes <parent>::<name> that are aliases of the class: they share its Lexicon and Encoding
  // storage and have the class as their only parent. The parent is the class itself (base
  // true) or its base class. Unusable names are skipped.
  static void make_alias(std::string_view class_name, const std::vector<std::string>& names, bool base);
  void make_alias(const std::vector<std::string>& names, bool base) { make_alias(class_name(), names, base); }
  // Adds phrases to the lexicons: tag -> {phrase -> text}; the tag "_" alone is the base class.
  void append_to_lexicons(const Value& additions);

  // A lexicon store that can take phrase maps beside its own entries.
  class LookupStore {
   public:
    virtual ~LookupStore() = default;
    virtual bool add_lookup_override_hash(std::string_view name, const Value& map) = 0;
    virtual bool add_lookup_fallback_hash(std::string_view name, const Value& map) = 0;
    virtual bool del_lookup_hash(std::string_view name) = 0;
    virtual bool has_hash(std::string_view name) const = 0;  // the store's "hashes"
  };
  static constexpr std::string_view ALL_LEXICONS = "*";
  // Without a tag, the handle's own. Nothing (errno ENOSYS) when no store can take the map.
  std::optional<bool> add_lexicon_override_hash(std::string_view name, const Value& map) {
    return add_lexicon_override_hash(get_language_tag(), name, map);
  }
  std::optional<bool> add_lexicon_override_hash(std::string_view tag, std::string_view name, const Value& map);
  std::optional<bool> add_lexicon_fallback_hash(std::string_view name, const Value& map) {
    return add_lexicon_fallback_hash(get_language_tag(), name, map);
  }
  std::optional<bool> add_lexicon_fallback_hash(std::string_view tag, std::string_view name, const Value& map);
  // Without a tag, from every lexicon of the handle (ALL_LEXICONS).
  std::optional<bool> del_lexicon_hash(std::string_view name);
  std::optional<bool> del_lexicon_hash(std::string_view tag, std::string_view name);
  bool add_lex_hash_silent_if_already_added = false;

  // Locale assets. A probe answers for one tag; the first answer along the tag's fallback
  // chain is the result. Throws std::runtime_error for a tag holding "/".
  using AssetProbe = std::function<std::optional<std::string>(const std::string& tag)>;
  std::optional<std::string> get_asset(const AssetProbe& probe, std::optional<std::string_view> tag = std::nullopt);
  // Whether the locales database's fallback list is used for the tag: yes unless its file in
  // LOCALE_FALLBACK_CACHE_DIR is empty.
  static constexpr std::string_view LOCALE_FALLBACK_CACHE_DIR = "/var/quorix/locale/use_fallback_lists";
  bool _has_fallback_list(std::string_view tag);
  std::map<std::string, bool, std::less<>> _has_fallback_list_cache;
  // The result pattern (default: the find pattern) filled with the first tag for which the
  // find pattern ("%s" stands for the tag) names an existing regular file / directory. Cached,
  // also when nothing is found.
  std::optional<std::string> get_asset_file(std::string_view find,
                                            std::optional<std::string_view> result = std::nullopt);
  std::optional<std::string> get_asset_dir(std::string_view find,
                                           std::optional<std::string_view> result = std::nullopt);
  // Asked first for a tag's fallback list by the locales database.
  std::function<std::optional<std::vector<std::string>>(std::string_view tag)> get_fallback_list_special_lookup_coderef;

 private:
  int missing_depth_ = 0;
};

}  // namespace Quorix::CPAN::Locale
