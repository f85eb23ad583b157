// Quorix::Template::Engine::Context: renders documents. It holds the provider, the variable store
// that every rendering starts from, the filters, the virtual methods plugins define, the blocks
// of processed templates, and finds plugins by name.
//
//   Context ctx(options);                                   // see ContextOptions
//   ctx.stash().set("JSON", ctx.plugin("JSON"));            // page variables for every page
//   std::string page;
//   ctx.render("page.tmpl", vars, page);                     // throws TemplateError
//
// Process-wide registries connect the engine with the code that uses it: plugin classes by full
// module name, text functions by name (the filters of the FILTERS option and the encoders of
// namespace code), namespace handlers by name, and the maps namespace code reads and writes.
// A variable that is not defined renders through the undefined-variable hook (the empty text).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Template/Engine/Document.hpp"
#include "Quorix/Template/Engine/Parser.hpp"
#include "Quorix/Template/Engine/Provider.hpp"
#include "Quorix/Template/Engine/Stash.hpp"

namespace Quorix::Template::Engine {

using PluginFactory = std::function<Var(Context&, std::vector<Var>& args)>;
using TextFunction = std::function<Value(const Value&)>;
using VMethod = std::function<Var(Context&, Var& self, std::vector<Var>& args)>;

std::map<std::string, PluginFactory, std::less<>>& plugin_classes();
std::map<std::string, TextFunction, std::less<>>& text_functions();
std::map<std::string, std::shared_ptr<NamespaceHandler>, std::less<>>& namespace_handlers();
std::map<std::string, Value*, std::less<>>& code_maps();
// What an undefined variable evaluates to (the name as written in the template).
std::function<Value(std::string_view name)>& undefined_variable_hook();

struct ContextOptions {
  ProviderOptions provider;
  std::vector<std::string> plugin_base;
  // Filter name -> name of a text function.
  std::map<std::string, std::string, std::less<>> filters;
};

class Context {
 public:
  explicit Context(ContextOptions options);

  // The compiled document of a template (blocks of processed templates first); throws
  // TemplateError when it is missing or cannot be loaded.
  std::shared_ptr<const Document> template_(std::string_view name);
  // A new plugin object of PLUGIN_BASE::name; throws TemplateError when there is none.
  Var plugin(std::string_view name, std::vector<Var> args = {});
  Stash& stash() noexcept { return stash_; }
  Provider& provider() noexcept { return provider_; }
  // type is "scalar", "list" or "hash"; the method stays for the life of the context.
  void define_vmethod(std::string_view type, const std::string& name, VMethod fn);
  const VMethod* vmethod(std::string_view type, std::string_view name) const;
  const ContextOptions& options() const noexcept { return options_; }

  // Renders a template with the variables added to a copy of the store; appends to out.
  void render(std::string_view name, const Value& vars, std::string& out);

 private:
  friend class Renderer;
  ContextOptions options_;
  Provider provider_;
  Stash stash_;
  std::map<std::string, std::map<std::string, VMethod, std::less<>>, std::less<>> vmethods_;
  // Blocks exported by PROCESSed templates.
  std::map<std::string, std::shared_ptr<const Document>, std::less<>> blocks_;
};

}  // namespace Quorix::Template::Engine
