/*
 * Keeps the application name and a free context text in two function-local statics and answers
 * questions about the application by matching the stored name against the accepted spellings. The
 * appname setter stores its text as given, whereas set_appname maps it to the canonical spelling
 * first, and both forms satisfy the same is_ checks. Nothing is cached apart from the name, so a
 * change shows in the next call.
 */
#include "Quorix/App.hpp"

#include <stdexcept>

namespace Quorix::App {
namespace {

std::string& name_store() {
  static std::string name(QUORIX_SHORT);
  return name;
}

std::string& context_store() {
  static std::string text;
  return text;
}

bool quorix_name(std::string_view n) { return n == QUORIX_SHORT || n == QUORIX_CANONICAL; }
bool webmail_name(std::string_view n) { return n == WEBMAIL_SHORT || n == WEBMAIL_CANONICAL; }
bool bmt_name(std::string_view n) { return n == BMT_SHORT || n == BMT_ALIAS || n == BMT_CANONICAL; }

}  // namespace

const std::string& appname() { return name_store(); }
void appname(std::string_view name) { name_store() = name; }
const std::string& context() { return context_store(); }
void context(std::string_view text) { context_store() = text; }

bool is_quorix() { return quorix_name(appname()); }
bool is_webmail() { return webmail_name(appname()); }
bool is_bmt() { return bmt_name(appname()); }

std::string get_canonical_appname(std::string_view name) {
  if (quorix_name(name)) return std::string(QUORIX_CANONICAL);
  if (webmail_name(name)) return std::string(WEBMAIL_CANONICAL);
  if (bmt_name(name)) return std::string(BMT_CANONICAL);
  return std::string(name);
}

std::string set_appname(std::string_view name) {
  name_store() = get_canonical_appname(name);
  return name_store();
}

std::string get_normalized_name() {
  const std::string& n = appname();
  if (quorix_name(n)) return std::string(QUORIX_SHORT);
  if (bmt_name(n)) return std::string(BMT_SHORT);
  if (webmail_name(n)) return std::string(WEBMAIL_SHORT);
  throw std::runtime_error("Unknown application: “" + n + "”");
}

std::string get_context_display_name() {
  if (is_webmail()) return std::string(WEBMAIL_DISPLAY);
  if (is_bmt()) return std::string(BMT_DISPLAY);
  // A name that belongs to no application also ends here, where get_normalized_name would throw.
  return std::string(QUORIX_DISPLAY);
}

}  // namespace Quorix::App
