/*
 * Keeps one process-wide map and reaches it in two ways: method() serves calls on a plugin object
 * at run time, while ident() turns a variable path into code text that reads or assigns the map.
 * Both work on the value behind S(). register_plugin() connects them to the engine by entering the
 * plugin class, the namespace handler and the map's address.
 */
#include "Quorix/Template/Plugin/VarCache.hpp"

#include "Quorix/Template.hpp"

Quorix::Value& qVC::S() {
  static Quorix::Value s = Quorix::Value::object();
  return s;
}

// Replaces any value already under the key. The empty result is what method() passes back as the
// printed text.
std::string qVC::set(const std::string& key, Quorix::Value value) {
  S()[key] = std::move(value);
  return {};
}

// Assigns a new object into the same static instead of replacing the static, so the address that
// register_plugin() handed out stays valid.
void qVC::clear() { S() = Quorix::Value::object(); }

std::optional<Quorix::Template::Engine::Var> qVC::method(Quorix::Template::Engine::Context&, std::string_view name,
                                                         std::vector<Quorix::Template::Engine::Var>& args) {
  using Quorix::Template::Engine::Var;
  // Without arguments nothing is stored; with a key alone a default Value is stored under it.
  if (name == "set") {
    if (args.empty()) return Var(Quorix::Value(""));
    return Var(
        Quorix::Value(set(Quorix::Template::Engine::text_of(args[0]), args.size() > 1 ? args[1].v : Quorix::Value())));
  }
  if (name == "clear") {
    clear();
    return Var();
  }
  return std::nullopt;
}

// The ident list: quoted namespace name, its arguments, then name/arguments pairs. The store form
// (varcache.set(key, value)) becomes an assignment into the map; any other path a lookup along
// the names, wrapped in an encoder when the last name asks for one.
std::string qVC::ident(const std::vector<std::string>& list) {
  static const std::string kMap = "$qVC::S";
  // The argument text arrives as one item. For "['user', name]" the brackets are stripped, key
  // becomes 'user' with its quotes, value becomes name, and the result is $qVC::S->{'user'} =
  // name.
  if (list.size() > 3 && list[2] == "'set'") {
    std::string a = list[3];
    auto strip_front = [&] {
      if (!a.empty() && a.front() == '[') a.erase(0, 1);
      while (!a.empty() && a.front() == ' ') a.erase(0, 1);
    };
    auto strip_back = [&] {
      if (!a.empty() && a.back() == ']') a.pop_back();
      while (!a.empty() && a.back() == ' ') a.pop_back();
    };
    strip_front();
    strip_back();
    // Splits at the first ", " only, so later commas remain part of the value expression.
    const std::size_t comma = a.find(", ");
    const std::string key = a.substr(0, comma);
    const std::string value = comma == std::string::npos ? std::string() : a.substr(comma + 2);
    return kMap + "->{" + key + "} = " + value;
  }
  std::vector<std::string> items(list.begin(), list.end());
  std::string prefix, suffix;
  // Four items are the namespace pair plus one name pair, the least that can hold an encoder name.
  // The name sits second from the end, before its arguments. If it is the only name, as in
  // varcache.json, the whole map is encoded.
  if (items.size() >= 4) {
    const std::string& last = items[items.size() - 2];
    const char* wrap = nullptr;
    if (last == "'html'") wrap = "Quorix::Encoder::Tiny::safe_html_encode_str(";
    else if (last == "'uri'") wrap = "Quorix::Encoder::URI::uri_encode_str(";
    else if (last == "'json'") wrap = "Quorix::JSON::SafeDump(";
    if (wrap) {
      prefix = wrap;
      suffix = ")";
      items.resize(items.size() - 2);
    }
  }
  // Needs at least the namespace pair, or the unsigned subtraction wraps. Six items give 6 / 2 - 1
  // = 2 keys, at indexes 2 and 4; the argument items between them are ignored.
  const std::size_t keys = items.size() / 2 - 1;
  std::string code = prefix + kMap;
  for (std::size_t k = 0; k < keys; ++k) code += "->{" + items[2 + 2 * k] + "}";
  return code + suffix;
}

namespace Quorix::Template::Plugin::VarCache {

const std::shared_ptr<qVC>& instance() {
  static const std::shared_ptr<qVC> object = std::make_shared<qVC>();
  return object;
}

// Each load gets a new object, but they hold no state of their own and all work on S().
Engine::Var new_(Engine::Context&, std::vector<Engine::Var>&) { return Engine::Var(std::make_shared<qVC>()); }

void register_plugin() {
  Engine::plugin_classes()[std::string(PLUGIN_BASE) + "::VarCache"] = new_;
  // The generated code names the map as "$" plus MAP_NAME, so kMap in ident() and this entry must
  // change together.
  Engine::namespace_handlers()[std::string(HANDLER_NAME)] = instance();
  Engine::code_maps()[std::string(MAP_NAME)] = &qVC::S();
}

}  // namespace Quorix::Template::Plugin::VarCache
