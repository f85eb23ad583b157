// Quorix::App: which of the product's three web applications this process serves.
//
//   Quorix::App::appname("brelmont");        // the entry point, before anything else
//   if (Quorix::App::is_bmt()) ...           // the locale layer, the token store
//   Quorix::App::set_appname("bmt");         // stores the canonical name "brelmontd"
//
//   application               accepted names                    display name
//   account control panel     quorix, quorixd                   Quorix
//   webmail                   webmail, webmaild                 Webmail
//   administration interface  brelmont, bmt, brelmontd          BMT
//
// The name starts as "quorix". get_normalized_name throws a plain error text when the name
// belongs to no application; nothing else here fails.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::App {

inline constexpr std::string_view QUORIX_SHORT = "quorix";
inline constexpr std::string_view QUORIX_CANONICAL = "quorixd";
inline constexpr std::string_view WEBMAIL_SHORT = "webmail";
inline constexpr std::string_view WEBMAIL_CANONICAL = "webmaild";
inline constexpr std::string_view BMT_SHORT = "brelmont";
inline constexpr std::string_view BMT_ALIAS = "bmt";
inline constexpr std::string_view BMT_CANONICAL = "brelmontd";

inline constexpr std::string_view QUORIX_DISPLAY = "Quorix";
inline constexpr std::string_view WEBMAIL_DISPLAY = "Webmail";
inline constexpr std::string_view BMT_DISPLAY = "BMT";

// The application name as stored (get) and setting it unchanged (set).
const std::string& appname();
void appname(std::string_view name);

// A free text for the caller's own use; empty at start.
const std::string& context();
void context(std::string_view text);

bool is_quorix();
bool is_webmail();
bool is_bmt();

// The canonical name of the application a name belongs to; other names come back unchanged.
std::string get_canonical_appname(std::string_view name);
// Stores the canonical form of the name and returns it.
std::string set_appname(std::string_view name);
// The current application's short name; a plain error text when it belongs to none.
std::string get_normalized_name();
std::string get_context_display_name();

}  // namespace Quorix::App
