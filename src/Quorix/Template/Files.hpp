// Quorix::Template::Files: where the template of a service or of a branding is.
//
//   auto f = Quorix::Template::Files::get_service_template_file("webmail");
//   if (f.path) render(*f.path); else show(f.message);
//
// A local variant (<tmpl_dir>/<service>/<name>.local) wins over the installed standard form
// (<tmpl_dir>/<service>/<name>.default), which wins over the shipped source
// (<tmpl_source_dir>/<service>/<name>.default). Choosing a local variant is logged at
// information level, so that an operator sees which file served a page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::Template::Files {

inline constexpr std::string_view tmpl_dir = "/var/quorix/templates";
inline constexpr std::string_view tmpl_source_dir = "/usr/local/quorix/src/templates";
inline constexpr std::string_view LOCAL_SUFFIX = ".local";
inline constexpr std::string_view STANDARD_SUFFIX = ".default";
inline constexpr std::string_view DEFAULT_TEMPLATE_NAME = "main";
inline constexpr std::string_view BRANDING_PREFIX = "/usr/local/quorix/brelmont/docroot/brands/";
inline constexpr std::string_view BRANDING_MIDDLE = "/service_template/";

// A path, or a message saying that nothing was found; neither when no service was given.
struct FileResult {
  std::optional<std::string> path;
  std::string message;
  bool searched = false;  // false: no service was given (nothing is returned)
};

FileResult get_service_template_file(std::string_view service, bool skip_local = false,
                                     std::string_view name = DEFAULT_TEMPLATE_NAME);

// The template options.template of the branding options.branding: the branding's own file, the
// installed service file, else (untested) the shipped one. Nothing without a service.
std::optional<std::string> get_branding_template_file(std::string_view service, const Value& options);

}  // namespace Quorix::Template::Files
