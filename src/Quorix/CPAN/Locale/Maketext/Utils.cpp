/*
 * Builds and shares language handles, formats phrases for them and decides what a phrase missing
 * from the lexicons turns into. A handle comes from the process-wide cache in get_handle. Its init
 * takes _AUTO out of the lexicons and installs missing_phrase as the failure hook, so a failed
 * lookup comes back to this code, which may switch _AUTO on for one nested maketext call. Phrases
 * written in code go through makethis instead, which compiles them without a lexicon search. Both
 * routes compile through _compile, and groups call the bracket methods in the table built here.
 */
#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"

#include <cstdio>
#include <ostream>

#include "Quorix/Debug.hpp"
#include "Quorix/Finally.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::CPAN::Locale {
namespace {

using HandleCache = PhraseMap<PhraseMap<HandlePtr>>;
// Keyed by class name, then by the joined tags. A function-local static is built on first use, so
// a handle may be requested while other statics are still being initialised.
HandleCache& handle_cache() {
  static HandleCache cache;
  return cache;
}

using Quorix::Text::is_text_true;

}  // namespace

// Callers with the same class and the same tags in the same order share one handle, so a setting
// changed by one is seen by the others. Tags {"de", "en"} are filed under "de,en", apart from
// "en,de".
HandlePtr Maketext::Utils::get_handle(std::string_view class_name, const std::vector<std::string>& tags) {
  std::string signature;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i) signature += ',';
    signature += tags[i];
  }
  if (!is_text_true(signature)) signature = NO_ARG_SIGNATURE;
  auto& by_class = handle_cache();
  auto cls = by_class.find(class_name);
  if (cls != by_class.end())
    if (auto it = cls->second.find(signature); it != cls->second.end() && it->second) {
      if (auto* u = dynamic_cast<Utils*>(it->second.get())) ++u->_singleton_reused;
      return it->second;
    }
  // The qualified call runs the base class's resolution, not this function again. A null result is
  // not stored, so a class that becomes available later is still found.
  HandlePtr h = Maketext::get_handle(class_name, tags);
  if (h) by_class[std::string(class_name)].insert_or_assign(std::move(signature), h);
  return h;
}

// Only the cache's references go: a handle that a caller still holds stays valid, but the next
// get_handle builds a different one.
void Maketext::Utils::clear_handle_cache() { handle_cache().clear(); }

