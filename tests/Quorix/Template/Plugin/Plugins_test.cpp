// The program's template plugins, through the engine as pages use them.
#include <gtest/gtest.h>

#include "Quorix/EncoderObj.hpp"
#include "Quorix/Template.hpp"
#include "Quorix/Template/Plugin/Encoder.hpp"
#include "Quorix/Template/Plugin/JSON.hpp"
#include "Quorix/Template/Plugin/VarCache.hpp"

using Quorix::Value;
namespace T = Quorix::Template;
namespace E = Quorix::Template::Engine;

namespace {

// A page rendered from a template text with the renderer's own engine options.
std::string render(const std::string& source, const Value& vars = Value::object()) {
  // The engine adjustments have to be in place before a page is processed, so every call installs
  // them again instead of relying on test order.
  T::install_engine_adjustments();
  static int n = 0;
  const std::string dir = "/var/quorix/plugin_test";
  std::system(("mkdir -p " + dir).c_str());
  // The counter gives each call a file name of its own, so nothing the engine kept for an earlier
  // text can answer for this one.
  const std::string name = "t" + std::to_string(++n) + ".tmpl";
  FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
  std::fwrite(source.data(), 1, source.size(), f);
  std::fclose(f);
  Value input = vars;
  input["template_file"] = name;
  // A print value of 0 makes process_template hand the page back instead of writing it to standard
  // output.
  input["print"] = 0;
  Value opts = {{"include_path", dir}};
  auto r = T::process_template("minimal_plugins", input, &opts);
  // Failures come back in the same string as pages, marked with "ERROR ", so that a test can check
  // either with one comparison.
  return r.ok() ? r.text : "ERROR " + r.text;
}

TEST(EncoderPlugin, MemoisedMethodsEncodeEachTextOnce) {
  // The memos belong to the process and may already hold texts from other tests, so only their
  // growth is checked. Each text is encoded twice on the page and must add one entry; the two
  // texts must not have been encoded earlier in the run.
  const std::size_t uri_before = T::Plugin::Encoder::uri_memo_size();
  const std::size_t html_before = T::Plugin::Encoder::html_memo_size();
  EXPECT_EQ(render("[% USE Encoder %][% a.cached_uri_escape_str %] [% a.cached_uri_escape_str %] "
                   "[% b.cached_safe_html_encode_str %][% b.cached_safe_html_encode_str %]",
                   {{"a", "x y/z"}, {"b", "<&>"}}),
            "x%20y%2Fz x%20y%2Fz &lt;&amp;&gt;&lt;&amp;&gt;");
  EXPECT_EQ(T::Plugin::Encoder::uri_memo_size(), uri_before + 1);
  EXPECT_EQ(T::Plugin::Encoder::html_memo_size(), html_before + 1);
}

TEST(EncoderPlugin, ObjectMethods) {
  // The bytes start with NUL and pass 127, and the cast wraps them: i = 37 gives 259, stored as 3.
  // The encoder therefore has to treat the string as binary data with a length.
  std::string hundred(100, '\0');
  for (int i = 0; i < 100; ++i) hundred[static_cast<std::size_t>(i)] = static_cast<char>(i * 7);
  const std::string b64 = Quorix::EncoderObj::base64_encode_str(hundred);
  // 100 bytes are 33 groups of three and one byte over, so 34 groups of four characters: 136. A
  // line break anywhere in the output would make it longer.
  EXPECT_EQ(b64.size(), 136u);
  EXPECT_EQ(b64.find('\n'), std::string::npos);
  EXPECT_EQ(Quorix::EncoderObj::base64_encode_str("hello"), "aGVsbG8=");
  // The arguments are joined before they are encoded: '<', the value of x and '>' come out as one
  // escaped string without separators.
  EXPECT_EQ(render("[% USE e = Encoder %][% e.safe_html_encode_str('<', x, '>') %] [% e.base64_encode_str('hi') %]",
                   {{"x", "'"}}),
            "&lt;&#39;&gt; aGk=");
}

TEST(JSONPlugin, StringifyEscapesLessThanAndCanonicalSortsKeys) {
  // Only the less-than sign is rewritten; '>' and '/' stay as they are. That is enough to keep a
  // "</script>" inside the data from closing a script element around it.
  EXPECT_EQ(T::Plugin::JSON::stringify(Value{{"a", "x<y"}, {"b", Value::array({1, "</script>"})}}),
            "{\"a\":\"x\\u003cy\",\"b\":[1,\"\\u003c/script>\"]}");
  EXPECT_EQ(T::Plugin::JSON::stringify(Value("no tags")), "\"no tags\"");
  // The json method is tried on a map, a string and a list. JSON.canonical itself prints nothing,
  // but the call after it gives its keys sorted, so z and a come out as a, z.
  EXPECT_EQ(render("[% USE JSON %][% JSON.stringify(d) %] [% d.json %] [% s.json %] [% l.json %] [% JSON.canonical %]"
                   "[% JSON.stringify({ z => 1, a => 2 }) %]",
                   {{"d", {{"k", "<b>"}}}, {"s", "a\"<"}, {"l", Value::array({"<"})}}),
            "{\"k\":\"\\u003cb>\"} {\"k\":\"\\u003cb>\"} \"a\\\"\\u003c\" [\"\\u003c\"] {\"a\":2,\"z\":1}");
}

TEST(JSONPlugin, ParseAndBadJSON) {
  EXPECT_EQ(render("[% USE JSON %][% d = JSON.parse(t) %][% d.a.1 %]", {{"t", "{\"a\":[1,2]}"}}), "2");
  // Text that cannot be parsed stops the whole page instead of leaving d empty, so the result is
  // an error and not "x".
  const std::string bad = render("[% USE JSON %][% d = JSON.parse(t) %]x", {{"t", "{broken"}});
  EXPECT_EQ(bad.rfind("ERROR undef error - ", 0), 0u) << bad;
}

TEST(VarCachePlugin, SetPrintsNothingAndCompiledLookupsReadTheMap) {
  // The map is shared by the whole process, so the test empties it first and again at the end.
  qVC::clear();
  EXPECT_EQ(qVC::set("k", "v"), "");
  // The square brackets make it visible that both forms of set print nothing. The key k was stored
  // from C++ and is read by the page, while user goes the other way and is read from C++ below; a
  // path through a missing key renders as empty text.
  EXPECT_EQ(render("[% USE vc = VarCache %][[% vc.set('user', name) %]][% varcache.user %] [% varcache.user.html %] "
                   "[[% varcache.set('n', 7) %]][% varcache.n %] [% varcache.k %] [% varcache.missing.deep %]|",
                   {{"name", "<ann>"}}),
            "[]<ann> &lt;ann&gt; []7 v |");
  EXPECT_EQ(qVC::S()["user"], Value("<ann>"));
  // A template compiled earlier shows what is in the map now.
  qVC::set("user", "bob");
  EXPECT_EQ(render("[% varcache.user.uri %]"), "bob");
  qVC::clear();
  EXPECT_TRUE(qVC::S().empty());
}

// The list alternates names with their arguments, "0" standing for no arguments; code is the text
// that ident must produce from it.
struct IdentCase {
  std::vector<std::string> list;
  std::string code;
};

TEST(VarCachePlugin, NamespaceCode) {
  qVC vc;
  // A plain name adds one more key, while a final html, uri or json wraps the lookup made so far
  // in an encoder call. Arguments on a key are dropped, as with [ 1 ] after 'a'. A set with one
  // argument yields an assignment with nothing on its right side.
  const IdentCase cases[] = {
      {{"'varcache'", "0", "'a'", "0"}, "$qVC::S->{'a'}"},
      {{"'varcache'", "0", "'a'", "0", "'b'", "0"}, "$qVC::S->{'a'}->{'b'}"},
      {{"'varcache'", "0", "'a'", "0", "'html'", "0"}, "Quorix::Encoder::Tiny::safe_html_encode_str($qVC::S->{'a'})"},
      {{"'varcache'", "0", "'a'", "0", "'uri'", "0"}, "Quorix::Encoder::URI::uri_encode_str($qVC::S->{'a'})"},
      {{"'varcache'", "0", "'a'", "[ 1 ]", "'json'", "0"}, "Quorix::JSON::SafeDump($qVC::S->{'a'})"},
      {{"'varcache'", "0", "'set'", "[ 'k', name ]"}, "$qVC::S->{'k'} = name"},
      {{"'varcache'", "0", "'set'", "[ 'k' ]"}, "$qVC::S->{'k'} = "},
  };
  for (const auto& c : cases) EXPECT_EQ(vc.ident(c.list), c.code);
  // A store without a value does not compile.
  EXPECT_EQ(render("[% varcache.set('only') %]").rfind("ERROR file error - parse error", 0), 0u);
}

}  // namespace
