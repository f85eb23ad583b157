// Quorix::Template::Engine::Provider: finds templates by name, reads and parses them, and keeps
// the results: in memory for the life of the engine object, and as compiled files under the
// compile directory across processes.
//
//   Provider provider(options);
//   std::shared_ptr<const Document> doc = provider.fetch("page.tmpl");  // nullptr: not found
//
// A name that begins with '/' is used as it is when `absolute` is set, one with a "." or ".."
// segment anywhere ("./a", "sub/../a") when `relative` is set (else it is refused); any other
// name is searched along the include path. A compiled file always lies below the compile
// directory: its name is the template's path, normalised, below it (none when the path would
// climb out). A template read within `stat_ttl` seconds of the last look is not looked at again.
//
// Reading, the freshness of compiled files, loading them, the compile step and the writer of
// compiled files are hooks (provider_hooks()): the engine's own versions are set at start and a
// host module may replace them process-wide. fetch throws TemplateError ("file" or "parse"
// errors) when a template exists but cannot be read or parsed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Carp.hpp"
#include "Quorix/Template/Engine/Document.hpp"
#include "Quorix/Template/Engine/Parser.hpp"

namespace Quorix::Template::Engine {

// An engine error: what() is "<type> error - <info>"; text() is the output the template had
// produced when it failed (empty when none was kept).
// Error reports (Quorix::Carp) show its type, details and the output so far.
class TemplateError : public std::runtime_error, public Quorix::Carp::Reportable {
 public:
  TemplateError(std::string type, std::string info, std::string text = {})
      : std::runtime_error(type + " error - " + info),
        type_(std::move(type)),
        info_(std::move(info)),
        text_(std::move(text)) {}
  const std::string& type() const noexcept { return type_; }
  const std::string& info() const noexcept { return info_; }
  const std::string& text() const noexcept { return text_; }
  std::string report_text() const override {
    return "The page template failed: type " + type_ + ", details: " + info_ + ", output: " + text_ + "\n\n";
  }

 private:
  std::string type_;
  std::string info_;
  std::string text_;
};

struct ProviderOptions {
  std::vector<std::string> include_path;
  bool absolute = false;
  bool relative = false;
  int stat_ttl = 1;
  std::string compile_dir;  // empty: compiled files are not used
  std::string compile_ext;
  ParserOptions parser;
};

class Provider;

struct ContentResult {
  std::optional<std::string> text;  // the source, or nothing with error set
  std::string error;
  std::int64_t modtime = 0;
};

struct LoadResult {
  std::optional<Document> doc;
  std::string error;
};

struct WriteResult {
  bool ok = false;
  std::string error;
};

struct ProviderHooks {
  // The source's modification time when the compiled file of `path` is current; 0 or nothing
  // when it is not.
  std::function<std::optional<std::int64_t>(Provider&, const std::string& path, std::int64_t source_mtime)>
      compiled_is_current;
  std::function<LoadResult(Provider&, const std::string& compiled_path)> load_compiled;
  std::function<ContentResult(Provider&, const std::string& path)> template_content;
  // The compile step after parsing: writes the compiled file when compiled_path is not empty.
  std::function<void(Provider&, const Document& doc, const std::string& compiled_path)> compile;
  // The writer of compiled files (the document class's writer).
  std::function<WriteResult(const std::string& file, const Document& doc)> write_code_file;
  // Creates a directory and its parents.
  std::function<bool(const std::string& dir, mode_t mode)> mkpath;
  // Seconds since the epoch (tests move it).
  std::function<std::time_t()> now;
};

// The process-wide hooks, set to the engine's own versions on first use.
ProviderHooks& provider_hooks();
// The engine's own versions, for a replacement that wants to fall back on them.
const ProviderHooks& default_provider_hooks();

class Provider {
 public:
  explicit Provider(ProviderOptions options) : options_(std::move(options)) {}

  std::shared_ptr<const Document> fetch(std::string_view name);

  // The compiled file that belongs to a template path ("" without a compile directory).
  std::string _compiled_filename(std::string_view path) const;
  // The source's modification time, or nothing when it cannot be taken.
  std::optional<std::int64_t> _template_modified(std::string_view path) const;
  const ProviderOptions& options() const noexcept { return options_; }

 private:
  struct Slot {
    std::shared_ptr<const Document> doc;
    std::int64_t modtime = 0;
    std::time_t checked = 0;
  };
  std::shared_ptr<const Document> load_path(const std::string& path, const std::string& name);

  ProviderOptions options_;
  std::map<std::string, Slot, std::less<>> cache_;
};

}  // namespace Quorix::Template::Engine
