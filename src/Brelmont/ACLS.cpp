#include "Brelmont/ACLS.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>

#include "Brelmont/ACLS/Cache.hpp"
#include "Brelmont/ACLS/Data.hpp"
#include "Quorix/Component.hpp"
#include "Quorix/Config/ConfigObj.hpp"
#include "Quorix/ConfigFiles.hpp"
#include "Quorix/FileUtils/Write.hpp"
#include "Quorix/LoadFile.hpp"
#include "Quorix/Local.hpp"
#include "Quorix/Mkdir.hpp"
#include "Quorix/Reseller.hpp"
#include "Quorix/SV.hpp"
#include "Quorix/Security/Authn/APITokens.hpp"
#include "Quorix/Text.hpp"

namespace Brelmont::ACLS {

using Quorix::Value;

namespace {

bool& initialized() {
  static bool flag = false;
  return flag;
}
Value& enabled_dynamic() {
  static Value v = Value::object();
  return v;
}
Value& disabled_dynamic() {
  static Value v = Value::object();
  return v;
}

using Quorix::Text::env;

// Sets an environment variable for a scope and puts the former value (or its absence) back.
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvOverride() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A build tool compiling the program would load its marker module; this program is compiled
// ahead of time, so no request ever runs inside a build step.
bool in_build_step() { return false; }

bool is_super_map(const Value& acl) { return Quorix::truth(Quorix::member(acl, SUPER_RIGHT)); }

bool& catalogue_in_default() {
  static bool flag = false;
  return flag;
}

void fill_default_from_catalogue() {
  Value d = Value::object();
  // The names come sorted: each goes in at the end of the map without a search.
  auto& rights = d.get_ref<Value::object_t&>();
  for (auto& name : Data::acl_names()) rights.emplace_hint(rights.end(), std::move(name), 0);
  default_() = std::move(d);
  catalogue_in_default() = true;
}

// The default map as init_acls leaves it plus the dynamic rights, without losing what is there:
// a list written from an incomplete map would lose the rights it lacks.
void complete_default() {
  if (!did_dynamic_acl_update()) _dynamic_acl_update();
  if (catalogue_in_default()) return;
  Value present = std::move(default_());
  fill_default_from_catalogue();
  for (auto& [k, v] : present.items()) default_()[k] = v;
}

std::string list_path(std::string_view name) {
  return std::string(Quorix::ConfigFiles::ACL_LISTS_DIR) + "/" + std::string(name);
}

// Creates the list directory (and missing parents) with mode 0755.
bool ensure_list_dir() {
  try {
    Quorix::Mkdir::make_missing(std::string(Quorix::ConfigFiles::ACL_LISTS_DIR), 0755);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Writes the content beside the target and renames it over the target, so that a crash leaves
// the old list or the new one, never a part. The temporary name holds "(", which no list name
// may hold, so a left-over file is never read as a list.
bool atomic_write(const std::string& target, const std::string& content) {
  try {
    Quorix::FileUtils::Write::overwrite(
        target, content, 0644, {.tmp_template = std::string(Quorix::ConfigFiles::ACL_LISTS_DIR) + "/(saving)"});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Value read_list(const std::string& path) {
  std::string text;
  try {
    // A link or FIFO planted in the directory is skipped like a file that cannot be opened.
    text = Quorix::LoadFile::loadfile(path, {{"regular_file", 1}});
  } catch (const std::exception&) {
    return nullptr;
  }
  std::istringstream in(text);
  Value rights = Value::object();
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) rights[line] = nullptr;
    else rights[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return rights;
}

}  // namespace

Value& ACL() {
  static Value v = Value::object();
  return v;
}

Value& default_() {
  static Value v = Value::object();
  return v;
}

bool& did_dynamic_acl_update() {
  static bool flag = false;
  return flag;
}

bool init_acls() {
  if (in_build_step()) throw std::runtime_error("Access rights cannot be set up at build time.");
  if (!ACL().empty()) return true;
  fill_default_from_catalogue();
  if (env("REMOTE_USER").empty()) {
    ACL() = default_();
    initialized() = true;
    return false;
  }
  ACL() = _acls();
  initialized() = true;
  return true;
}

bool acls_are_initialized() { return initialized(); }

int clear_acls() {
  ACL() = Value::object();
  initialized() = false;
  return 1;
}

int hasroot() { return is_super_map(ACL()) ? 1 : 0; }

bool user_has_root(std::string_view user) {
  // The request's own rights are back when the question has been answered.
  Quorix::Local<Value> acl(ACL(), Value::object());
  Quorix::Local<bool> init(initialized(), initialized());
  EnvOverride remote_user("REMOTE_USER", std::string(user));
  init_acls();
  return hasroot() == 1;
}

Value _acls() {
  const std::string user = env("REMOTE_USER");
  Value acl = default_();
  if (user == SUPERUSER) {
    acl[SUPER_RIGHT] = 1;
  } else {
    const Value privs = get_filtered_reseller_privs();
    for (const auto& [name, value] : privs.items()) acl[name] = value;
  }
  const std::string token_name = env("BMT_API_TOKEN_NAME");
  if (token_name.empty()) return acl;

  // Authenticated by an API token: the token may only narrow what its owner holds. The token
  // was checked (expiry, address) when the request was authenticated.
  Quorix::Security::Authn::APITokens::brelmont store(Value{{"user", user}});
  auto token = store.get_token_details_by_name(token_name);
  if (!token) return default_();
  token->filter_acls(acl);
  return acl;
}

Value get_filtered_reseller_privs() {
  Value privs = Quorix::Reseller::get_one_reseller_privs(env("REMOTE_USER"));
  if (!privs.is_object()) privs = Value::object();
  if (is_super_map(privs)) return Value{{std::string(SUPER_RIGHT), 1}};
  const auto [enabled, disabled] = get_dynamic_acl_lists();
  for (const auto& [component, items] : disabled.items())
    for (const auto& item : items) {
      const std::string acl = Quorix::text(Quorix::member(item, "acl"));
      if (privs.contains(acl)) privs[acl] = 0;
    }
  if (privs.contains("onlyselfandglobalpkgs")) privs["viewglobalpackages"] = privs["onlyselfandglobalpkgs"];
  return privs;
}

std::string acl_compat(std::string_view name) {
  if (name == "onlyselfandglobalpkgs") return "viewglobalpackages";
  return std::string(name);
}

int checkacl(std::string_view name) {
  if (name.empty()) return 0;
  if (is_super_map(ACL())) {
    static constexpr std::string_view software = "software-";
    if (name.starts_with(software)) {
      const std::string component(name.substr(software.size()));
      return get_dynamic_acl_lists().second.contains(component) ? 0 : 1;
    }
    return 1;
  }
  return Quorix::truth(Quorix::member(ACL(), acl_compat(name))) ? 1 : 0;
}

Value _dynamic_acl_items() {
  Value items = Quorix::Config::ConfigObj().call_all(DYNAMIC_ACL_METHOD);
  return Quorix::truth(items) && items.is_object() ? items : Value::object();
}

DynamicAclLists _get_dynamic_acl_lists() {
  Value& enabled = enabled_dynamic();
  Value& disabled = disabled_dynamic();
  if (!enabled.empty() && !disabled.empty() && !ACL().empty()) return {enabled, disabled};
  enabled = Value::object();
  disabled = Value::object();
  if (auto cached = Cache::load_dynamic_acl_cache_if_current()) {
    enabled = cached->first.is_object() ? cached->first : Value::object();
    disabled = cached->second.is_object() ? cached->second : Value::object();
    return {enabled, disabled};
  }
  const Value items = _dynamic_acl_items();
  Quorix::Component& components = Quorix::Component::init();
  const std::vector<std::string> names = components.get_components();
  if (names.empty()) {
    enabled = items;
  } else {
    const auto status = components.get_component_configured_status(names);
    for (const auto& [component, list] : items.items()) {
      const auto it = status.find(component);
      (it != status.end() && !it->second ? disabled : enabled)[component] = list;
    }
  }
  try {
    Cache::write_dynamic_acl_cache(enabled, disabled);
  } catch (const std::exception&) {
    // The cache only saves work; the lists are right without it.
  }
  return {enabled, disabled};
}

int _dynamic_acl_update() {
  did_dynamic_acl_update() = true;
  const auto [enabled, disabled] = _get_dynamic_acl_lists();
  for (const auto& [component, items] : enabled.items())
    for (const auto& item : items) {
      const std::string acl = Quorix::text(Quorix::member(item, "acl"));
      Data::add_additional({{"title", Quorix::member(item, "acl_subcat")},
                            {"acls", Value::array({{{"key", acl}, {"title", Quorix::member(item, "name")}}})}});
      default_()[acl] = Quorix::member(item, "default_value");
    }
  return 1;
}

DynamicAclLists get_dynamic_acl_lists() {
  if (!did_dynamic_acl_update()) _dynamic_acl_update();
  return _get_dynamic_acl_lists();
}

bool _is_invalid_list_name(std::string_view name) {
  return name.empty() || name.find('(') != std::string_view::npos || name.find("..") != std::string_view::npos ||
         name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos;
}

std::pair<int, std::string> save_acl_list(const Value& options) {
  static constexpr const char* refused = "The ACL list could not be saved.";
  const std::string name = Quorix::text(Quorix::member(options, "acllist"));
  if (_is_invalid_list_name(name)) return {0, refused};
  Quorix::SV::untaint(name);
  complete_default();
  if (!ensure_list_dir()) return {0, refused};

  std::string content;
  for (const auto& [right, value] : default_().items()) {  // keys come sorted
    const Value& mark = Quorix::member(options, std::string(ACL_LIST_OPTION_PREFIX) + right);
    const bool granted = !mark.is_null() && Quorix::text(mark) == GRANTED_MARK;
    content += right + "=" + std::string(granted ? GRANTED_MARK : NOT_GRANTED_MARK) + "\n";
  }
  if (!atomic_write(list_path(name), content)) return {0, refused};
  return {1, "Saved ACL list: " + name};
}

Value list_acls(std::string_view name) {
  Value lists = Value::object();
  if (!name.empty()) {
    // The same names that save_acl_list refuses: nothing outside the directory is read.
    if (_is_invalid_list_name(name)) return lists;
    Value rights = read_list(list_path(name));
    if (!rights.is_null()) lists[std::string(name)] = std::move(rights);
    return lists;
  }
  DIR* d = ::opendir(std::string(Quorix::ConfigFiles::ACL_LISTS_DIR).c_str());
  if (!d) return lists;
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.find_first_not_of('.') == std::string::npos || _is_invalid_list_name(entry)) continue;
    const std::string path = list_path(entry);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    Value rights = read_list(path);
    if (!rights.is_null()) lists[entry] = std::move(rights);
  }
  ::closedir(d);
  return lists;
}

std::optional<bool> remove_acls_from_lists(const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  // Complete the map first, or the saves below would bring a removed right back.
  complete_default();
  for (const auto& n : names) default_().erase(n);
  const Value lists = list_acls();
  if (lists.empty()) return std::nullopt;
  bool all_saved = true;
  for (const auto& [list, rights] : lists.items()) {
    Value options = {{"acllist", list}};
    for (const auto& [right, mark] : rights.items()) options[std::string(ACL_LIST_OPTION_PREFIX) + right] = mark;
    all_saved = save_acl_list(options).first == 1 && all_saved;
  }
  return all_saved;
}

}  // namespace Brelmont::ACLS
