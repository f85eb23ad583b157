// Quorix::Template::Engine::Toolkit: the engine's main object, built from an option map.
//
//   std::string why;
//   auto tt = Toolkit::create(options, &why);     // nullptr with why set when the options are bad
//   std::string page;
//   if (!tt->process("page.tmpl", vars, &page)) log(tt->error());   // nullptr output: stdout
//
// Options (upper-case keys as in the reference engine): INCLUDE_PATH (list or one text),
// ABSOLUTE, RELATIVE, STAT_TTL, PRE_CHOMP, POST_CHOMP (0-3), PLUGIN_BASE (text or list),
// FILTERS (filter name -> name of a registered text function), COMPILE_DIR, COMPILE_EXT,
// NAMESPACE (name -> name of a registered namespace handler). Other keys are ignored.
// Construction reads no file and creates no directory. A page is written to standard output
// only after it has been rendered whole: a failed rendering prints nothing.
#pragma once

#include <memory>
#include <string>

#include "Quorix/Template/Engine/Context.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Template::Engine {

class Toolkit {
 public:
  static std::unique_ptr<Toolkit> create(const Value& options, std::string* error);

  // Renders; appends to *output, or prints to standard output when output is nullptr.
  bool process(const std::string& name, const Value& vars, std::string* output);
  const std::string& error() const noexcept { return error_; }
  Context& context() noexcept { return context_; }

 private:
  explicit Toolkit(ContextOptions options) : context_(std::move(options)) {}
  Context context_;
  std::string error_;
};

}  // namespace Quorix::Template::Engine
