// Quorix::Template::Plugin::VarCache and qVC: a process-wide map of values that templates fill
// and read, with reads compiled straight into the template.
//
//   [% USE vc = VarCache %][% vc.set('user', name) %]        -- stores, prints nothing
//   [% varcache.set('user', name) %]                          -- the same, compiled in
//   [% varcache.user %] [% varcache.user.html %]              -- reads qVC::S, optionally encoded
//   ([% varcache.a.b.uri %], [% varcache.list.json %])
//
// The engine hands every `varcache.*` variable to qVC::ident while it compiles a template, and
// the lookup is kept in the compiled template. Such a template therefore shows what the same
// process stored in the map before; the map lives until the process ends (clear() empties it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Template/Engine/Context.hpp"
#include "Quorix/Template/Engine/Parser.hpp"

class qVC : public Quorix::Template::Engine::Object, public Quorix::Template::Engine::NamespaceHandler {
 public:
  // The map shared by every qVC object and every compiled template of the process.
  static Quorix::Value& S();

  std::string class_name() const override { return "qVC"; }
  std::optional<Quorix::Template::Engine::Var> method(Quorix::Template::Engine::Context& context, std::string_view name,
                                                      std::vector<Quorix::Template::Engine::Var>& args) override;
  std::string ident(const std::vector<std::string>& ident_list) override;

  static std::string set(const std::string& key, Quorix::Value value);
  static void clear();
};

namespace Quorix::Template::Plugin::VarCache {

// The name the engine knows the qVC namespace handler and its map by.
inline constexpr std::string_view HANDLER_NAME = "qVC";
inline constexpr std::string_view MAP_NAME = "qVC::S";

Engine::Var new_(Engine::Context& context, std::vector<Engine::Var>& args);
// The process-wide qVC object (created on first use).
const std::shared_ptr<qVC>& instance();
void register_plugin();

}  // namespace Quorix::Template::Plugin::VarCache
