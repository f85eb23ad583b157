// Quorix::Template: renders a page of a service from its template through the template engine
// (Quorix/Template/Engine), printing it to standard output or returning it.
//
//   // print mode: the caller takes nothing and gives no "print" key
//   Quorix::Template::process_template("brelmont", {{"template_file", "wp_dashboard/error_page.tmpl"},
//                                                   {"data", {{"title", t}, {"error_message", m}}}});
//   // return mode
//   auto r = Quorix::Template::process_template(service, {{"print", 0}, ...});
//   if (r.ok()) use(r.text); else log(r.text);
//
// The input map's entries are the page's variables. The options map (optional) holds the
// renderer's own options (branding, template, skip_local, include_path) and any engine option;
// the options that keep pages safe and fast are always set here (absolute paths allowed,
// relative ones refused, no chomping, the program's plugins, the html/css/uri/json filters, the
// include path, the compile directory, the varcache namespace).
//
// One engine object is kept per process and option signature (the session's security token is
// part of it), so that templates are parsed once per process; compiled templates are kept in
// COMPILE_DIR across processes (see Quorix/Template/Shared.hpp).
//
// Failures are answered, not thrown: a message or the engine's error comes back in the Result
// (and, in print mode, is printed HTML-escaped), except an include directory that is not an
// absolute path, which throws a plain error text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Template/Engine/Toolkit.hpp"
#include "Quorix/Template/Files.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Template {

inline constexpr std::string_view COMPILE_DIR = "/var/quorix/template_compiled";
inline constexpr std::string_view SHARED_TEMPLATES_DIR = "/usr/local/quorix/share/templates";
inline constexpr std::string_view PLUGIN_BASE = "Quorix::Template::Plugin";

// The services whose include paths and plugins differ.
inline constexpr std::string_view ADMIN_SERVICE = "brelmont";
inline constexpr std::string_view PORTAL_SERVICE = "portal";
inline constexpr std::string_view WEBMAIL_SERVICE = "webmail";
inline constexpr std::string_view ZONE_SERVICE = "zone_templates";
inline constexpr std::string_view RESELLER_SERVICE = "reseller_portal";

// Whether the caller takes the result. A caller that takes nothing and gives no "print" key
// gets the page printed.
enum class Want { nothing, result };

// The whole answer. `returned` false means the call returned nothing (an empty list; undefined
// for one value). Otherwise `status` is the first element (1 on success, 0 for a printed or
// refused call, null for an engine failure) and `text` the second: the page in return mode, the
// empty text in print mode, or the message / engine error.
struct Result {
  bool returned = false;
  Value status;
  std::string text;
  bool ok() const noexcept { return returned && Quorix::truth(status); }
};

Result process_template(std::string_view service, Value input, Value* options = nullptr, Want want = Want::nothing);

// The administration interface's current theme, whose directory leads the include path of
// ADMIN_SERVICE pages. The interface owns the theme, so it installs the source before it renders
// (Brelmont::Hooks::install_theme); until then those pages have no theme directory. A source
// that throws fails the rendering as the theme lookup itself would.
using ThemeSource = std::function<std::string()>;
void set_admin_theme_source(ThemeSource source);

// One engine object per process and option signature.
struct CachedEngine {
  std::unique_ptr<Engine::Toolkit> tt;  // nullptr: the construction failed (kept, not retried)
  int _singleton_reused = 0;
};
// The cached engine for these options, built on first use; *error gets the construction error
// when the construction fails in this call. Sets options.NAMESPACE.varcache.
CachedEngine& get_tt_obj(std::string_view class_name, Value& options, std::string* error = nullptr);
// The signature get_tt_obj files an engine under (for tests and diagnostics).
std::string option_signature(const Value& options);

// Retired: logs a panic, which ends the process.
[[noreturn]] void getzonetemplate();

// Template globbing; its implementation is bound on first call. Nothing (null) when it cannot be.
Value globber(const std::vector<Value>& args);

// Other names of the lookups of Quorix/Template/Files.hpp.
using Files::FileResult;
FileResult get_template_file(std::string_view service, bool skip_local = false,
                             std::string_view name = Files::DEFAULT_TEMPLATE_NAME);
FileResult get_service_template_file(std::string_view service, bool skip_local = false,
                                     std::string_view name = Files::DEFAULT_TEMPLATE_NAME);
std::optional<std::string> get_branding_template_file(std::string_view service, const Value& options);

// The writer of compiled templates: a temporary file in the target's directory, mode 0644,
// renamed over the target; the temporary file is removed on every failure.
Engine::WriteResult write_code_file(const std::string& file, const Engine::Document& doc);
// In a process that is not root, stops writing compiled templates (they are still read).
void _init_readonly_templates();
bool readonly_templates() noexcept;

// Installs the process-wide engine adjustments (compiled-template functions, the undefined-
// variable rule, filters, plugins, the varcache namespace). Every entry point calls it; it runs
// once.
void install_engine_adjustments();

}  // namespace Quorix::Template
