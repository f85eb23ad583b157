#include "Quorix/Locale/Utils/User.hpp"

#include "Quorix/Config/LoadQuUserFile/CurrentUser.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/Locale/Utils/Legacy.hpp"
#include "Quorix/QUDATA.hpp"
#include "Quorix/User.hpp"

namespace Quorix::Locale::Utils::User {

void init_qudata_keys() {
  Value& data = QUDATA();
  if (!data.is_object()) return;
  if (truth(member(data, "LOCALE"))) return;
  const Value& lang = member(data, "LANG");
  if (truth(lang)) data["LOCALE"] = Legacy::map_old_style_to_new_style(text(lang));
}

std::string get_user_locale(std::optional<std::string_view> user) {
  const Value data = Config::LoadQuUserFile::CurrentUser::load(user ? *user : std::string_view(Quorix::user()));
  if (const Value& locale = member(data, "LOCALE"); truth(locale)) return text(locale);
  if (const Value& lang = member(data, "LANG"); truth(lang)) return Legacy::map_old_style_to_new_style(text(lang));
  if (auto server = Quorix::Locale::get_server_locale(); server && truth(Value(*server))) return *server;
  return std::string(Quorix::Locale::BASE_TAG);
}

}  // namespace Quorix::Locale::Utils::User
