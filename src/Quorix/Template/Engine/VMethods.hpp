// Quorix::Template::Engine::VMethods: the virtual methods of scalars, lists and maps
// ([% text.length %], [% list.sort %], [% map.keys %]) and the built-in filters ([% x | html %])
// of the template language, apart from the renderer (Context) that calls them.
//
//   if (auto r = VMethods::list_vmethod("join", list, args)) ...   // nothing: no such method
//   if (auto t = VMethods::builtin_filter("uri", text, args)) ...  // nothing: no such filter
//
// A method or filter the language does not have gives nothing, so that the caller can try the
// methods defined at run time. Failures of a known method (a bad pattern, a pattern that takes
// too many steps, a result too large) throw TemplateError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Template/Engine/Stash.hpp"

namespace Quorix::Template::Engine::VMethods {

std::optional<Var> scalar_vmethod(std::string_view name, const Value& self, std::vector<Var>& args);
std::optional<Var> list_vmethod(std::string_view name, Value& list, std::vector<Var>& args);
std::optional<Var> hash_vmethod(std::string_view name, Value& hash, std::vector<Var>& args);
std::optional<std::string> builtin_filter(std::string_view name, const std::string& s, const std::vector<Var>& args);

// Whether s is a whole decimal integer of at most 18 characters (a list index or a repeat
// count), and its value.
bool is_index(std::string_view s, std::int64_t& out);

}  // namespace Quorix::Template::Engine::VMethods
