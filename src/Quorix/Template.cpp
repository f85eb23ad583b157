#include "Quorix/Template.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "Quorix/Autodie.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Encoder/Tiny.hpp"
#include "Quorix/Encoder/URI.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/FileUtils/Write.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Local.hpp"
#include "Quorix/Mkdir.hpp"
#include "Quorix/QUDATA.hpp"
#include "Quorix/SafeDir/MK.hpp"
#include "Quorix/Template/Globber.hpp"
#include "Quorix/Template/Plugin/Encoder.hpp"
#include "Quorix/Template/Plugin/JSON.hpp"
#include "Quorix/Template/Plugin/Outside.hpp"
#include "Quorix/Template/Plugin/VarCache.hpp"
#include "Quorix/Template/Shared.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::Template {
namespace {

constexpr std::string_view kNoService = "No service provided.";
constexpr std::string_view kInputNotMap = "Input data must be a map.";
constexpr std::string_view kNoTemplateFile = "No template file supplied.";
constexpr std::string_view kThemeWithSlash = "The QUSESSIONTHEME environment variable holds a “/”.";
constexpr std::string_view kZoneTemplatePanic =
    "getzonetemplate is retired: zone templates are rendered through process_template with the zone_templates service.";
constexpr std::string_view kIncludeNotAbsolute =
    "Each directory of “include_path” must be an absolute path that begins with “/”; this one does not: “";
constexpr std::string_view kIncludeNotAbsoluteEnd = "”. The page was not rendered.";
constexpr std::string_view kBadCompiledName = "Invalid file name ";

// Directories of the include path, by service.
constexpr std::string_view kAdminThemePrefix = "/usr/local/quorix/brelmont/docroot/themes/";
constexpr std::string_view kAdminThemeSuffix = "/templates";
constexpr std::string_view kAdminTemplates = "/usr/local/quorix/brelmont/docroot/templates";
constexpr std::string_view kAccountThemePrefix = "/usr/local/quorix/base/";
constexpr std::string_view kPortalAppDir = "frontend";
constexpr std::string_view kWebmailAppDir = "webmail";
constexpr std::string_view kZoneTemplates = "/usr/local/quorix/share/zone_templates";
constexpr std::string_view kCommonTemplates = "/usr/local/quorix/templates/common";

constexpr std::string_view kSignatureIncludeLabel = "INCLUDE_PATH=";
constexpr std::string_view kSignatureTokenLabel = "QU_SECURITY_TOKEN_ENV=";
constexpr char kSignatureSeparator = '\x1e';
constexpr char kSignatureDirSeparator = '\x1f';

// Options the renderer forces on every call: they are the same for every engine object, so they
// stay out of the signature.
constexpr std::string_view kUnsignedOptions[] = {"FILTERS",   "RELATIVE",   "ABSOLUTE",    "STAT_TTL",
                                                 "PRE_CHOMP", "POST_CHOMP", "PLUGIN_BASE", "INCLUDE_PATH"};

// A theme name becomes part of a directory: only plain names are used.
bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(Text::is_alnum(c) || c == '_' || c == '-')) return false;
  return true;
}

bool& readonly_switch() {
  static bool on = false;
  return on;
}

const Value& filter_map() {
  static const Value filters = {{"html", "Quorix::Encoder::Tiny::safe_html_encode_str"},
                                {"css", "Quorix::Encoder::Tiny::css_encode_str"},
                                {"uri", "Quorix::Encoder::URI::uri_encode_str"},
                                {"json", "Quorix::JSON::SafeDump"}};
  return filters;
}

std::map<std::string, std::map<std::string, CachedEngine>, std::less<>>& engine_cache() {
  static std::map<std::string, std::map<std::string, CachedEngine>, std::less<>> cache;
  return cache;
}

