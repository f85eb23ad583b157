/*
 * Puts a factory for each listed name into the engine's plugin class table, under its full class
 * name; a template that loads one gets an object that carries only that name.
 */
#include "Quorix/Template/Plugin/Outside.hpp"

#include "Quorix/Template/Engine/Context.hpp"

namespace Quorix::Template::Plugin::Outside {
namespace {

class Plain : public Engine::Object {
 public:
  explicit Plain(std::string name) : name_(std::move(name)) {}
  std::string class_name() const override { return name_; }
  std::optional<Engine::Var> method(Engine::Context&, std::string_view, std::vector<Engine::Var>&) override {
    return std::nullopt;
  }

 private:
  std::string name_;
};

}  // namespace

void register_plugins() {
  for (const char* name : {"Apache", "AccountUI", "Portal", "Lang", "Urls", "BasicHelper"}) {
    const std::string full = std::string("Quorix::Template::Plugin::") + name;
    // full is captured by value because the factory outlives this pass of the loop; registering
    // again replaces the entry.
    Engine::plugin_classes()[full] = [full](Engine::Context&, std::vector<Engine::Var>&) {
      return Engine::Var(std::make_shared<Plain>(full));
    };
  }
}

}  // namespace Quorix::Template::Plugin::Outside
