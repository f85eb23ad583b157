#include "Quorix/Template/Engine/Provider.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "Quorix/Autodie.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/FileUtils/Write.hpp"
#include "Quorix/Mkdir.hpp"

namespace Quorix::Template::Engine {
namespace {

bool read_fd(int fd, std::string& out) {
  char buf[16384];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

ContentResult own_template_content(Provider&, const std::string& path) {
  ContentResult r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  std::string text;
  if (fd < 0 || !read_fd(fd, text) || ::fstat(fd, &st) != 0) {
    r.error = path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return r;
  }
  ::close(fd);
  r.text = std::move(text);
  r.modtime = st.st_mtime;
  return r;
}

std::optional<std::int64_t> own_compiled_is_current(Provider& p, const std::string& path, std::int64_t mtime) {
  const std::string compiled = p._compiled_filename(path);
  struct stat st {};
  if (compiled.empty() || ::stat(compiled.c_str(), &st) != 0) return 0;
  if (!mtime) {
    auto t = p._template_modified(path);
    if (!t) return std::nullopt;
    mtime = *t;
  }
  return st.st_mtime == mtime ? mtime : 0;
}

LoadResult own_load_compiled(Provider&, const std::string& compiled) {
  LoadResult r;
  const int fd = ::open(compiled.c_str(), O_RDONLY | O_CLOEXEC);
  std::string data;
  if (fd < 0 || !read_fd(fd, data)) {
    r.error = "compiled template " + compiled + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return r;
  }
  ::close(fd);
  std::string why;
  r.doc = Document::from_compiled_text(data, &why);
  if (!r.doc) r.error = "compiled template " + compiled + ": " + why;
  return r;
}

WriteResult own_write_code_file(const std::string& file, const Document& doc) {
  // The mode that open(2) with 0644 would give: the process's file-creation mask applies.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  try {
    Quorix::FileUtils::Write::overwrite(
        file, 0644 & ~mask, [&](Quorix::FileHandle& fh) { Quorix::Autodie::print(fh, doc.as_compiled_text()); },
        {.tmp_path = file + ".tmp." + std::to_string(::getpid())});
  } catch (const Quorix::Exception::IO& e) {
    // The system's own text, as the caller has always been given it.
    return {false, Quorix::text(e.get("error"))};
  }
  return {true, {}};
}

bool own_mkpath(const std::string& dir, mode_t mode) {
  if (dir.empty()) return true;
  // A directory that is there already is used as it is; only the missing ones are made, with
  // the mode asked for whatever the umask: other processes must be able to read the cache.
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  try {
    Quorix::Mkdir::ensure_directory_existence_and_mode(dir, mode);
  } catch (const Quorix::Exception& e) {
    const Quorix::Value& err = e.get("errno");
    errno = err.is_number_integer() ? err.get<int>() : EIO;
    return false;
  }
  return true;
}

void own_compile(Provider&, const Document& doc, const std::string& compiled) {
  if (compiled.empty()) return;
  auto& hooks = provider_hooks();
  const std::size_t slash = compiled.find_last_of('/');
  if (slash != std::string::npos && !hooks.mkpath(compiled.substr(0, slash), 0755)) {
    std::fprintf(stderr, "cannot create the directory of the compiled template %s: %s\n", compiled.c_str(),
                 std::strerror(errno));
    return;
  }
  const WriteResult w = hooks.write_code_file(compiled, doc);
  if (!w.ok) {
    // The page is still rendered from the parsed source; only the cache entry is missing.
    std::fprintf(stderr, "cannot write the compiled template %s: %s\n", compiled.c_str(), w.error.c_str());
    return;
  }
  // The compiled file carries the source's time: that equality is what makes it current.
  struct utimbuf times {};
  times.actime = static_cast<std::time_t>(doc.modtime);
  times.modtime = static_cast<std::time_t>(doc.modtime);
  ::utime(compiled.c_str(), &times);
}

// Whether a segment of the name is "." or ".." (or any run of dots): such a name leaves the
// directory it is looked up in.
bool has_dot_segment(std::string_view name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view seg = name.substr(start, end - start);
    if (!seg.empty() && seg.find_first_not_of('.') == std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

// The path without empty and "." segments and with each ".." taking away the segment before
// it; nothing when a ".." would go above the start.
std::optional<std::string> normalised_below(std::string_view path) {
  std::vector<std::string_view> segs;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view seg = path.substr(start, end - start);
    if (seg == "..") {
      if (segs.empty()) return std::nullopt;
      segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& seg : segs) {
    if (!out.empty()) out.push_back('/');
    out.append(seg);
  }
  return out;
}

}  // namespace

const ProviderHooks& default_provider_hooks() {
  static const ProviderHooks hooks{own_compiled_is_current,
                                   own_load_compiled,
                                   own_template_content,
                                   own_compile,
                                   own_write_code_file,
                                   own_mkpath,
                                   [] { return std::time(nullptr); }};
  return hooks;
}

ProviderHooks& provider_hooks() {
  static ProviderHooks hooks = default_provider_hooks();
  return hooks;
}

std::string Provider::_compiled_filename(std::string_view path) const {
  if (options_.compile_dir.empty()) return {};
  // The template's path is taken below the compile directory, normalised first, so that no
  // name can place a compiled file anywhere else: a path that would climb out has none.
  const std::optional<std::string> below = normalised_below(std::string(path) + options_.compile_ext);
  if (!below || below->empty()) return {};
  std::string out = options_.compile_dir;
  if (out.back() != '/') out.push_back('/');
  out.append(*below);
  return out;
}

std::optional<std::int64_t> Provider::_template_modified(std::string_view path) const {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

std::shared_ptr<const Document> Provider::fetch(std::string_view name) {
  const std::string n(name);
  if (!n.empty() && n.front() == '/') {
    if (!options_.absolute) throw TemplateError("file", n + ": absolute paths are not allowed (set ABSOLUTE option)");
    return load_path(n, n);
  }
  // A "." or ".." segment anywhere makes a relative path, not a name to look up in the
  // include path, where it could leave the directories of the include path.
  if (has_dot_segment(n)) {
    if (!options_.relative) throw TemplateError("file", n + ": relative paths are not allowed (set RELATIVE option)");
    return load_path(n, n);
  }
  for (const auto& dir : options_.include_path) {
    if (auto doc = load_path(dir + "/" + n, n)) return doc;
  }
  return nullptr;
}

std::shared_ptr<const Document> Provider::load_path(const std::string& path, const std::string& name) {
  auto& hooks = provider_hooks();
  const std::time_t now = hooks.now();
  auto it = cache_.find(path);
  if (it != cache_.end() && now - it->second.checked < options_.stat_ttl) return it->second.doc;
  const std::optional<std::int64_t> mtime = _template_modified(path);
  if (!mtime) {
    if (it != cache_.end()) cache_.erase(it);
    return nullptr;
  }
  if (it != cache_.end() && it->second.modtime == *mtime) {
    it->second.checked = now;
    return it->second.doc;
  }

  std::shared_ptr<Document> doc;
  const std::string compiled = _compiled_filename(path);
  if (!compiled.empty()) {
    const std::optional<std::int64_t> current = hooks.compiled_is_current(*this, path, *mtime);
    if (current && *current) {
      LoadResult loaded = hooks.load_compiled(*this, compiled);
      if (loaded.doc) {
        doc = std::make_shared<Document>(std::move(*loaded.doc));
        doc->modtime = *current;
      } else {
        std::fprintf(stderr, "%s\n", loaded.error.c_str());
      }
    }
  }
  if (!doc) {
    ContentResult content = hooks.template_content(*this, path);
    if (!content.text) throw TemplateError("file", content.error);
    try {
      doc = std::make_shared<Document>(Parser(options_.parser).parse(*content.text, name));
    } catch (const ParseError& e) {
      throw TemplateError("file", e.what());
    }
    doc->modtime = content.modtime;
    hooks.compile(*this, *doc, compiled);
  }
  Slot& slot = cache_[path];
  slot.doc = doc;
  slot.modtime = doc->modtime;
  slot.checked = now;
  return doc;
}

}  // namespace Quorix::Template::Engine
