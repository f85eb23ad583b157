// Quorix::Template::Shared: how the engine reads template sources and compiled templates, and
// decides whether a compiled template on disk is still current. Installed process-wide by
// Quorix::Template in place of the engine's own functions; every engine object uses them.
//
//   auto [text, error, mtime] = _template_content(provider, path);   // error set on failure
//   auto doc = _load_compiled(provider, compiled_path);               // doc or error text
//   auto t = _compiled_is_current(provider, path, source_mtime);      // source time, 0, nothing
//
// A compiled file is trusted only when it is readable, not empty, owned by root or by the
// effective user, not writable by group or others, and its modification time equals the
// source's exactly (the writer stamps it so). Any other compiled file is stale, and the source
// is compiled again. Failures come back as error texts naming the path and the system error.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Quorix/Template/Engine/Provider.hpp"

namespace Quorix::Template::Shared {

Engine::ContentResult _template_content(Engine::Provider& provider, const std::string& path);
Engine::LoadResult _load_compiled(Engine::Provider& provider, const std::string& compiled_path);
std::optional<std::int64_t> _compiled_is_current(Engine::Provider& provider, const std::string& path,
                                                 std::int64_t source_mtime);

// True when a compiled file with this status may be used by this process.
bool trusted_compiled_file(const struct stat& st) noexcept;

// The compiled files this process has loaded (path -> path).
std::map<std::string, std::string>& loaded_compiled_files();

}  // namespace Quorix::Template::Shared