// What a call that stops early answers: printed (nothing returned) when the input asks for
// printing, else (0, message).
Result early(const Value& input, std::string_view message) {
  Result r;
  if (input.is_object() && Quorix::truth(Quorix::member(input, "print"))) {
    std::fwrite(message.data(), 1, message.size(), stdout);
    r.text = std::string(message);
    return r;
  }
  r.returned = true;
  r.status = 0;
  r.text = std::string(message);
  return r;
}

// While an engine object is built, directories under the compile directory are not made: they are
// made when a compiled template is first written there.
bool construction_mkpath(const std::string& dir, mode_t mode) {
  if (dir.rfind(COMPILE_DIR, 0) == 0) return true;
  Quorix::LoadModule::load_code_module("Quorix::SafeDir::MK");
  return Quorix::SafeDir::MK::safemkdir(dir, mode);
}

}  // namespace

void install_engine_adjustments() {
  static const bool installed = [] {
    auto& fns = Engine::text_functions();
    fns["Quorix::Encoder::Tiny::safe_html_encode_str"] = [](const Value& v) {
      return v.is_null() ? Value() : Value(Encoder::Tiny::safe_html_encode_str(std::string_view(Engine::text_of(v))));
    };
    fns["Quorix::Encoder::Tiny::css_encode_str"] = [](const Value& v) {
      return Value(Encoder::Tiny::css_encode_str(Engine::text_of(v)));
    };
    fns["Quorix::Encoder::URI::uri_encode_str"] = [](const Value& v) {
      return v.is_null() ? Value() : Value(Encoder::URI::uri_encode_str(std::string_view(Engine::text_of(v))));
    };
    fns["Quorix::JSON::SafeDump"] = [](const Value& v) { return Value(Quorix::JSON::SafeDump(v)); };
    Plugin::Encoder::register_plugin();
    Plugin::JSON::register_plugin();
    Plugin::VarCache::register_plugin();
    Plugin::Outside::register_plugins();
    auto& hooks = Engine::provider_hooks();
    hooks.compiled_is_current = Shared::_compiled_is_current;
    hooks.load_compiled = Shared::_load_compiled;
    hooks.template_content = Shared::_template_content;
    hooks.write_code_file = write_code_file;
    Engine::undefined_variable_hook() = [](std::string_view) { return Value(""); };
    return true;
  }();
  (void)installed;
}

std::string option_signature(const Value& options) {
  std::vector<std::string> entries;
  if (options.is_object()) {
    for (auto it = options.begin(); it != options.end(); ++it) {
      const std::string& key = it.key();
      if (key == "INCLUDE_PATH") {
        std::string e(kSignatureIncludeLabel);
        bool first = true;
        if (it.value().is_array()) {
          for (const auto& d : it.value()) {
            if (!first) e.push_back(kSignatureDirSeparator);
            e += Quorix::text(d);
            first = false;
          }
        } else {
          e += Quorix::text(it.value());
        }
        entries.push_back(std::move(e));
        continue;
      }
      if (std::find(std::begin(kUnsignedOptions), std::end(kUnsignedOptions), key) != std::end(kUnsignedOptions))
        continue;
      // Lists and maps enter by their content (sorted JSON), never by identity.
      const Value& v = it.value();
      entries.push_back(key + "=" + (v.is_structured() ? Quorix::JSON::canonical_dump(v) : Quorix::text(v)));
    }
  }
  const char* token = std::getenv("qu_security_token");
  entries.push_back(std::string(kSignatureTokenLabel) + (token ? token : ""));
  std::sort(entries.begin(), entries.end());
  std::string sig;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (k) sig.push_back(kSignatureSeparator);
    sig += entries[k];
  }
  return sig;
}