// The table is built once and names the base class's table as its parent. The entries cast the
// handle to Utils without a check, so only handles derived from Utils may return this table.
const Maketext::MethodTable& Maketext::Utils::class_methods() {
  // [output,function,text,...] and [asis,text]: text from a caller's argument is passed on but
  // never expanded (see output).
  static const MethodTable table(
      &Maketext::class_methods(),
      {
          {"output",
           [](Maketext& h, std::span<const Value> p) {
             // For [output,strong,_1] the values are p[0] = "strong" and p[1] = the caller's
             // argument, so bit 1 of own_text is clear and the text is passed as not the phrase's
             // own. Outside a running phrase there is no call context and both flags are false.
             // The second flag describes p[2], the first extra value, alone.
             const CallContext* call = h.current_call();
             std::string function = p.empty() ? std::string() : ::Quorix::text(p[0]);
             static const Value absent;
             const Value& t = p.size() > 1 ? p[1] : absent;
             auto extra = p.size() > 2 ? p.subspan(2) : std::span<const Value>();
             return static_cast<Utils&>(h).output(function, t, extra, call && call->param_is_own_text(1),
                                                  call && call->param_is_own_text(2));
           }},
          {"asis",
           [](Maketext& h, std::span<const Value> p) {
             const CallContext* call = h.current_call();
             return static_cast<Utils&>(h).output("asis", p.empty() ? Value() : p[0], {},
                                                  call && call->param_is_own_text(0));
           }},
          {"numf",
           [](Maketext& h, std::span<const Value> p) {
             return static_cast<Utils&>(h).numf(p.empty() ? Value() : p[0],
                                                decimal_places(p.size() > 1 ? p[1] : Value()));
           }},
          {"format_bytes",
           [](Maketext& h, std::span<const Value> p) {
             return static_cast<Utils&>(h).format_bytes(p.empty() ? Value() : p[0], p.size() > 1 ? p[1] : Value());
           }},
          {"list_and", [](Maketext& h, std::span<const Value> p) { return static_cast<Utils&>(h).list_and(p); }},
          {"list_or", [](Maketext& h, std::span<const Value> p) { return static_cast<Utils&>(h).list_or(p); }},
          {"list_and_quoted",
           [](Maketext& h, std::span<const Value> p) { return static_cast<Utils&>(h).list_and_quoted(p); }},
          {"list_or_quoted",
           [](Maketext& h, std::span<const Value> p) { return static_cast<Utils&>(h).list_or_quoted(p); }},
          {"join", [](Maketext&, std::span<const Value> p) { return Utils::join(p); }},
          {"boolean", [](Maketext& h, std::span<const Value> p) { return static_cast<Utils&>(h).boolean(p); }},
          {"is_defined", [](Maketext& h, std::span<const Value> p) { return static_cast<Utils&>(h).is_defined(p); }},
          {"comment", [](Maketext&, std::span<const Value> p) { return Utils::comment(p); }},
          {"convert", [](Maketext&, std::span<const Value> p) -> std::string { Utils::convert(p); }},
          {"datetime",
           [](Maketext& h, std::span<const Value> p) {
             // A missing or null second parameter leaves the format default-constructed.
             DateFormat format;
             if (p.size() > 1 && !p[1].is_null()) format = ::Quorix::text(p[1]);
             return static_cast<Utils&>(h).datetime(p.empty() ? Value() : p[0], format);
           }},
          {"current_year", [](Maketext& h, std::span<const Value>) { return static_cast<Utils&>(h).current_year(); }},
          {"is_future",
           [](Maketext&, std::span<const Value> p) {
             static const Value absent;
             return Utils::is_future(p.empty() ? Value() : p[0], p.size() > 1 ? p[1] : absent,
                                     p.size() > 2 ? p[2] : absent);
           }},
      });
  return table;
}

void Maketext::Utils::init() {
  Maketext::init();
  // While _AUTO is true a missing phrase counts as its own text and the hook has nothing to do.
  // Lexicons are shared, so this also affects other handles that search them.
  remove_key_from_lexicons("_AUTO");
  // The language class's encoding wins over its base class's.
  for (const std::string& name : {get_base_class(), class_name()})
    if (auto* cls = find_class(name); cls && cls->Encoding && is_text_true(*cls->Encoding)) encoding_ = *cls->Encoding;
  fail_with(FailFunction([](Maketext& h, std::string_view key, std::span<const Value> args) {
    return static_cast<Utils&>(h).missing_phrase(key, args);
  }));
}

// For "Quorix::Locale::de" this gives "Quorix::Locale". LOCALE_CLASS is returned whole, since
// cutting its last part would leave the locale classes; a name without "::" is also returned
// unchanged.
std::string Maketext::Utils::get_base_class(std::string_view language_class) {
  if (language_class == LOCALE_CLASS) return std::string(language_class);
  std::size_t sep = language_class.rfind("::");
  return std::string(sep == std::string_view::npos ? language_class : language_class.substr(0, sep));
}

// The last part of the name as written: "Quorix::Locale::pt_br" gives "pt_br", where language_tag
// gives "pt-br".
std::string Maketext::Utils::get_language_tag() const {
  std::string_view name = class_name();
  std::size_t sep = name.rfind("::");
  return std::string(sep == std::string_view::npos ? name : name.substr(sep + 2));
}

