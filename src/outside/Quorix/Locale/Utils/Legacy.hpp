// Quorix::Locale::Utils::Legacy (stand-in): old-style language names and locale spellings
// turned into the tags the locale handle uses.
//
//   map_any_old_style_to_new_style({"german", "pt-BR", "de_DE.UTF-8"})   // {"de", "pt_br", "de_de"}
//
// Old language names ("english", "deutsch", ...) map through a fixed table; anything else is
// lower-cased, "-" becomes "_" and an encoding or modifier (".UTF-8", "@euro") is dropped.
// get_best_guess_of_legacy_from_locale goes the other way, for files that still keep the old
// name beside the tag. Never throws; what cannot be mapped comes back in that cleaned form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Quorix::Locale::Utils::Legacy {

std::string map_old_style_to_new_style(std::string_view tag);
std::vector<std::string> map_any_old_style_to_new_style(const std::vector<std::string>& tags);
// The old language name of a tag's language ("pt_br" gives "portuguese"), else the tag itself.
std::string get_best_guess_of_legacy_from_locale(std::string_view tag);

}  // namespace Quorix::Locale::Utils::Legacy
