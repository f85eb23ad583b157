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
// travels as "-!-1-!-" and is restored in the result), so that text a caller passes can never be
// read as an argument reference by a method that expands embedded references.
//
// Errors of the compiler and of maketext pass through unchanged.
#pragma once

#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include "Quorix/CPAN/Locale/Maketext.hpp"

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
  void print(std::string_view phrase, const std::vector<Value>& args = {}, std::ostream& out = std::cout);
  // The result and a line break, written / returned only when the result is true.
  void say(std::string_view phrase, const std::vector<Value>& args = {}, std::ostream& out = std::cout);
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

 private:
  int missing_depth_ = 0;
};

}  // namespace Quorix::CPAN::Locale
