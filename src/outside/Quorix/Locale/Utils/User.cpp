#include "Quorix/Locale/Utils/User.hpp"

#include "Quorix/Locale/Utils/Legacy.hpp"
#include "Quorix/QUDATA.hpp"

namespace Quorix::Locale::Utils::User {

void init_qudata_keys() {
  Value& data = QUDATA();
  if (!data.is_object()) return;
  if (truth(member(data, "LOCALE"))) return;
  const Value& lang = member(data, "LANG");
  if (truth(lang)) data["LOCALE"] = Legacy::map_old_style_to_new_style(text(lang));
}

}  // namespace Quorix::Locale::Utils::User
