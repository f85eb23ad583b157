// Brelmont::ACLS::Data: the catalogue of every access right (ACL) an administrator can hold:
// its name, the category and subcategory it is shown in, its title and a few flags. Besides the
// 64 fixed rights it holds additional rights that optional components register at run time.
//
//   Quorix::Value acls = Brelmont::ACLS::Data::ACLS();   // a new map on every call
//   if (Quorix::truth(acls["passwd"]["zonedesk"])) ...
//   Brelmont::ACLS::Data::add_additional({{"title", "Backups"},
//       {"acls", {{{"key", "software-backup"}, {"title", "Backups"}}}}});
//
// Entries of ACLS: right name to {category, subcategory, title, and optionally description,
// description_is_warning, default, zonedesk, warning_manage_tokens_only}. Titles and
// descriptions are localisable strings in their frozen form: the list [class, phrase], with
// class "Quorix::LocaleString" (shown translated) or "Quorix::LocaleString::Raw" (shown as it
// is: the titles of additional rights). On a ZONEDESK server only the rights marked zonedesk,
// and every additional right, are offered.
//
// add_additional throws a plain error text naming what is missing; nothing is recorded then.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Value.hpp"

namespace Brelmont::ACLS::Data {

inline constexpr std::string_view LOCALE_STRING_CLASS = "Quorix::LocaleString";
inline constexpr std::string_view RAW_LOCALE_STRING_CLASS = "Quorix::LocaleString::Raw";

// The key of the category in which additional rights are shown.
inline constexpr std::string_view ADDITIONAL_CATEGORY = "additional-software";

// The seven category keys in display order.
inline constexpr std::array<std::string_view, 7> ORDERED_CATEGORIES = {
    "standard", "accounts", "packages-and-limits", ADDITIONAL_CATEGORY,
    "server-information", "advanced", "super-privileges"};

// The catalogue, as a new map on every call.
Quorix::Value ACLS();
// The names of the rights of ACLS, sorted, without building their attributes.
std::vector<std::string> acl_names();
// The names of the rights of ACLS whose default is true, in ascending order.
std::vector<std::string> get_default_acls();
// Category key to {title, description (not for the additional and super categories),
// subcategories: the ordered subcategory keys}.
Quorix::Value CATEGORIES_METADATA();
// Subcategory key to {title, description (the basic subcategory only), acls: the rights shown};
// each additional subcategory under its title, with its rights sorted.
Quorix::Value SUB_CATEGORIES();

// Registers additional rights: options {title: subcategory title, acls: [{key, title}...]}.
void add_additional(const Quorix::Value& options);
// Forgets every additional right.
void _reset_additional();

}  // namespace Brelmont::ACLS::Data
