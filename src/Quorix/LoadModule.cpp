/*
 * Keeps one process-wide map from module path to load state and runs a module's initialiser when
 * the module is first loaded. load_code_module checks the name, then _load finds or creates the
 * entry, runs the initialiser and records Loaded or Failed. Failed stays until _forget_failure or
 * register_module resets it. A name without an entry is accepted only when it is in the
 * compile-time list of linked names.
 */
#include "Quorix/LoadModule.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <optional>

#include "Quorix/Exception.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::LoadModule {
namespace {

// Sorted at compile time because linked() finds names by binary search; the order here and the
// comparison there must stay the same.
constexpr auto LINKED_MODULES = [] {
  std::array names{
#include "Quorix/LoadModule/Names.inc"
  };
  std::ranges::sort(names, [](std::string_view a, std::string_view b) { return a < b; });
  return names;
}();

bool linked(std::string_view name) {
  return std::ranges::binary_search(LINKED_MODULES, name, [](std::string_view a, std::string_view b) { return a < b; });
}

enum class State { NotLoaded, Loaded, Failed };

struct Entry {
  State state = State::NotLoaded;
  // May be empty: _load then marks the module loaded without running anything.
  Initialiser init;
  // Set by register_module. It tells _forget_failure to keep the entry, whose initialiser could
  // not be recovered from the list of names.
  bool registered = false;
};

// Keyed by module path, like the registry of loaded modules itself. Never destroyed: the
// teardown checks (Quorix/Destruct.hpp) ask it from destructors that run after it would be gone.
std::map<std::string, Entry, std::less<>>& registry() {
  static auto* r = new std::map<std::string, Entry, std::less<>>;
  return *r;
}

}  // namespace

namespace Utils {

bool is_valid_module_name(std::string_view name) {
  auto word = [](char c) { return Text::is_word(c); };
  if (name.empty() || !(word(name[0]) && !Text::is_digit(name[0]))) return false;
  std::size_t i = 1;
  while (i < name.size()) {
    if (word(name[i])) {
      ++i;
      continue;
    }
    // In "A::1b" the separator at index 1 has length 2 and the scan goes on at "1": a digit is
    // refused only at the start of the whole name. A lone ":" gives 0 and is refused.
    std::size_t sep = name[i] == '\'' ? 1 : name.substr(i, 2) == "::" ? 2 : 0;
    if (sep == 0) return false;
    i += sep;
    if (i >= name.size() || !word(name[i])) return false;  // every separator is followed by a word
  }
  return true;
}

// An apostrophe is copied as it is, so a name in the old spelling must pass through
// _canonical_name first to reach the same registry key.
std::string module_path(std::string_view name) {
  if (name.empty()) return {};
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name.substr(i, 2) == "::") {
      out += PATH_SEPARATOR;
      ++i;
    } else {
      out += name[i];
    }
  }
  if (!out.ends_with(MODULE_SUFFIX)) out += MODULE_SUFFIX;
  return out;
}

bool module_is_loaded(std::string_view name) {
  if (name.empty()) return false;
  auto& reg = registry();
  auto it = reg.find(module_path(name));
  return it != reg.end() && it->second.state == State::Loaded;
}

}  // namespace Utils

// Module names with "'" are the old spelling of "::".
std::string _canonical_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\'') out += "::";
    else out += c;
  }
  return out;
}

std::optional<std::string> _load(const std::string& name, const std::vector<std::string>& imports) {
  const std::string path = Utils::module_path(name);
  auto& reg = registry();
  auto it = reg.find(path);
  if (it == reg.end()) {
    if (!linked(name)) return "Can't locate " + path + ": the module “" + name + "” is not part of this program.";
    // An entry made here has no initialiser: loading a linked module that was never registered
    // only records its state.
    it = reg.emplace(path, Entry{}).first;
  }
  // A reference into a std::map stays valid while the initialiser adds entries for other modules.
  Entry& e = it->second;
  if (e.state == State::Loaded) return std::nullopt;
  if (e.state == State::Failed) return "Attempt to reload " + path + " aborted: its earlier load failed.";
  try {
    if (e.init) e.init(imports);
  } catch (const std::exception& ex) {
    e.state = State::Failed;
    return Exception::get_string(ex);
  } catch (...) {
    e.state = State::Failed;
    return "The initialiser of “" + name + "” failed.";
  }
  e.state = State::Loaded;
  return std::nullopt;
}

void _forget_failure(const std::string& name) {
  auto& reg = registry();
  auto it = reg.find(Utils::module_path(name));
  if (it == reg.end()) return;
  // A registered entry keeps its initialiser for the next try; any other can be made again by
  // _load from the linked names.
  if (it->second.registered) it->second.state = State::NotLoaded;
  else reg.erase(it);
}

void register_module(std::string_view name, Initialiser init) {
  // Registering a known name again replaces its initialiser and resets its state, so the next load
  // runs the new one.
  Entry& e = registry()[Utils::module_path(_canonical_name(name))];
  e.init = std::move(init);
  e.state = State::NotLoaded;
  e.registered = true;
}

std::string load_code_module(std::string_view name_view, const std::vector<std::string>& imports) {
  std::string name(name_view);
  if (name.find('\'') != std::string::npos)
    throw Exception::create_raw<Exception::InvalidParameter>(
        "Module names with an apostrophe are not accepted here: “" + name + "”", {{"module", name}});
  // Asked before the name check, so repeated loads of a loaded module end here.
  if (Utils::module_is_loaded(name)) return name;
  KeepErrno keep;
  if (!Utils::is_valid_module_name(name))
    throw Exception::InvalidParameter("“[_1]” is not a valid module name.", {name}, {{"module", name}});
  if (auto error = _load(name, imports))
    throw Exception::ModuleLoadFailure("The system failed to load the module “[_1]”: [_2]", {name, *error},
                                       {{"module", name}, {"error", *error}});
  return name;
}

std::string load_error_string(const std::exception& error) {
  // Only ModuleLoadFailure carries the bare load error, stored as "error" by load_code_module;
  // other errors are given as their whole text.
  if (auto* failure = dynamic_cast<const Exception::ModuleLoadFailure*>(&error)) return text(failure->get("error"));
  return Exception::get_string(error);
}

bool quorix_namespace_module_is_loaded(std::string_view short_name) {
  if (short_name.empty()) return false;
  return Utils::module_is_loaded("Quorix::" + std::string(short_name));
}

}  // namespace Quorix::LoadModule
