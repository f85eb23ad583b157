// Brelmont::ACLS::Data: the catalogue of every access right (ACL) an administrator can hold:
// its name, the category and subcategory it is shown in, its title and a few flags. Besides the
// 64 fixed rights it holds additional rights that optional components register at run time.
//
//   Quorix::Value acls = Brelmont::ACLS::Data::ACLS();   // a new map on every call
//   if (Quorix::truth(acls["passwd"]["zonedesk"])) ...
//   Brelmont::ACLS::Data::add_additional({{"title", "Backups"},
//       {"acls", {{{"key", "software-backup"}, {"title", "Backups"}}}}});
//
// Entries of ACLS: right name to its Right (category, subcategory, title, and optionally
// description, description_is_warning, default, zonedesk, warning_manage_tokens_only). Titles
// and descriptions are localisable strings, shown in the reader's language when they are
// shown; the additional rights' titles are raw ones (Quorix::LocaleString::Raw: the component's
// own words, shown as they are). The JSON form (to_json) writes each string through its
// TO_JSON: the shown text, or its frozen form while a freeze guard lives. On a ZONEDESK server
// only the rights marked zonedesk, and every additional right, are offered.
//
// add_additional throws a plain error text naming what is missing; nothing is recorded then.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/LocaleString.hpp"
#include "Quorix/Value.hpp"

namespace Brelmont::ACLS::Data {

// A title or description; never changed once made, so catalogues share them.
using Text = std::shared_ptr<const Quorix::LocaleString>;

struct Right {
  std::string category;
  std::string subcategory;
  Text title;
  Text description;  // null: none
  std::optional<int> description_is_warning;
  std::optional<int> default_;
  bool zonedesk = false;
  bool warning_manage_tokens_only = false;
};
using Catalogue = std::map<std::string, Right, std::less<>>;

struct Category {
  Text title;
  Text description;  // null: none
  std::vector<std::string> subcategories;
};

struct SubCategory {
  Text title;
  Text description;    // null: none
  bool basic = false;  // the set every new administrator starts with
  std::vector<std::string> acls;
};

// The key of the category in which additional rights are shown.
inline constexpr std::string_view ADDITIONAL_CATEGORY = "additional-software";

// The seven category keys in display order.
inline constexpr std::array<std::string_view, 7> ORDERED_CATEGORIES = {
    "standard",           "accounts", "packages-and-limits", ADDITIONAL_CATEGORY,
    "server-information", "advanced", "super-privileges"};

// The catalogue, as a new map on every call.
Catalogue ACLS();
// The names of the rights of ACLS, sorted, without building their attributes.
std::vector<std::string> acl_names();
// The names of the rights of ACLS whose default is true, in ascending order.
std::vector<std::string> get_default_acls();
// Category key to {title, description (not for the additional and super categories),
// subcategories: the ordered subcategory keys}.
std::map<std::string, Category, std::less<>> CATEGORIES_METADATA();
// Subcategory key to {title, description (the basic subcategory only), acls: the rights shown};
// each additional subcategory under its title, with its rights sorted.
std::map<std::string, SubCategory, std::less<>> SUB_CATEGORIES();

// JSON forms: the attributes as named above (default as "default"; absent ones left out).
void to_json(Quorix::Value& j, const Right& r);
void to_json(Quorix::Value& j, const Category& c);
void to_json(Quorix::Value& j, const SubCategory& s);

// Registers additional rights: options {title: subcategory title, acls: [{key, title}...]}.
void add_additional(const Quorix::Value& options);
// Forgets every additional right.
void _reset_additional();

}  // namespace Brelmont::ACLS::Data