CachedEngine& get_tt_obj(std::string_view class_name, Value& options, std::string* error) {
  install_engine_adjustments();
  if (!options.is_object()) options = Value::object();
  const std::string sig = option_signature(options);
  Plugin::VarCache::instance();
  if (!options["NAMESPACE"].is_object()) options["NAMESPACE"] = Value::object();
  options["NAMESPACE"]["varcache"] = std::string(Plugin::VarCache::HANDLER_NAME);
  auto& by_class = engine_cache()[std::string(class_name)];
  auto it = by_class.find(sig);
  if (it != by_class.end()) {
    ++it->second._singleton_reused;
    return it->second;
  }
  CachedEngine& entry = by_class[sig];
  std::string why;
  entry.tt = Engine::Toolkit::create(options, &why);
  if (!entry.tt && error) *error = why.empty() ? "the template engine could not be set up" : why;
  return entry;
}

namespace {

// The template file: the caller's template_file (a relative name cannot leave the include path),
// else the branding's or the service's template. Nothing, with the early answer in *early_answer, when
// there is none.
std::optional<std::string> resolve_template_file(std::string_view service, const Value& input, const Value& options,
                                                 Result* early_answer) {
  if (input.contains("template_file")) {
    const Value& tf = input["template_file"];
    if (!Quorix::truth(tf)) {
      *early_answer = early(input, kNoTemplateFile);
      return std::nullopt;
    }
    std::string template_file = Quorix::text(tf);
    if (template_file.front() != '/') {
      for (std::size_t k; (k = template_file.find("..")) != std::string::npos;) template_file.erase(k, 2);
      // "../x" must not turn into the absolute "/x": a relative name stays below the include path.
      const std::size_t first = template_file.find_first_not_of('/');
      if (first != 0) template_file.erase(0, first == std::string::npos ? template_file.size() : first);
      if (template_file.empty()) {
        *early_answer = early(input, kNoTemplateFile);
        return std::nullopt;
      }
    }
    return template_file;
  }
  if (Quorix::truth(Quorix::member(options, "branding"))) {
    auto f = Files::get_branding_template_file(service, options);
    if (!f) {
      *early_answer = early(input, "");
      return std::nullopt;
    }
    return *f;
  }
  auto f = Files::get_service_template_file(service, Quorix::truth(Quorix::member(options, "skip_local")));
  if (!f.path) {
    *early_answer = early(input, f.message);
    return std::nullopt;
  }
  return *f.path;
}

// Each named include becomes the service's local variant, its standard one or the shipped source,
// whichever exists first; a null includes entry is dropped.
void resolve_includes(std::string_view service, Value& input, const Value& options) {
  Value& includes = input["includes"];
  if (includes.is_null()) {
    input.erase("includes");
    return;
  }
  if (!includes.is_object()) return;
  const bool skip_local = Quorix::truth(Quorix::member(options, "skip_local"));
  const std::string svc(service);
  const std::string dir = std::string(Files::tmpl_dir) + "/" + svc + "/";
  for (auto it = includes.begin(); it != includes.end(); ++it) {
    const std::string& name = it.key();
    if (!skip_local && Text::path_exists(dir + name + std::string(Files::LOCAL_SUFFIX))) {
      it.value() = svc + "/" + name + std::string(Files::LOCAL_SUFFIX);
    } else if (Text::path_exists(dir + name + std::string(Files::STANDARD_SUFFIX))) {
      it.value() = svc + "/" + name + std::string(Files::STANDARD_SUFFIX);
    } else if (const std::string src =
                   std::string(Files::tmpl_source_dir) + "/" + svc + "/" + name + std::string(Files::STANDARD_SUFFIX);
               Text::path_exists(src)) {
      it.value() = src;
    }
  }
}

void set_fixed_engine_options(Value& options) {
  options["ABSOLUTE"] = 1;
  options["STAT_TTL"] = 60;
  options["RELATIVE"] = 0;
  options["PRE_CHOMP"] = 0;
  options["POST_CHOMP"] = 0;
  options["PLUGIN_BASE"] = std::string(PLUGIN_BASE);
  options["FILTERS"] = filter_map();
}

ThemeSource& admin_theme_source() {
  static ThemeSource source;
  return source;
}

// The caller's include_path option (taken out of the options; only absolute directories).
Value callers_include_path(Value& options) {
  Value include_path = Value::array();
  if (options.contains("include_path")) {
    const Value ip = options["include_path"];
    options.erase("include_path");
    if (ip.is_array()) {
      include_path = ip;
    } else if (ip.is_string() && !ip.get_ref<const std::string&>().empty()) {
      include_path.push_back(ip);
    }
  }
  for (const auto& dir : include_path) {
    const std::string d = Quorix::text(dir);
    if (d.empty() || d.front() != '/')
      throw std::runtime_error(std::string(kIncludeNotAbsolute) + d + std::string(kIncludeNotAbsoluteEnd));
  }
  return include_path;
}

// The service's directories around the caller's include path; the account interfaces and an
// unprivileged administration renderer also decide about the compiled-template cache here.
Value service_include_path(std::string_view service, Value include_path, Value& input, const char* session_theme,
                           bool root) {
  if (service == ADMIN_SERVICE) {
    if (const ThemeSource& source = admin_theme_source()) {
      const std::string theme = source();
      if (plain_name(theme))
        include_path.push_back(std::string(kAdminThemePrefix) + theme + std::string(kAdminThemeSuffix));
    }
    include_path.push_back(std::string(kAdminTemplates));
    include_path.push_back(std::string(SHARED_TEMPLATES_DIR));
    if (!root) input["skip_template_cache"] = 1;
  } else if (service == PORTAL_SERVICE || service == WEBMAIL_SERVICE) {
    const std::string_view app = service == PORTAL_SERVICE ? kPortalAppDir : kWebmailAppDir;
    std::vector<std::string> themes;
    const Value& rs = Quorix::member(QUDATA(), "RS");
    if (const std::string t = Quorix::text(rs); plain_name(t)) themes.push_back(t);
    if (session_theme && plain_name(session_theme) &&
        std::find(themes.begin(), themes.end(), session_theme) == themes.end())
      themes.emplace_back(session_theme);
    Value front = Value::array();
    for (const auto& t : themes) front.push_back(std::string(kAccountThemePrefix) + std::string(app) + "/" + t);
    front.push_back(std::string(SHARED_TEMPLATES_DIR));
    for (const auto& d : include_path) front.push_back(d);
    include_path = std::move(front);
    if (!input.contains("skip_template_cache") && !input.contains("compile_only"))
      input["skip_template_cache"] = root ? 1 : 0;
  } else if (service == ZONE_SERVICE) {
    include_path.push_back(std::string(kZoneTemplates));
  } else {
    include_path.push_back(std::string(Files::tmpl_dir));
  }
  include_path.push_back(std::string(kCommonTemplates));
  return include_path;
}

// Compiled templates are cached unless the input says otherwise; only root makes the directory.
void choose_compile_dir(const Value& input, Value& options, bool root) {
  if (Quorix::truth(Quorix::member(input, "skip_template_cache"))) return;
  const std::string dir(COMPILE_DIR);
  if (Text::path_exists(dir)) {
    options["COMPILE_DIR"] = dir;
  } else if (root) {
    // Mode 0755 whatever the umask: unprivileged renderers read what root compiled. A failure
    // only means that this page is not cached.
    try {
      Quorix::Mkdir::ensure_directory_existence_and_mode(dir, 0755);
    } catch (const std::exception&) {
    }
    options["COMPILE_DIR"] = dir;
  }
}

// The engine object for these options (cached); nothing, with the answer in *failure, when it
// cannot be built.
Engine::Toolkit* build_engine(Value& options, Result* failure) {
  std::string construction_error;
  CachedEngine* engine = nullptr;
  {
    auto& hooks = Engine::provider_hooks();
    Local<std::function<bool(const std::string&, mode_t)>> mkpath(hooks.mkpath, construction_mkpath);
    engine = &get_tt_obj("Quorix::Template", options, &construction_error);
  }
  if (engine->tt) return engine->tt.get();
  *failure = Result{};
  if (!construction_error.empty()) {
    failure->returned = true;
    failure->status = nullptr;
    failure->text = construction_error;
  }
  return nullptr;
}

// The addresses the web server configuration uses: every virtual host's, then the main and the
// shared address, each once.
Value ips_in_use(const Value& input) {
  Value ips = Value::array();
  std::vector<std::string> seen;
  if (const Value& vhosts = Quorix::member(input, "vhosts"); vhosts.is_array()) {
    for (const auto& vh : vhosts) {
      const Value& list = Quorix::member(vh, "ips");
      if (!list.is_array()) continue;
      for (const auto& entry : list) {
        const std::string ip = Quorix::text(Quorix::member(entry, "ip"));
        if (std::find(seen.begin(), seen.end(), ip) != seen.end()) continue;
        seen.push_back(ip);
        ips.push_back(Quorix::member(entry, "ip"));
      }
    }
  }
  for (const char* key : {"main_ip", "shared_ip"}) {
    const Value& v = Quorix::member(input, key);
    if (Quorix::truth(v) && std::find(seen.begin(), seen.end(), Quorix::text(v)) == seen.end()) ips.push_back(v);
  }
  return ips;
}

// The plugins each kind of service renders with. Throws what loading a plugin throws.
void load_service_plugins(Engine::Context& context, std::string_view service, Value& input) {
  if (service.find("apache") != std::string_view::npos || service.find("nginx") != std::string_view::npos) {
    context.plugin("Apache");
    input["ips_in_use"] = ips_in_use(input);
    input["apache_target_version"] = Quorix::member(input, "_use_target_version");
  } else if (service.find("minimal") != std::string_view::npos) {
    // pages of this kind use no plugins
  } else {
    context.stash().set("JSON", context.plugin("JSON"));
    if (service == PORTAL_SERVICE || service == WEBMAIL_SERVICE || service == RESELLER_SERVICE) {
      context.plugin("AccountUI");
      for (const char* name : {"Portal", "Lang", "Urls"}) context.stash().set(name, context.plugin(name));
      if (service == PORTAL_SERVICE) context.stash().set("url", context.plugin("Urls"));
    } else if (service == ADMIN_SERVICE) {
      context.plugin("VarCache");
    } else {
      context.plugin("BasicHelper");
    }
  }
}

// An error shown on the page is text, never mark-up: it may quote the template or the input.
void print_error(std::string_view error) {
  const std::string escaped = Encoder::Tiny::safe_html_encode_str(error);
  std::fwrite(escaped.data(), 1, escaped.size(), stdout);
}

// Renders the template: printed (status 1, or the error printed and status 0), or returned
// (status 1 with the text, or null status with the error).
Result render(Engine::Toolkit& tt, const std::string& template_file, const Value& input, bool print_mode) {
  Result r;
  r.returned = true;
  if (print_mode) {
    if (tt.process(template_file, input, nullptr)) {
      r.status = 1;
    } else {
      print_error(tt.error());
      r.status = 0;
    }
    std::fflush(stdout);
    return r;
  }
  std::string out;
  if (tt.process(template_file, input, &out)) {
    r.status = 1;
    r.text = std::move(out);
  } else {
    r.status = nullptr;
    r.text = tt.error();
  }
  return r;
}

}  // namespace

