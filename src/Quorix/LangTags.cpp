/*
 * Turns locale names and language preferences into lower-case language tags and derives fallback
 * tags from them. detect_ambient reads the environment and passes each candidate to
 * locale2language_tag, which rejects what does not yield a tag; the list functions then widen such
 * a result with broader or related languages. Order carries preference throughout, and where
 * duplicates are dropped the first occurrence keeps its place.
 */
#include "Quorix/LangTags.hpp"

#include <unicode/uloc.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <unordered_set>

#include "Quorix/Text.hpp"

namespace Quorix::LangTags {
namespace {

constexpr std::size_t MAX_TAGS = 32;

using Text::is_alnum;
using Text::is_alpha;
std::string lowered(std::string_view s) { return Text::to_lower(s); }

void push_unique(std::vector<std::string>& out, std::unordered_set<std::string>& seen, std::string t) {
  // insert copies t into the set, so t is still intact when it is moved into the list.
  if (seen.insert(t).second) out.push_back(std::move(t));
}

// Families of languages whose readers commonly read one another's.
const std::vector<std::vector<std::string_view>>& families() {
  static const std::vector<std::vector<std::string_view>> f = {
      {"es", "pt", "it", "fr", "ca", "gl", "ro"},
      {"da", "sv", "no", "nb", "nn", "is", "fo"},
      {"de", "nl", "lb", "fy", "af"},
      {"ru", "uk", "be"},
      {"pl", "cs", "sk"},
      {"sr", "hr", "bs", "sl", "mk", "bg"},
      {"ms", "id"},
  };
  return f;
}

}  // namespace

bool is_language_tag(std::string_view tag) {
  if (tag.empty()) return false;
  std::size_t i = 0, part = 0;
  // The bound includes tag.size() so that a trailing hyphen is seen as an empty last part: "en-"
  // comes round once more with i = 3 and is refused, while "en" leaves the loop with i = 3.
  while (i <= tag.size()) {
    std::size_t j = tag.find('-', i);
    if (j == std::string_view::npos) j = tag.size();
    std::string_view sub = tag.substr(i, j - i);
    if (sub.empty() || sub.size() > 8) return false;
    for (char c : sub)
      if (part == 0 ? !is_alpha(c) : !is_alnum(c)) return false;
    ++part;
    i = j + 1;
  }
  return true;
}

// A name without '_', '.' or '@' is taken as a language tag already and only checked and lowered;
// anything else goes through ICU as a locale name. "en-US" gives "en-us", and "pt_BR.UTF-8" is cut
// to "pt_BR" and gives "pt-br".
std::optional<std::string> locale2language_tag(std::string_view locale) {
  std::string_view s = locale;
  if (s.size() > 64) return std::nullopt;
  if (s.find('_') == std::string_view::npos && s.find('.') == std::string_view::npos &&
      s.find('@') == std::string_view::npos) {
    // "C" and "POSIX" are made of letters and would pass is_language_tag, so they are excluded by
    // name.
    if (s == "C" || s == "POSIX" || !is_language_tag(s)) return std::nullopt;
    return lowered(s);
  }
  std::string_view base = s.substr(0, s.find_first_of(".@"));
  if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;
  for (char c : base)
    if (!is_alnum(c) && c != '_' && c != '-') return std::nullopt;
  // A private tag ("i_qu_qa", "x_..."): its parts are no language, region or script, which
  // ICU's canonicalisation would make of them ("und-qa").
  if (base.size() > 2 && (base[1] == '_' || base[1] == '-') &&
      (Text::to_lower(base[0]) == 'i' || Text::to_lower(base[0]) == 'x')) {
    std::string tag = lowered(base);
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (!is_language_tag(tag)) return std::nullopt;
    return tag;
  }
  std::string id(base);
  char canon[ULOC_FULLNAME_CAPACITY];
  UErrorCode err = U_ZERO_ERROR;
  uloc_canonicalize(id.c_str(), canon, sizeof canon, &err);
  // A result that exactly fills the buffer is only a warning to ICU, not a failure, yet it has no
  // terminating zero, and canon is read as a C string next.
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  char tag[ULOC_FULLNAME_CAPACITY];
  err = U_ZERO_ERROR;
  uloc_toLanguageTag(canon, tag, sizeof tag, false, &err);
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  std::string out = lowered(tag);
  // Non-strict conversion can drop parts it cannot use and still succeed, leaving "und" when no
  // language remains.
  if (out.empty() || out == "und" || !is_language_tag(out)) return std::nullopt;
  return out;
}

// Swaps the prefix of a private tag ("i-foo" gives "x-foo") or the old and new code of a language,
// keeping the rest: "he-IL" gives "iw-il". Other tags give an empty list.
std::vector<std::string> alternate_language_tags(std::string_view tag_in) {
  std::string tag = lowered(tag_in);
  std::vector<std::string> out;
  if (tag.size() > 2 && (tag.compare(0, 2, "i-") == 0 || tag.compare(0, 2, "x-") == 0)) {
    out.push_back((tag[0] == 'i' ? "x" : "i") + tag.substr(1));
    return out;
  }
  static const std::pair<std::string_view, std::string_view> pairs[] = {{"he", "iw"}, {"iw", "he"}, {"yi", "ji"},
                                                                        {"ji", "yi"}, {"id", "in"}, {"in", "id"}};
  std::string_view primary = std::string_view(tag).substr(0, tag.find('-'));
  for (auto& [a, b] : pairs)
    if (primary == a) out.push_back(std::string(b) + tag.substr(primary.size()));
  return out;
}

// Cuts the tag at its last hyphen again and again, so the longest comes first: "zh-Hant-TW" gives
// "zh-hant", then "zh". A bare "i" or "x" names no language and is left out.
std::vector<std::string> super_languages(std::string_view tag_in) {
  std::string tag = lowered(tag_in);
  std::vector<std::string> out;
  std::size_t end = tag.rfind('-');
  while (end != std::string::npos && end > 0) {
    std::string sup = tag.substr(0, end);
    if (sup != "i" && sup != "x") out.push_back(sup);
    end = sup.rfind('-');
  }
  return out;
}

// Places each super-tag after the last of a run of neighbours that share it: "en-us", "en-gb",
// "fr" gives "en-us", "en-gb", "en", "fr". A super-tag that the caller listed keeps the caller's
// position.
std::vector<std::string> implicate_supers(const std::vector<std::string>& tags) {
  std::unordered_set<std::string> given(tags.begin(), tags.end());
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    push_unique(out, seen, tags[i]);
    for (const auto& sup : super_languages(tags[i])) {
      if (given.count(sup)) continue;
      // A later tag of the same run that shares the super-tag places it instead.
      bool shared_next = i + 1 < tags.size() && std::ranges::count(super_languages(tags[i + 1]), sup) > 0;
      if (!shared_next) push_unique(out, seen, sup);
    }
  }
  return out;
}

