#include "Quorix/Locale/Utils/Legacy.hpp"

#include <array>
#include <utility>

#include "Quorix/Text.hpp"

namespace Quorix::Locale::Utils::Legacy {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> OLD_NAMES{{
    {"arabic", "ar"},  {"bulgarian", "bg"}, {"chinese", "zh"}, {"czech", "cs"},     {"danish", "da"},
    {"deutsch", "de"}, {"dutch", "nl"},     {"english", "en"}, {"finnish", "fi"},   {"french", "fr"},
    {"german", "de"},  {"greek", "el"},     {"hebrew", "he"},  {"hungarian", "hu"}, {"indonesian", "id"},
    {"italian", "it"}, {"japanese", "ja"},  {"korean", "ko"},  {"polish", "pl"},    {"portuguese", "pt"},
    {"russian", "ru"}, {"spanish", "es"},   {"swedish", "sv"}, {"turkish", "tr"},
}};

}  // namespace

std::string map_old_style_to_new_style(std::string_view tag) {
  std::string out;
  for (char c : tag) {
    if (c == '.' || c == '@') break;
    if (Quorix::Text::is_upper(c)) c = Quorix::Text::to_lower(c);
    else if (c == '-') c = '_';
    out += c;
  }
  // "english-utf8" and the like: the name before the first separator.
  std::string_view name = out;
  if (auto sep = name.find('_'); sep != std::string_view::npos && sep > 3) name = name.substr(0, sep);
  for (const auto& [old, tag_now] : OLD_NAMES)
    if (name == old) return std::string(tag_now);
  return out;
}

std::vector<std::string> map_any_old_style_to_new_style(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  out.reserve(tags.size());
  for (const auto& t : tags) out.push_back(map_old_style_to_new_style(t));
  return out;
}

std::string get_best_guess_of_legacy_from_locale(std::string_view tag) {
  const std::string clean = map_old_style_to_new_style(tag);
  std::string_view language = clean;
  language = language.substr(0, language.find('_'));
  // "deutsch" and "german" name one language: the English name is the one kept.
  for (const auto& [old, tag_now] : OLD_NAMES)
    if (tag_now == language && old != "deutsch") return std::string(old);
  return clean;
}

}  // namespace Quorix::Locale::Utils::Legacy