// The lookup hook may supply the final text, and then nothing is logged. Otherwise a key starting
// with MARKER is returned as it stands, and other text is formatted as its own phrase.
std::string Maketext::Utils::missing_phrase(std::string_view key, std::span<const Value> args) {
  if (_get_key_from_lookup)
    if (auto v = _get_key_from_lookup(*this, key, args)) return *v;
  if (_log_phantom_key) _log_phantom_key(*this, key, args);

  const bool keyish = !key.empty() && key[0] == MARKER;
  // With no lexicon at all in the chain, maketext would come straight back here: format the key
  // as its own phrase instead of recursing.
  auto own_text = [&]() -> std::string {
    CompiledPtr c = _compile(key);
    _external_lex_cache.phrases.insert_or_assign(std::string(key), c);
    return run_or_die(*c, key, args);
  };
  // Counts nested entries on this handle: the maketext calls below can fail again and return here.
  // At a depth above 1 the phrase is formatted directly, which ends the recursion. The Finally
  // undoes the count even when formatting throws.
  ++missing_depth_;
  Quorix::Finally depth{[this] { --missing_depth_; }};

  if (use_external_lex_cache) {
    std::optional<bool> saved = _external_lex_cache.AUTO;
    _external_lex_cache.AUTO = true;
    Quorix::Finally restore{[this, saved] { _external_lex_cache.AUTO = saved; }};
    if (keyish) {
      // The key is stored as a ready literal, so it is never parsed as bracket notation.
      auto literal = std::make_shared<Compiled>();
      literal->text = literal->source = std::string(key);
      _external_lex_cache.phrases.insert_or_assign(std::string(key), std::move(literal));
      return std::string(key);
    }
    if (missing_depth_ > 1) return own_text();
    return maketext(key, args);
  }

  LanguageClass* base = find_class(get_base_class());
  if (!base || !base->Lexicon || missing_depth_ > 1) {
    if (keyish) return std::string(key);
    return own_text();
  }
  LexiconPtr lex = base->Lexicon;
  std::optional<LexEntry> saved = lex->get("_AUTO");
  // get may answer from a bound store, while entries holds only what is in memory. An _AUTO that
  // came from the store must not be copied into memory on restore; erasing the temporary entry is
  // enough to uncover it.
  bool had_own = lex->entries().count("_AUTO") > 0;
  lex->set("_AUTO", std::string("1"));
  // The capture holds the lexicon by shared pointer, so it outlives the nested call even if the
  // class is given another one meanwhile.
  Quorix::Finally restore{[lex, saved, had_own] {
    if (had_own && saved) lex->set("_AUTO", *saved);
    else lex->erase("_AUTO");
  }};
  if (keyish) {
    // This entry stays after _AUTO is restored, and other handles using the base lexicon will find
    // it too.
    lex->set(std::string(key), std::string(key));
    return std::string(key);
  }
  return maketext(key, args);
}

// Turns each _TILDE_ into the escape "~~" before compiling: "a_TILDE_b" is compiled as "a~~b" and
// yields "a~b". The copy is made only when the token occurs.
Maketext::CompiledPtr Maketext::Utils::_compile(std::string_view phrase) {
  static constexpr std::string_view TOKEN = "_TILDE_";
  std::string source;
  std::string_view use = phrase;
  if (phrase.find(TOKEN) != std::string_view::npos) {
    for (std::size_t i = 0; i < phrase.size();) {
      if (phrase.compare(i, TOKEN.size(), TOKEN) == 0) {
        source += "~~";
        i += TOKEN.size();
      } else {
        source += phrase[i++];
      }
    }
    use = source;
  }
  std::shared_ptr<Compiled> c = compile_bracket(use);
  // Keeps the spelling the caller used, not the rewritten one, because text() hands source back.
  c->source = std::string(phrase);
  if (!c->literal) c->protect_marker_args = true;
  return c;
}

std::string Maketext::Utils::makethis(std::string_view phrase, const std::vector<Value>& args) {
  CompiledPtr c;
  if (auto it = cache.makethis.find(phrase); it != cache.makethis.end() && it->second) {
    // The local shared pointer keeps the compiled form alive during run, even if a bracket method
    // empties the cache.
    c = it->second;
  } else {
    c = _compile(phrase);
    cache.makethis.insert_or_assign(std::string(phrase), c);
  }
  return run(*c, args);
}

