#include "Quorix/Locale/Utils/Display.hpp"

#include "Quorix/Locale.hpp"

namespace Quorix::Locale::Utils::Display {
namespace {

std::vector<std::string> installed(Quorix::Locale::Handle& lh) {
  std::vector<std::string> tags{std::string(Quorix::Locale::BASE_TAG)};
  try {
    for (auto& t : lh.list_available_locales())
      if (t != Quorix::Locale::BASE_TAG) tags.push_back(t);
  } catch (const std::exception&) {
    // An unreadable lexicon directory leaves the base language alone.
  }
  return tags;
}

Value named(Quorix::Locale::Handle& lh, const std::vector<std::string>& tags) {
  Value menu = Value::object();
  auto names = lh.lang_names_hashref_list(tags);
  for (const auto& t : tags) {
    const Value& native = names.native ? member(*names.native, t) : Value();
    menu[t] = truth(native) ? native : Value(t);
  }
  return menu;
}

}  // namespace

Value get_locale_menu_hashref(Quorix::Locale::Handle& lh, const std::vector<Value>&) {
  return named(lh, installed(lh));
}

Value get_non_existent_locale_menu_hashref(Quorix::Locale::Handle& lh, const std::vector<Value>&) {
  const auto have = installed(lh);
  std::vector<std::string> missing;
  for (const auto& [tag, direction] : Quorix::Locale::known_locales_character_orientation()) {
    bool found = false;
    for (const auto& h : have) found = found || h == tag;
    if (!found && !tag.starts_with(Quorix::Locale::PRIVATE_TAG_PREFIX)) missing.push_back(tag);
  }
  Value menu = named(lh, missing);
  menu.erase(std::string(Quorix::Locale::BASE_TAG));
  return menu;
}

}  // namespace Quorix::Locale::Utils::Display
