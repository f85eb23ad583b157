/*
 * Builds candidate paths by plain concatenation and picks the first that Text::path_exists
 * accepts. The service lookup walks an ordered list and reports a miss through FileResult; the
 * branding lookup falls through its tests to a last path. Neither opens a file.
 */
#include "Quorix/Template/Files.hpp"

#include <sys/stat.h>

#include "Quorix/Debug.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::Template::Files {
namespace {

std::string join(std::string_view dir, std::string_view service, std::string_view name, std::string_view suffix) {
  std::string p(dir);
  p.push_back('/');
  p.append(service);
  p.push_back('/');
  p.append(name);
  p.append(suffix);
  return p;
}

}  // namespace

// An empty service returns before searched is set, so a caller can tell "nothing asked" from
// "nothing found", where searched is true and message is filled. An empty name is replaced by the
// default one.
FileResult get_service_template_file(std::string_view service, bool skip_local, std::string_view name) {
  FileResult r;
  if (service.empty()) return r;
  r.searched = true;
  if (name.empty()) name = DEFAULT_TEMPLATE_NAME;
  // The array has room for all the forms; n counts the filled slots, 2 when skip_local is set, so
  // the loop never tests an empty path.
  std::string candidates[3];
  int n = 0;
  if (!skip_local) candidates[n++] = join(tmpl_dir, service, name, LOCAL_SUFFIX);
  candidates[n++] = join(tmpl_dir, service, name, STANDARD_SUFFIX);
  candidates[n++] = join(tmpl_source_dir, service, name, STANDARD_SUFFIX);
  for (int k = 0; k < n; ++k) {
    if (!Text::path_exists(candidates[k])) continue;
    // The last five characters identify the local variant: "main.local" ends in "local",
    // "main.default" in "fault". The size test keeps the subtraction from wrapping.
    if (candidates[k].size() >= 5 && candidates[k].compare(candidates[k].size() - 5, 5, "local") == 0)
      Quorix::Debug::log_info("Using local template file " + candidates[k] + ".");
    r.path = candidates[k];
    return r;
  }
  r.message = "No template for “" + std::string(service) + "” was found.";
  return r;
}

std::optional<std::string> get_branding_template_file(std::string_view service, const Value& options) {
  if (service.empty()) return std::nullopt;
  const std::string tmpl = Quorix::text(Quorix::member(options, "template"));
  const std::string branding = Quorix::text(Quorix::member(options, "branding"));
  const std::string own =
      std::string(BRANDING_PREFIX) + branding + std::string(BRANDING_MIDDLE) + std::string(service) + "/" + tmpl;
  if (Text::path_exists(own)) return own;
  const std::string installed = std::string(tmpl_dir) + "/" + std::string(service) + "/" + tmpl;
  if (Text::path_exists(installed)) return installed;
  return std::string(tmpl_source_dir) + "/" + std::string(service) + "/" + tmpl;
}

}  // namespace Quorix::Template::Files
