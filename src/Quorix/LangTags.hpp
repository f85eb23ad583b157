// Quorix::LangTags: the language-tag operations the formatter's class resolution needs.
//
// Tags are handled in their lower-case hyphenated form ("pt-br", "i-default"). A locale name
// ("de_DE.UTF-8", "sr_RS@latin") is turned into a tag by ICU's canonicalisation; super-tags are
// the shorter prefixes of a tag ("en" for "en-us"); panic languages are related languages a
// reader of the wanted ones would likely accept, ending with "en".
//
//   auto tags = Quorix::LangTags::implicate_supers({"en-us", "fr-ca"});  // en-us en fr-ca fr
//
// Nothing here throws; texts that are no tag give nothing (or are skipped in lists).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorix::LangTags {

// True for a tag of the form primary(-subtag)*, primary 1-8 letters, subtags 1-8 letters/digits.
bool is_language_tag(std::string_view tag);
// The tag of a locale name or of a tag in any case; nothing for "C", "POSIX" and non-tags.
std::optional<std::string> locale2language_tag(std::string_view locale);
// Other spellings of the same language ("he" and "iw", "i-" and "x-" private tags).
std::vector<std::string> alternate_language_tags(std::string_view tag);
// The super-tags of one tag, longest first ("en-us-x" gives "en-us", "en").
std::vector<std::string> super_languages(std::string_view tag);
// Each tag followed by its super-tags, a super-tag placed after the last tag of a run that
// shares it and never repeated (tight form).
std::vector<std::string> implicate_supers(const std::vector<std::string>& tags);
// The tags, then every missing super-tag at the end (strict form).
std::vector<std::string> implicate_supers_strictly(const std::vector<std::string>& tags);
// Related languages of the tags, not already among them, ending with "en".
std::vector<std::string> panic_languages(const std::vector<std::string>& tags);
// The process's language preferences: HTTP_ACCEPT_LANGUAGE in a CGI request, else LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG, as tags, best first, without repetition (at most 32).
std::vector<std::string> detect_ambient();

}  // namespace Quorix::LangTags
