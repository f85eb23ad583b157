#include "Quorix/Locale/Utils/V3rdparty.hpp"

#include <array>
#include <utility>

#include "Quorix/Locale.hpp"
#include "Quorix/QUDATA.hpp"

namespace Quorix::Locale::Utils::V3rdparty {
namespace {

constexpr std::array<std::string_view, 2> APPLICATIONS = {"phpmyadmin", "roundcube"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> APPLICATION_TAGS{{
    {"ar", "ar_SA"},
    {"de", "de_DE"},
    {"en", "en_US"},
    {"es", "es_ES"},
    {"fr", "fr_FR"},
    {"it", "it_IT"},
    {"ja", "ja_JP"},
    {"nl", "nl_NL"},
    {"pt", "pt_PT"},
    {"pt_br", "pt_BR"},
    {"ru", "ru_RU"},
    {"zh", "zh_CN"},
}};

bool known(std::string_view application) {
  for (auto a : APPLICATIONS)
    if (a == application) return true;
  return false;
}

}  // namespace

std::optional<std::string> get_app_setting(Quorix::Locale::Handle&, std::string_view application) {
  if (!known(application)) return std::nullopt;
  const Value& v = member(QUDATA(), std::string(application) + "_locale");
  if (!truth(v)) return std::nullopt;
  return text(v);
}

std::optional<std::string> get_3rdparty_lang(Quorix::Locale::Handle& lh, std::string_view application) {
  if (!known(application)) return std::nullopt;
  const std::string tag = lh.get_language_tag();
  for (const std::string_view t : {std::string_view(tag), std::string_view(tag).substr(0, tag.find('_'))})
    for (const auto& [ours, theirs] : APPLICATION_TAGS)
      if (ours == t) return std::string(theirs);
  return std::nullopt;
}

std::vector<std::string> get_3rdparty_list(Quorix::Locale::Handle&) {
  return {APPLICATIONS.begin(), APPLICATIONS.end()};
}

}  // namespace Quorix::Locale::Utils::V3rdparty
