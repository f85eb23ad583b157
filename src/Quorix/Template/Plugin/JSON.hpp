// Quorix::Template::Plugin::JSON: JSON in templates. [% USE JSON %] defines the value method
// `json` (a text becomes a JSON string literal; a list or map its JSON text) and gives an object
// with stringify(data), parse(text), loadfile(path) and canonical(). Every '<' in stringified
// JSON is written as \u003c, so the result is safe inside a <script> element.
//
// canonical() switches stringify to sorted keys for the rest of the process. parse and loadfile
// fail as Quorix::JSON does; the engine reports that as a template error.
#pragma once

#include <string>
#include <string_view>

#include "Quorix/Template/Engine/Context.hpp"

namespace Quorix::Template::Plugin::JSON {

inline constexpr std::string_view VMETHOD = "json";
inline constexpr std::string_view LT_ESCAPE = "\\u003c";

// Defines the value methods on the context.
void load(Engine::Context& context);
Engine::Var new_(Engine::Context& context, std::vector<Engine::Var>& args);
std::string stringify(const Value& data);
std::string _safe_dump(const Value& data);
// From now on stringify writes sorted keys.
void canonical();

void register_plugin();

}  // namespace Quorix::Template::Plugin::JSON
