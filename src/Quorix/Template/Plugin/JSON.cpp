/*
 * Gives templates JSON output and input through an object's methods and through a value method on
 * scalars, lists and maps. Lists, maps and the object's stringify all end in stringify(), which
 * runs the current serialiser and then escapes its text; scalars take a separate encoder. The
 * serialiser is one process-wide function pointer, so changing it affects every context.
 */
#include "Quorix/Template/Plugin/JSON.hpp"

#include "Quorix/Encoder/JSON.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/Template.hpp"

namespace Quorix::Template::Plugin::JSON {
namespace {

using Serialiser = std::string (*)(const Value&);

// Returns a reference to the pointer itself, so canonical() can switch the serialiser by assigning
// through it.
Serialiser& serialiser() {
  static Serialiser s = &Quorix::JSON::Dump;
  return s;
}

class Object : public Engine::Object {
 public:
  std::string class_name() const override { return "Quorix::Template::Plugin::JSON"; }
  std::optional<Engine::Var> method(Engine::Context&, std::string_view name, std::vector<Engine::Var>& args) override {
    if (name == "stringify") {
      // Several arguments become one array, so stringify(1, 2) serialises like the list [1, 2]. A
      // single argument is serialised as it is, not wrapped, and no argument serialises a default
      // Value.
      if (args.size() > 1) {
        Value all = Value::array();
        for (const auto& a : args) all.push_back(a.v);
        return Engine::Var(Value(stringify(all)));
      }
      return Engine::Var(Value(stringify(args.empty() ? Value() : args[0].v)));
    }
    if (name == "parse") return Engine::Var(Quorix::JSON::Load(args.empty() ? "" : Engine::text_of(args[0])));
    if (name == "loadfile") return Engine::Var(Quorix::JSON::LoadFile(args.empty() ? "" : Engine::text_of(args[0])));
    if (name == "canonical") {
      canonical();
      return Engine::Var();
    }
    return std::nullopt;
  }
};

}  // namespace

std::string stringify(const Value& data) {
  std::string out = serialiser()(data);
  if (out.find('<') == std::string::npos) return out;
  std::string escaped;
  escaped.reserve(out.size() + 16);
  for (char c : out) {
    if (c == '<') escaped.append(LT_ESCAPE);
    else escaped.push_back(c);
  }
  return escaped;
}

std::string _safe_dump(const Value& data) { return stringify(data); }

void canonical() { serialiser() = &Quorix::JSON::canonical_dump; }

void load(Engine::Context& context) {
  // Scalars bypass the serialiser pointer, so canonical() has no effect on them.
  context.define_vmethod("scalar", std::string(VMETHOD),
                         [](Engine::Context&, Engine::Var& self, std::vector<Engine::Var>&) {
                           return Engine::Var(Value(Quorix::Encoder::JSON::json_encode_str(self.v)));
                         });
  auto dump = [](Engine::Context&, Engine::Var& self, std::vector<Engine::Var>&) {
    return Engine::Var(Value(_safe_dump(self.v)));
  };
  context.define_vmethod("list", std::string(VMETHOD), dump);
  context.define_vmethod("hash", std::string(VMETHOD), dump);
}

Engine::Var new_(Engine::Context& context, std::vector<Engine::Var>&) {
  load(context);
  return Engine::Var(std::make_shared<Object>());
}

void register_plugin() { Engine::plugin_classes()[std::string(PLUGIN_BASE) + "::JSON"] = new_; }

}  // namespace Quorix::Template::Plugin::JSON