void set_admin_theme_source(ThemeSource source) { admin_theme_source() = std::move(source); }

Result process_template(std::string_view service, Value input, Value* options_in, Want want) {
  install_engine_adjustments();
  Value own_options = Value::object();
  Value& options = options_in ? *options_in : own_options;
  if (!options.is_object()) options = Value::object();
  const bool root = ::geteuid() == 0;

  if (service.empty()) return early(input, kNoService);
  if (!input.is_object()) return early(input, kInputNotMap);
  if (Quorix::truth(Quorix::member(input, "compile_only"))) {
    input.erase("print");
    input.erase("skip_template_cache");
  }
  const char* session_theme = std::getenv("QUSESSIONTHEME");
  if (session_theme && std::strchr(session_theme, '/')) {
    Quorix::Debug::log_warn(kThemeWithSlash);
    return {};
  }
  const bool print_mode =
      (want == Want::nothing && !input.contains("print")) || Quorix::truth(Quorix::member(input, "print"));

  Result answer;
  const std::optional<std::string> template_file = resolve_template_file(service, input, options, &answer);
  if (!template_file) return answer;
  resolve_includes(service, input, options);
  set_fixed_engine_options(options);
  options["INCLUDE_PATH"] = service_include_path(service, callers_include_path(options), input, session_theme, root);
  choose_compile_dir(input, options, root);

  Engine::Toolkit* tt = build_engine(options, &answer);
  if (!tt) return answer;
  if (!readonly_switch() && !root && options.contains("COMPILE_DIR")) _init_readonly_templates();

  Engine::Context& context = tt->context();
  if (Quorix::truth(Quorix::member(input, "compile_only"))) {
    Result r;
    try {
      context.template_(*template_file);
    } catch (const std::exception& e) {
      r.text = e.what();
    }
    return r;
  }

  try {
    load_service_plugins(context, service, input);
  } catch (const std::exception& e) {
    Result r;
    r.returned = true;
    r.text = e.what();
    if (print_mode) {
      print_error(r.text);
      r.status = 0;
      r.text.clear();
    }
    return r;
  }
  return render(*tt, *template_file, input, print_mode);
}

