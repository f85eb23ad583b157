// Lexicon aliases, lexicon changes and locale assets of Quorix::CPAN::Locale::Maketext::Utils
// (declared in Quorix/CPAN/Locale/Maketext/Utils.hpp).
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/CPAN/Locales.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::CPAN::Locale {
namespace {

// The first tag component that never falls back to a language ("i_" private locales).
constexpr std::string_view PRIVATE_USE_PREFIX = "i";
constexpr std::string_view TAG_LEAD_IN = "Bad locale tag: ";

// The colon lets a qualified class name such as "A::B" pass; make_alias refuses it separately in
// the alias names.
bool is_name_char(char c) { return Quorix::Text::is_word(c) || c == ':'; }

// The not-implemented answer: no store could do it.
std::optional<bool> not_implemented() {
  // ENOSYS lets a caller tell this empty answer from the one del_lexicon_hash gives for unusable
  // arguments, which leaves errno alone.
  errno = ENOSYS;
  return std::nullopt;
}

// Null unless the class exists, has a lexicon, and that lexicon is tied to a store of the
// LookupStore kind. The const_cast is needed because tied() hands out a pointer to const while the
// callers add and remove hashes.
Maketext::Utils::LookupStore* lookup_store(std::string_view class_name) {
  Maketext::LanguageClass* cls = Maketext::find_class(class_name);
  if (!cls || !cls->Lexicon || !cls->Lexicon->tied()) return nullptr;
  return dynamic_cast<Maketext::Utils::LookupStore*>(const_cast<Maketext::LexiconStore*>(cls->Lexicon->tied()));
}

// "%s" replaced by the tag and "%%" by "%" (the printf form the patterns are written in).
std::string fill(std::string_view pattern, std::string_view tag) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // With the tag "de", "%s/a%%b" becomes "de/a%b". A percent sign before another character, or
    // at the very end, is copied unchanged, and the inserted tag is not scanned again.
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == '%')) {
      if (pattern[i + 1] == 's') out += tag;
      else out += '%';
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// A tag that could step out of the pattern's directory.
bool leaves_directory(std::string_view tag) {
  // Two dots count wherever they stand, so "a..b" is refused just like "../x".
  return tag.find('/') != std::string_view::npos || tag.find("..") != std::string_view::npos;
}

// Links are followed. Only a regular file or a directory can match, so a device or socket is
// neither.
bool is_kind(const std::string& path, bool directory) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

}  // namespace

bool Maketext::Utils::is_alias_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  for (char c : name)
    if (!is_name_char(c)) return false;
  return true;
}

// Defines each name as a class that inherits from class_name and shares its lexicon and encoding.
// With base set the aliases are placed under class_name itself, otherwise under its base class:
// for "A::de" with base class "A", the name "ger" becomes "A::ger". An unusable class name ends
// the call silently, and an unusable alias name is skipped.
void Maketext::Utils::make_alias(std::string_view class_name, const std::vector<std::string>& names, bool base) {
  if (!is_alias_name(class_name)) return;
  LanguageClass* cls = find_class(class_name);
  if (!cls) return;
  const std::string parent = base ? std::string(class_name) : get_base_class(class_name);
  // The lexicon must exist before it is shared. Copying a null pointer would leave the alias and
  // the class with separate lexicons once one of them got its own.
  if (!cls->Lexicon) cls->Lexicon = std::make_shared<Lexicon>();
  for (const auto& name : names) {
    if (!is_alias_name(name) || name.find(':') != std::string::npos) continue;
    LanguageClass& alias = define_class(parent + "::" + name);
    // An alias equal to the class's own name resolves to the class itself, which must not become
    // its own parent.
    if (&alias == cls) continue;
    // This copies the pointer, not the phrases, so a phrase added later through either class is
    // seen by both.
    alias.Lexicon = cls->Lexicon;
    alias.Encoding = cls->Encoding;
    alias.ISA = {cls->name};
  }
  clear_isa_scan();
}