// Here the given tags all come before any super-tag: "en-us", "fr-ca", "fr" gives "en-us",
// "fr-ca", "fr", "en".
std::vector<std::string> implicate_supers_strictly(const std::vector<std::string>& tags) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& t : tags) push_unique(out, seen, t);
  for (const auto& t : tags)
    for (const auto& sup : super_languages(t)) push_unique(out, seen, sup);
  return out;
}

std::vector<std::string> panic_languages(const std::vector<std::string>& tags) {
  std::unordered_set<std::string> seen;
  // Seeding the set with the given tags keeps them out of the result. Only whole tags count, so
  // "pt-br" still brings in "pt" along with its family, and "en" comes last unless it was given.
  for (const auto& t : tags) seen.insert(lowered(t));
  std::vector<std::string> out;
  for (const auto& t : tags) {
    std::string primary = lowered(std::string_view(t).substr(0, t.find_first_of("-_")));
    for (const auto& family : families())
      if (std::ranges::find(family, primary) != family.end())
        for (auto lang : family) push_unique(out, seen, std::string(lang));
  }
  push_unique(out, seen, "en");
  return out;
}

std::vector<std::string> detect_ambient() {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string_view locale) {
    if (out.size() >= MAX_TAGS) return;
    if (auto t = locale2language_tag(locale)) push_unique(out, seen, *t);
  };
  const char* method = std::getenv("REQUEST_METHOD");
  const char* accept = std::getenv("HTTP_ACCEPT_LANGUAGE");
  // With both variables set this is a web request, and the function returns from this block even
  // if no tag was usable; the process's own locale is not consulted.
  if (method && *method && accept && *accept) {
    struct Wanted {
      std::string tag;
      double q;
      std::size_t order;
    };
    std::vector<Wanted> wanted;
    std::string_view s = accept;
    for (std::size_t i = 0; i <= s.size() && wanted.size() < MAX_TAGS;) {
      std::size_t j = s.find(',', i);
      if (j == std::string_view::npos) j = s.size();
      std::string_view item = s.substr(i, j - i);
      i = j + 1;
      std::string_view tag = item.substr(0, item.find(';'));
      while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
      while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
      double q = 1;
      if (auto semi = item.find(';'); semi != std::string_view::npos) {
        std::string_view params = item.substr(semi + 1);
        if (auto at = params.find("q="); at != std::string_view::npos) {
          std::string_view v = params.substr(at + 2);
          // On a parse error from_chars leaves q at 1, so the error code has to be checked as well
          // as the range.
          auto r = std::from_chars(v.data(), v.data() + v.size(), q);
          // Only a weight from 0 to 1 counts (not "nan", "inf" or 2).
          if (r.ec != std::errc() || !(q >= 0 && q <= 1)) q = 0;
        }
      }
      if (tag.empty() || tag == "*" || q <= 0) continue;
      wanted.push_back({std::string(tag), q, wanted.size()});
    }
    // Sorting must precede add, which keeps the first of equal tags. Being stable, it leaves equal
    // weights in header order: "de;q=0.5, en, fr;q=0.5" gives en, de, fr.
    std::ranges::stable_sort(wanted, [](const Wanted& a, const Wanted& b) { return a.q > b.q; });
    for (const auto& w : wanted) add(w.tag);
    return out;
  }
  if (const char* language = std::getenv("LANGUAGE"); language && *language) {
    std::string_view s = language;
    for (std::size_t i = 0; i <= s.size();) {
      std::size_t j = s.find(':', i);
      if (j == std::string_view::npos) j = s.size();
      if (j > i) add(s.substr(i, j - i));
      i = j + 1;
    }
  }
  // A variable that is set does not hide the later ones; each adds its tag. LANGUAGE "de:fr" with
  // LANG "en_GB.UTF-8" gives "de", "fr", "en-gb" when the other two are unset.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v && *v) add(v);
  return out;
}

}  // namespace Quorix::LangTags
