// Brelmont::ACLS: what the authenticated administrator of this request may do.
//
//   Brelmont::ACLS::init_acls();              // once per process, for REMOTE_USER
//   if (!Brelmont::ACLS::hasroot()) ... refuse
//   if (Brelmont::ACLS::checkacl("list-accts")) ...
//
// init_acls computes the access-right map ACL() (right name to a true or false value) from the
// user in REMOTE_USER: the superuser "root" holds the super right "all"; anyone else holds the
// reseller privileges stored for them; when the request was authenticated by an API token
// (BMT_API_TOKEN_NAME names it) the map is narrowed to what that token grants, never widened.
// The map stays until clear_acls. default_() holds every catalogue right at 0 and each dynamic
// right (contributed by optional components through their configuration drivers) at its
// default.
//
// Named ACL lists are files in Quorix::ConfigFiles::ACL_LISTS_DIR, one "right=1" or "right=0"
// line per right; save_acl_list replaces a list atomically and refuses names that could leave
// the directory.
//
// Errors: init_acls throws when the request's API token store cannot be read (see
// Quorix::Security::Authn::APITokens) or during a build step; the list functions report
// failures in their results.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quorix/Value.hpp"

namespace Brelmont::ACLS {

inline constexpr std::string_view SUPERUSER = "root";
inline constexpr std::string_view SUPER_RIGHT = "all";
// save_acl_list takes each right under this prefix followed by its name.
inline constexpr std::string_view ACL_LIST_OPTION_PREFIX = "acl-";
inline constexpr std::string_view GRANTED_MARK = "1";
inline constexpr std::string_view NOT_GRANTED_MARK = "0";
// The driver method that gives a component's dynamic rights.
inline constexpr std::string_view DYNAMIC_ACL_METHOD = "get_acls";

// The module-level state.
Quorix::Value& ACL();
Quorix::Value& default_();
bool& did_dynamic_acl_update();

// True (1) when a map was computed for a user or already present; false (nothing) without an
// authenticated user, in which case every right is 0.
bool init_acls();
bool acls_are_initialized();
int clear_acls();
int hasroot();
// Whether the given user has the super right, leaving the current map and REMOTE_USER alone.
bool user_has_root(std::string_view user);
int checkacl(std::string_view name);
inline int xml_checkacl(std::string_view name) { return checkacl(name); }
// The current name of a legacy right, else the name itself.
std::string acl_compat(std::string_view name);
// The stored reseller privileges of REMOTE_USER, adjusted (below "all", disabled components).
Quorix::Value get_filtered_reseller_privs();

// Dynamic rights: component name to a list of items {acl, name, acl_subcat, default_value}.
using DynamicAclLists = std::pair<Quorix::Value, Quorix::Value>;  // (enabled, disabled)
// Registers the dynamic rights once per process, then returns (enabled, disabled).
DynamicAclLists get_dynamic_acl_lists();

// Options: acllist (the name) and, for every right, ACL_LIST_OPTION_PREFIX + right = mark.
// Returns (1, message) or (0, message).
std::pair<int, std::string> save_acl_list(const Quorix::Value& options);
// List name to its right map; only the named list when a name is given.
Quorix::Value list_acls(std::string_view name = {});
// Forgets the rights for the process and rewrites every stored list without them; nullopt
// when no name is given or no list is stored, else whether every list was saved.
std::optional<bool> remove_acls_from_lists(const std::vector<std::string>& names);

// Internals, for the token API and tests.
Quorix::Value _acls();
Quorix::Value _dynamic_acl_items();
DynamicAclLists _get_dynamic_acl_lists();
int _dynamic_acl_update();
// Whether a list name is refused (empty, or holding "(", ".." or "/").
bool _is_invalid_list_name(std::string_view name);

}  // namespace Brelmont::ACLS