// The fallback handle is kept after the first success, so a later change of fallback_locale has no
// effect until delete_cache drops it. A failed attempt is not remembered and is repeated on the
// next call.
std::string Maketext::Utils::makethis_base(std::string_view phrase, const std::vector<Value>& args) {
  if (!cache.makethis_base) {
    std::string base = get_base_class();
    std::string tag = fallback_locale && !fallback_locale->empty() ? *fallback_locale : std::string(DEFAULT_TAG);
    if (ClassGetHandle gh = class_get_handle(base)) cache.makethis_base = gh(base, {tag});
  }
  // Without a fallback handle the text is still made, in this handle's language.
  auto* fallback = dynamic_cast<Utils*>(cache.makethis_base.get());
  return fallback ? fallback->makethis(phrase, args) : makethis(phrase, args);
}

std::optional<std::string> Maketext::Utils::text(std::string_view phrase) {
  if (!use_external_lex_cache) {
    Quorix::Debug::log_warn("text() needs a handle that keeps its compiled phrases apart.");
    return std::nullopt;
  }
  const bool keyish = !phrase.empty() && phrase[0] == MARKER;
  // The first lexicon in the chain that has the phrase decides, and an empty entry stands for the
  // phrase itself. A lexicon with _AUTO ends the search for ordinary phrases, so later lexicons
  // are not asked; marker keys go on to the end.
  for (const ChainEntry& entry : _lex_refs()) {
    if (auto found = entry.lexicon->get(phrase)) {
      if (auto* t = std::get_if<std::string>(&*found)) return t->empty() ? std::string(phrase) : *t;
      Quorix::Debug::log_warn("text(): the lexicon holds a compiled form of the phrase; its source text is used.");
      const auto& c = std::get<CompiledPtr>(*found);
      return c ? c->source : std::string(phrase);
    }
    if (entry.lexicon->AUTO() && !keyish) return std::string(phrase);
  }
  return std::string(phrase);
}

void Maketext::Utils::print(std::string_view phrase, const std::vector<Value>& args) {
  const std::string text = maketext(phrase, args);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void Maketext::Utils::print(std::string_view phrase, const std::vector<Value>& args, std::ostream& out) {
  out << maketext(phrase, args);
}

// Unlike print, this ends the text with a newline, and writes nothing at all when get finds the
// text not true.
void Maketext::Utils::say(std::string_view phrase, const std::vector<Value>& args) {
  if (auto line = get(phrase, args)) std::fwrite(line->data(), 1, line->size(), stdout);
}

void Maketext::Utils::say(std::string_view phrase, const std::vector<Value>& args, std::ostream& out) {
  if (auto line = get(phrase, args)) out << *line;
}

std::optional<std::string> Maketext::Utils::get(std::string_view phrase, const std::vector<Value>& args) {
  std::string r = maketext(phrase, args);
  if (!is_text_true(r)) return std::nullopt;
  return r + "\n";
}

// Swapping leaves the chosen part empty and hands its old content to the caller, who may keep or
// drop it. An unknown name removes nothing and returns an empty Cache.
Maketext::Utils::Cache Maketext::Utils::delete_cache(std::optional<std::string_view> name) {
  Cache removed;
  if (!name) {
    std::swap(removed, cache);
  } else if (*name == "makethis") {
    std::swap(removed.makethis, cache.makethis);
  } else if (*name == "makethis_base") {
    std::swap(removed.makethis_base, cache.makethis_base);
  } else if (*name == "get_asset_file") {
    std::swap(removed.get_asset_file, cache.get_asset_file);
  } else if (*name == "get_asset_dir") {
    std::swap(removed.get_asset_dir, cache.get_asset_dir);
  }
  return removed;
}

}  // namespace Quorix::CPAN::Locale