// Expects an object of tags, each holding an object of phrases; parts of another shape are
// skipped. A phrase already present gets the new value.
void Maketext::Utils::append_to_lexicons(const Value& additions) {
  if (!additions.is_object()) return;
  const std::string base = get_base_class();
  for (const auto& [tag, phrases] : additions.items()) {
    if (!phrases.is_object()) continue;
    // A key consisting of just the MARKER character addresses the base class's own lexicon; a key
    // such as "de" addresses the class base + "::de".
    const std::string target = tag == std::string_view(&MARKER, 1) ? base : base + "::" + tag;
    LanguageClass* cls = find_class(target);
    if (!cls) {
      // A language not known so far becomes a new class derived from the base class, so phrases
      // can be added for it.
      cls = &define_class(target, {base});
      clear_isa_scan();
    }
    if (!cls->Lexicon) {
      cls->Lexicon = std::make_shared<Lexicon>();
      clear_isa_scan();
    }
    for (const auto& [phrase, value] : phrases.items()) {
      cls->Lexicon->set(phrase, value.is_string() ? value.get<std::string>() : ::Quorix::text(value));
      // A form compiled from the old text would hide the new one.
      _external_lex_cache.phrases.erase(phrase);
    }
  }
}

namespace {

// Picks the class, finds its store and runs op on it. The handle's own tag selects its language
// class; every other tag selects the base class. Without a lookup store the answer is empty, with
// errno set to ENOSYS.
template <class Op>
std::optional<bool> add_lexicon_hash(Maketext::Utils& h, std::string_view tag, std::string_view name, Op op) {
  const std::string target = tag == h.get_language_tag() ? h.get_language_class() : h.get_base_class();
  if (auto* store = lookup_store(target)) {
    // When the flag is set, a name already present counts as success without running op, so the
    // map passed this time is ignored even if its contents differ.
    if (h.add_lex_hash_silent_if_already_added && store->has_hash(name)) return true;
    return op(*store);
  }
  return not_implemented();
}

}  // namespace

std::optional<bool> Maketext::Utils::add_lexicon_override_hash(std::string_view tag, std::string_view name,
                                                               const Value& map) {
  return add_lexicon_hash(*this, tag, name, [&](LookupStore& s) { return s.add_lookup_override_hash(name, map); });
}

std::optional<bool> Maketext::Utils::add_lexicon_fallback_hash(std::string_view tag, std::string_view name,
                                                               const Value& map) {
  return add_lexicon_hash(*this, tag, name, [&](LookupStore& s) { return s.add_lookup_fallback_hash(name, map); });
}

std::optional<bool> Maketext::Utils::del_lexicon_hash(std::string_view name) {
  // The sole argument is a hash name here. ALL_LEXICONS in its place would be a scope without a
  // name, so it is refused.
  if (name == ALL_LEXICONS) return std::nullopt;
  return del_lexicon_hash(ALL_LEXICONS, name);
}

std::optional<bool> Maketext::Utils::del_lexicon_hash(std::string_view tag, std::string_view name) {
  // "0" counts as no tag, like an empty one.
  if (tag.empty() || tag == "0") return std::nullopt;
  if (tag == ALL_LEXICONS) {
    // Here true means that at least one store was found; what each store said about the name is
    // dropped. The single-tag path below returns the store's own answer instead.
    int count = 0;
    for (const std::string& cls : {get_base_class(), get_language_class()})
      if (auto* store = lookup_store(cls)) {
        store->del_lookup_hash(name);
        ++count;
      }
    if (count > 0) return true;
    return not_implemented();
  }
  const std::string target = tag == get_language_tag() ? get_language_class() : get_base_class();
  if (auto* store = lookup_store(target)) return store->del_lookup_hash(name);
  return not_implemented();
}

// ---- Locale assets ----------------------------------------------------------------------------

