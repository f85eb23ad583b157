/*
 * Checks an option map, turns it into the settings of a rendering context, and runs renderings on
 * that context. create stops at the first bad option and hands out no object. process renders into
 * a buffer of its own and turns exceptions into a false result with the message kept in error_.
 */
#include "Quorix/Template/Engine/Toolkit.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace Quorix::Template::Engine {
namespace {

// Null and an empty text add nothing, and a single text becomes a list of one. On false, out may
// already hold the items before the bad one; create then drops the options as a whole.
bool text_list(const Value& v, std::vector<std::string>& out) {
  if (v.is_null()) return true;
  if (v.is_string()) {
    if (!v.get_ref<const std::string&>().empty()) out.push_back(v.get<std::string>());
    return true;
  }
  if (!v.is_array()) return false;
  for (const auto& x : v) {
    if (!x.is_string()) return false;
    out.push_back(x.get<std::string>());
  }
  return true;
}

// A missing option reads as 0, and a number outside 0 to 3 counts as 1: both 7 and -1 give 1.
int chomp_value(const Value& v) {
  const Number n = to_number(v);
  const std::int64_t x = n.saturated_integer();
  return x < 0 || x > 3 ? 1 : static_cast<int>(x);
}

}  // namespace

std::unique_ptr<Toolkit> Toolkit::create(const Value& options, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Toolkit> {
    if (error) *error = why;
    return nullptr;
  };
  if (!options.is_object()) return fail("the engine options must be a map");
  ContextOptions o;
  ProviderOptions& p = o.provider;
  if (!text_list(Quorix::member(options, "INCLUDE_PATH"), p.include_path))
    return fail("INCLUDE_PATH must be a list of directories");
  p.absolute = Quorix::truth(Quorix::member(options, "ABSOLUTE"));
  p.relative = Quorix::truth(Quorix::member(options, "RELATIVE"));
  if (const Value& ttl = Quorix::member(options, "STAT_TTL"); !ttl.is_null()) {
    const Number n = to_number(ttl);
    // Clamped before the cast, so 5000000000 becomes 2147483647 instead of wrapping.
    p.stat_ttl = static_cast<int>(std::clamp<std::int64_t>(n.saturated_integer(), std::numeric_limits<int>::min(),
                                                           std::numeric_limits<int>::max()));
  }
  p.parser.pre_chomp = chomp_value(Quorix::member(options, "PRE_CHOMP"));
  p.parser.post_chomp = chomp_value(Quorix::member(options, "POST_CHOMP"));
  if (const Value& dir = Quorix::member(options, "COMPILE_DIR"); !dir.is_null()) {
    if (!dir.is_string()) return fail("COMPILE_DIR must be a directory");
    // "/tmp/c//" becomes "/tmp/c", while a lone "/" is kept.
    p.compile_dir = dir.get<std::string>();
    while (p.compile_dir.size() > 1 && p.compile_dir.back() == '/') p.compile_dir.pop_back();
  }
  if (const Value& ext = Quorix::member(options, "COMPILE_EXT"); ext.is_string())
    p.compile_ext = ext.get<std::string>();
  if (!text_list(Quorix::member(options, "PLUGIN_BASE"), o.plugin_base))
    return fail("PLUGIN_BASE must be a module name or a list of them");
  if (const Value& filters = Quorix::member(options, "FILTERS"); !filters.is_null()) {
    if (!filters.is_object()) return fail("FILTERS must be a map");
    for (auto it = filters.begin(); it != filters.end(); ++it) {
      const std::string fn = it.value().is_string() ? it.value().get<std::string>() : std::string();
      // Looked up now, so that an unknown function fails the construction and not a later page.
      if (!text_functions().count(fn)) return fail("unknown filter function for '" + it.key() + "'");
      o.filters[it.key()] = fn;
    }
  }
  if (const Value& ns = Quorix::member(options, "NAMESPACE"); !ns.is_null()) {
    if (!ns.is_object()) return fail("NAMESPACE must be a map");
    for (auto it = ns.begin(); it != ns.end(); ++it) {
      const std::string h = it.value().is_string() ? it.value().get<std::string>() : std::string();
      auto found = namespace_handlers().find(h);
      if (found == namespace_handlers().end()) return fail("unknown namespace handler for '" + it.key() + "'");
      p.parser.namespaces[it.key()] = found->second;
    }
  }
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<Toolkit>(new Toolkit(std::move(o)));
}

bool Toolkit::process(const std::string& name, const Value& vars, std::string* output) {
  error_.clear();
  // Filled apart from *output, so a failed rendering leaves the caller's text as it was.
  std::string page;
  try {
    context_.render(name, vars, page);
  } catch (const TemplateError& e) {
    // TemplateError is itself a std::exception, so its handler has to come first; its what()
    // already carries the type prefix that the other handler adds.
    error_ = e.what();
    return false;
  } catch (const std::exception& e) {
    // A plugin or a value method failed: reported like the reference engine's own errors.
    error_ = std::string("undef error - ") + e.what();
    return false;
  }
  if (output) {
    output->append(page);
    return true;
  }
  // On a short count, part of the page may already have gone out.
  if (std::fwrite(page.data(), 1, page.size(), stdout) != page.size()) {
    error_ = "file error - standard output: write failed";
    return false;
  }
  return true;
}

}  // namespace Quorix::Template::Engine
