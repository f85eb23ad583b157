#include "Quorix/Locale/Utils/User/Modify.hpp"

#include <sys/stat.h>

#include "Quorix/Config/HasQuUserFile.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Mkdir.hpp"
#include "Quorix/QUDATA.hpp"
#include "Quorix/Transaction/File/JSON.hpp"
#include "Quorix/User.hpp"

namespace Quorix::Locale::Utils::User::Modify {

bool save_user_locale(std::string_view tag, std::string_view legacy_name, std::string_view user) {
  auto path = Config::HasQuUserFile::quuser_file_path(user);
  if (!path || tag.empty()) return false;
  try {
    // The account files' directory is made when missing; an existing one keeps its mode.
    const std::string dir(Config::HasQuUserFile::QUUSER_DIR);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) Mkdir::ensure_directory_existence_and_mode(dir, 0755);
    Transaction::File::JSON txn({.path = *path, .permissions = 0600});
    Value& data = txn.get_data();
    if (!data.is_object()) data = Value::object();
    data["LOCALE"] = std::string(tag);
    data["LANG"] = std::string(legacy_name);
    txn.save_and_close_or_die();
  } catch (const std::exception& e) {
    Debug::log_warn("The locale of “" + std::string(user) + "” could not be saved: " + Exception::get_string_no_id(e));
    return false;
  }
  if (user == Quorix::user() && QUDATA().is_object()) {
    QUDATA()["LOCALE"] = std::string(tag);
    QUDATA()["LANG"] = std::string(legacy_name);
  }
  return true;
}

}  // namespace Quorix::Locale::Utils::User::Modify
