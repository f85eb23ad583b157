// Handles of the bracket-method base for any language, without lexicon files: class "T" (every
// phrase is its own text) and one class "T::<tag>" per language asked for.
//
//   Maketext::Utils& fr = quorix_test::handle("fr");
//   fr.maketext("[numf,_1]", {1234.5});       // "1 234,5"
#pragma once

#include <map>
#include <string>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"

namespace quorix_test {

// The languages the locale tests cover: Latin, Arabic (its digits, right to left), Indian
// grouping, CJK, three plural forms and a regional variant.
inline const std::vector<std::string>& test_tags() {
  static const std::vector<std::string> tags = {"en", "de", "fr", "ar", "hi", "ja", "ru", "pt_br"};
  return tags;
}

inline Quorix::CPAN::Locale::Maketext::Utils& handle(const std::string& tag) {
  using Quorix::CPAN::Locale::Maketext;
  static std::map<std::string, Quorix::CPAN::Locale::HandlePtr> handles;
  auto& h = handles[tag];
  if (!h) {
    auto& base = Maketext::define_class("T", {std::string(Maketext::Utils::CLASS)});
    if (!base.Lexicon) base.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"_AUTO", "1"}});
    Maketext::define_class("T::" + tag, {"T"});
    h = Maketext::create("T::" + tag);
  }
  return static_cast<Maketext::Utils&>(*h);
}

}  // namespace quorix_test
