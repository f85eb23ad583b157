/*
 * Memoises two text encoders and offers them to templates as scalar methods. Loading the plugin
 * runs new_, which defines both methods on the given context; their lambdas take the text of the
 * value and go through the memo functions. The memos are shared by all contexts, while every load
 * gets its own EncoderObj.
 */
#include "Quorix/Template/Plugin/Encoder.hpp"

#include <unordered_map>

#include "Quorix/Encoder/Tiny.hpp"
#include "Quorix/Encoder/URI.hpp"
#include "Quorix/EncoderObj.hpp"
#include "Quorix/Template.hpp"

namespace Quorix::Template::Plugin::Encoder {
namespace {

// A function-local static is built on first call, so the map is ready even if another static
// initialiser uses it.
std::unordered_map<std::string, std::string>& uri_memo() {
  static std::unordered_map<std::string, std::string> m;
  return m;
}
std::unordered_map<std::string, std::string>& html_memo() {
  static std::unordered_map<std::string, std::string> m;
  return m;
}

}  // namespace

// The reference points into the map's own element. Rehashing an unordered_map leaves element
// references valid, so later insertions don't disturb it; erasing entries would.
const std::string& cached_uri_escape(const std::string& text) {
  auto& m = uri_memo();
  auto it = m.find(text);
  if (it == m.end()) it = m.emplace(text, Quorix::Encoder::URI::uri_encode_str(text)).first;
  return it->second;
}

const std::string& cached_html_encoder(const std::string& text) {
  auto& m = html_memo();
  auto it = m.find(text);
  if (it == m.end()) it = m.emplace(text, Quorix::Encoder::Tiny::safe_html_encode_str(std::string_view(text))).first;
  return it->second;
}

// Counts distinct texts, not calls: encoding "a" twice and "b" once gives 2.
std::size_t uri_memo_size() { return uri_memo().size(); }
std::size_t html_memo_size() { return html_memo().size(); }

Engine::Var new_(Engine::Context& context, std::vector<Engine::Var>&) {
  context.define_vmethod("scalar", std::string(URI_VMETHOD),
                         [](Engine::Context&, Engine::Var& self, std::vector<Engine::Var>&) {
                           return Engine::Var(Value(cached_uri_escape(Engine::text_of(self))));
                         });
  context.define_vmethod("scalar", std::string(HTML_VMETHOD),
                         [](Engine::Context&, Engine::Var& self, std::vector<Engine::Var>&) {
                           return Engine::Var(Value(cached_html_encoder(Engine::text_of(self))));
                         });
  return Engine::Var(std::make_shared<Quorix::EncoderObj>());
}

void register_plugin() { Engine::plugin_classes()[std::string(PLUGIN_BASE) + "::Encoder"] = new_; }

}  // namespace Quorix::Template::Plugin::Encoder