void getzonetemplate() { Quorix::Debug::log_panic(kZoneTemplatePanic); }

Value globber(const std::vector<Value>& args) {
  using Impl = Value (*)(const std::vector<Value>&);
  // Bound on first use; the implementation ships with the product's template tools.
  static const Impl impl = []() -> Impl {
    try {
      Quorix::LoadModule::load_code_module("Quorix::Template::Globber");
      return &Quorix::Template::Globber::globber;
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return impl ? impl(args) : Value();
}

FileResult get_template_file(std::string_view service, bool skip_local, std::string_view name) {
  return Files::get_service_template_file(service, skip_local, name);
}
FileResult get_service_template_file(std::string_view service, bool skip_local, std::string_view name) {
  return Files::get_service_template_file(service, skip_local, name);
}
std::optional<std::string> get_branding_template_file(std::string_view service, const Value& options) {
  return Files::get_branding_template_file(service, options);
}

Engine::WriteResult write_code_file(const std::string& file, const Engine::Document& doc) {
  if (file.empty()) return {false, std::string(kBadCompiledName) + file};
  try {
    Quorix::LoadModule::load_code_module("Quorix::Rand");
    const std::size_t slash = file.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? std::string(".") : file.substr(0, std::max<std::size_t>(slash, 1));
    // Readable by every process that renders pages; written only by this one.
    Quorix::FileUtils::Write::overwrite(file, 0644,
                                        [&](Quorix::FileHandle& fh) {
                                          const std::string data = doc.as_compiled_text();
                                          if (data.empty())
                                            throw std::runtime_error(std::strerror(errno ? errno : EIO));
                                          Quorix::Autodie::print(fh, data);
                                        },
                                        {.tmp_template = dir + "/.compiled", .tmp_suffix = ".tmp"});
  } catch (const Quorix::Exception::IO& e) {
    // The system's own text, as the caller has always been given it.
    return {false, Quorix::text(e.get("error"))};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  return {true, {}};
}

void _init_readonly_templates() {
  if (readonly_switch() || ::geteuid() == 0) return;
  readonly_switch() = true;
  auto& hooks = Engine::provider_hooks();
  auto kept = hooks.compile;
  hooks.compile = [kept](Engine::Provider& provider, const Engine::Document& doc, const std::string&) {
    kept(provider, doc, std::string());
  };
}

bool readonly_templates() noexcept { return readonly_switch(); }

}  // namespace Quorix::Template