bool Maketext::Utils::_has_fallback_list(std::string_view tag) {
  // The answer is kept per tag, so a file created or filled later is not noticed by this cache.
  if (auto it = _has_fallback_list_cache.find(tag); it != _has_fallback_list_cache.end()) return it->second;
  KeepErrno keep;
  const std::string path = std::string(LOCALE_FALLBACK_CACHE_DIR) + "/" + std::string(tag);
  struct stat st;
  // Only a file that exists and is empty says there is no fallback list. A missing file tells
  // nothing, so the list is consulted, just as for a file with content.
  const bool use = ::stat(path.c_str(), &st) != 0 || st.st_size > 0;
  _has_fallback_list_cache.emplace(std::string(tag), use);
  return use;
}

// Calls probe with one tag after another, beginning with the requested or own tag, and returns the
// first hit. The later tags come from the locale's fallback list or, when that is known to be
// empty, from the short chain built here.
std::optional<std::string> Maketext::Utils::get_asset(const AssetProbe& probe, std::optional<std::string_view> tag) {
  const std::string root = tag ? std::string(*tag) : get_language_tag();
  // Checked before anything else because the tag becomes part of a path in _has_fallback_list.
  if (root.find('/') != std::string::npos) throw std::runtime_error(std::string(TAG_LEAD_IN) + root);
  if (auto found = probe(root)) return found;

  std::vector<std::string> chain;
  if (_has_fallback_list(root)) {
    if (auto obj = tag ? get_locales_obj(root) : get_locales_obj()) {
      chain = obj->get_fallback_list(get_fallback_list_special_lookup_coderef);
    }
  } else if (root != DEFAULT_TAG) {
    // For "de_at" the chain is "de" and then DEFAULT_TAG. Without an underscore find returns npos,
    // super equals root and is left out. "i_x" would give "i", which is no language and is left
    // out too.
    const std::string super = root.substr(0, root.find('_'));
    if (super != root && super != PRIVATE_USE_PREFIX) chain.push_back(super);
    chain.emplace_back(DEFAULT_TAG);
  }
  // root has already been probed, so it starts the list; a chain that names it or another tag
  // again does not probe it twice.
  std::vector<std::string> probed{root};
  for (const auto& t : chain) {
    bool seen = false;
    for (const auto& p : probed) seen = seen || p == t;
    if (seen) continue;
    probed.push_back(t);
    if (auto found = probe(t)) return found;
  }
  return std::nullopt;
}

namespace {

// Looks for an existing path by the find pattern and returns the result pattern filled with the
// same tag. Without a result pattern the path found is returned itself.
std::optional<std::string> asset(Maketext::Utils& h,
                                 std::map<std::string, std::map<std::string, std::optional<std::string>>>& cache,
                                 std::string_view find, std::optional<std::string_view> result_in, bool directory) {
  const std::string result = std::string(result_in ? *result_in : find);
  // The cache is keyed by the two patterns and not by the language, so an entry fits only the
  // language the handle had when it was made. References into a std::map survive insertions, so
  // by_result stays valid across the search.
  auto& by_result = cache[std::string(find)];
  if (auto it = by_result.find(result); it != by_result.end()) return it->second;
  std::optional<std::string> found;
  // get_asset throws for a tag with a slash; testing the handle's tag first turns that case into a
  // plain "not found".
  if (!leaves_directory(h.get_language_tag())) {
    found = h.get_asset([&](const std::string& tag) -> std::optional<std::string> {
      // With find "/a/%s.js", result "/u/%s.js" and the tag "de", "/a/de.js" is tested on disk but
      // "/u/de.js" is returned. The fallback tags are checked here as well, not just the handle's
      // own.
      if (leaves_directory(tag) || !is_kind(fill(find, tag), directory)) return std::nullopt;
      return fill(result, tag);
    });
  }
  // A miss is stored too, so the disk is not searched again for the same pair of patterns.
  by_result.emplace(result, found);
  return found;
}

}  // namespace

std::optional<std::string> Maketext::Utils::get_asset_file(std::string_view find,
                                                           std::optional<std::string_view> result) {
  return asset(*this, cache.get_asset_file, find, result, false);
}

std::optional<std::string> Maketext::Utils::get_asset_dir(std::string_view find,
                                                          std::optional<std::string_view> result) {
  return asset(*this, cache.get_asset_dir, find, result, true);
}

}  // namespace Quorix::CPAN::Locale
