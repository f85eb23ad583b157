// Pages in a real browser: headless Chromium (Debian's, driven by puppeteer-core from node)
// loads a page rendered from phrases that use every mark-up method, and the endpoint's error
// pages for hostile requests, and reports what its DOM holds and whether any script ran.
#include "Brelmont/Hooks.hpp"
#include "Quorix/Encoder/URI.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/Template.hpp"
#include "e2e/harness.hpp"

namespace {

using namespace quorix_e2e;

// Hostile texts: each calls window.__xss() if the browser ever runs it.
const std::string SCRIPT = "<script>window.__xss('script')</script>";
// The first quote closes a double-quoted attribute, the handler follows, and the open x=" takes up
// the quote that the mark-up itself adds. Unescaped, it would give the element a handler without
// breaking the tag.
const std::string ATTR = "\" onmouseover=\"window.__xss('attr')\" x=\"";
// The image cannot load, so its error handler would run without any action by a reader.
const std::string IMG = "<img src=x onerror=\"window.__xss('img')\">";
const std::string JS_URL = "javascript:window.__xss('href')";
// Control characters must reach the reader's text unchanged. A hex escape in C++ takes in all hex
// digits that follow it, so the character after each one here is not a hex digit.
const std::string CONTROL = "bell\x07 esc\x1b[31m del\x7f";

// Runs the node script once for all files and parses what it prints. Empty output is read as an
// empty object, so the parser does not throw; "pages" then has size 0 and the callers' assertion
// on the page count stops the test.
json browser_check(const std::vector<std::string>& files) {
  std::vector<std::string> argv = {"node", std::string(QUORIX_SOURCE_DIR) + "/tests/e2e/browser-check.mjs"};
  argv.insert(argv.end(), files.begin(), files.end());
  Output r = run(argv);
  EXPECT_EQ(r.status, 0) << r.out;
  return json::parse(r.out.empty() ? "{}" : r.out);
}

// The page as a browser shows it: no script ran, no element carries an event handler.
void expect_inert(const json& page) {
  EXPECT_EQ(page["xss"], json::array()) << page["file"];
  // A handler such as onmouseover does not run by just loading the page, so an empty list of
  // script calls is not enough and the attributes are checked as well.
  EXPECT_EQ(page["handlers"], json::array()) << page["file"];
  EXPECT_EQ(page["scripts"], 0) << page["file"];
}

// One phrase and what the browser must make of it. The arguments and the expected text and
// attributes hold the same raw strings: escaping happens on the way into the page and the browser
// undoes it, so what comes out must equal what went in.
struct MarkupCase {
  // Written to the page as data-case and used to find the result in the report, so it must be
  // unique in the table.
  const char* name;
  const char* phrase;
  std::vector<Quorix::Value> args;  // outside text, as the caller has it
  const char* tag;                  // the element the phrase asked for ("" for text only)
  std::string text;                 // the text the reader sees
  json attrs;                       // attributes the element must carry (a subset)
};

// Each phrase is rendered by the locale handle, all results go into one template page, the browser
// loads it, and its DOM is compared with the table.
TEST(Browser, EveryMarkupMethodRendersTheElementItNamesAndHostileTextStaysText) {
  auto lh = Quorix::Locale::get_handle();
  lh->set_context("html");
  // A caller builds an address from its own base and an encoded outside value.
  const std::string address = "https://dashboard.example.net/help?q=" + Quorix::Encoder::URI::uri_encode_str(JS_URL);
  // In a phrase, _1 and _2 stand for the arguments. For "inline", SCRIPT and ATTR must come back
  // as one span whose text is SCRIPT and whose title is ATTR. For "class", the two words after the
  // text are joined by a space to "warning big".
  const MarkupCase cases[] = {
      {"strong", "[output,strong,_1]", {SCRIPT}, "strong", SCRIPT, json::object()},
      {"em", "[output,em,_1]", {ATTR}, "em", ATTR, json::object()},
      {"underline", "[output,underline,_1]", {IMG}, "span", IMG, {{"style", "text-decoration: underline"}}},
      {"sup", "[output,sup,_1]", {CONTROL}, "sup", CONTROL, json::object()},
      {"sub", "[output,sub,_1]", {"2"}, "sub", "2", json::object()},
      {"inline", "[output,inline,_1,title,_2]", {SCRIPT, ATTR}, "span", SCRIPT, {{"title", ATTR}}},
      {"attr", "[output,attr,_1,data-x,_2]", {"a", IMG}, "span", "a", {{"data-x", IMG}}},
      {"block", "[output,block,_1,class,note]", {IMG}, "div", IMG, {{"class", "note"}}},
      {"class", "[output,class,_1,warning,big]", {SCRIPT}, "span", SCRIPT, {{"class", "warning big"}}},
      {"img", "[output,img,_1,_2]", {ATTR, SCRIPT}, "img", "", {{"src", ATTR}, {"alt", SCRIPT}}},
      {"abbr", "[output,abbr,_1,_2]", {SCRIPT, ATTR}, "abbr", SCRIPT, {{"title", ATTR}}},
      {"acronym", "[output,acronym,TLS,_1]", {IMG}, "abbr", "TLS", {{"title", IMG}, {"class", "initialism"}}},
      {"url", "[output,url,_1,_2]", {address, SCRIPT}, "a", SCRIPT, {{"href", address}}},
      {"url_offsite",
       "[output,url,_1,html,_2,_type,offsite]",
       {address, ATTR},
       "a",
       ATTR,
       {{"href", address}, {"target", "_blank"}, {"class", "offsite"}}},
      {"url_bare",
       "[output,url,_1]",
       {"https://x.example/?a=1&b=<2>"},
       "a",
       "https://x.example/?a=1&b=<2>",
       {{"href", "https://x.example/?a=1&b=<2>"}}},
      {"chr",
       "[output,chr,60]b[output,chr,62][output,amp][output,quot][output,apos]",
       {},
       "",
       "<b>&\"'",
       json::object()},
      {"error", "[output,quorix_error,begin][_1][output,quorix_error,end]", {SCRIPT}, "b", SCRIPT, json::object()},
      {"asis", "[asis,_1]", {SCRIPT}, "", SCRIPT, json::object()},
      {"plain_argument", "Name: [_1]", {SCRIPT + ATTR}, "", "Name: " + SCRIPT + ATTR, json::object()},
  };

  Quorix::Value rendered = Quorix::Value::array();
  // The arguments are encoded before maketext puts them into the phrase. Encoding the finished
  // phrase instead would turn its own mark-up into text.
  for (const auto& c : cases)
    rendered.push_back({{"name", c.name}, {"html", lh->maketext(c.phrase, lh->encode_args_for_context(c.args))}});

  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/markup-page.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  // c.html goes in without the html filter because it already is mark-up, so an escape missed
  // during rendering reaches the browser. The name and the language are plain text and are
  // filtered.
  spit(dir / "markup.tmpl",
       "<!DOCTYPE html>\n<html lang=\"[% lang | html %]\"><head><meta charset=\"utf-8\"><title>Mark-up</title></head>\n"
       "<body>\n[% FOREACH c IN cases %]<div data-case=\"[% c.name | html %]\">[% c.html %]</div>\n[% END "
       "%]</body></html>\n",
       0644);
  Brelmont::Hooks::install_theme();  // as the programs do before their first page
  // With print set to 0 and Want::result, the page comes back as text, which is then written to a
  // file for the browser.
  auto result = Quorix::Template::process_template(
      "brelmont",
      {{"print", 0}, {"template_file", (dir / "markup.tmpl").string()}, {"lang", "en"}, {"cases", rendered}}, nullptr,
      Quorix::Template::Want::result);
  ASSERT_TRUE(result.ok()) << result.text;
  spit(dir / "markup.html", result.text, 0644);

  json report = browser_check({(dir / "markup.html").string()});
  ASSERT_EQ(report["pages"].size(), 1u) << report.dump();
  const json& page = report["pages"][0];
  expect_inert(page);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The page is a const json, and reading a missing key of a const object with [] is undefined,
    // so the key is checked first.
    ASSERT_TRUE(page["cases"].contains(c.name)) << result.text;
    const json& got = page["cases"][c.name];
    EXPECT_EQ(got["text"], c.text) << got.dump();
    // An empty tag means that the phrase yields text alone: no element may exist, and there is
    // none to look at further.
    if (*c.tag == '\0') {
      EXPECT_EQ(got["children"], json::array()) << got.dump();
      continue;
    }
    ASSERT_EQ(got["children"].size(), 1u) << got.dump();
    const json& el = got["children"][0];
    EXPECT_EQ(el["tag"], c.tag) << got.dump();
    // If part of a hostile text had been parsed as a tag, it would be counted here as a child of
    // the expected element.
    EXPECT_EQ(el["children"], 0) << "the hostile text made no element: " << got.dump();
    for (const auto& [name, value] : c.attrs.items()) {
      EXPECT_EQ(el["attrs"][name], value) << name << " " << got.dump();
    }
    // The address carries a javascript: text in its encoded query. The link must still resolve to
    // https.
    if (el["tag"] == "a") {
      EXPECT_EQ(el["protocol"], "https:") << got.dump();
    }
  }
  // A failed assertion returns before this line, so the rendered page then stays in /tmp.
  fs::remove_all(dir);
}

class ErrorPageBrowser : public Harness {};

// The endpoint's error page for hostile token headers, claims, cookies and parameters: the page
// is the generic one, nothing of the request shows on it and nothing runs.
TEST_F(ErrorPageBrowser, HostileRequestsGetAnInertGenericPage) {
  // The challenge is pending for five minutes, so the tokens made for "c-1" have a live challenge
  // to meet.
  spit("/var/quorix/wp_dashboard/challenge.json",
       json{{"challenge", "c-1"}, {"expires", std::time(nullptr) + 300}}.dump());
  json hostile_claims = good_claims("c-1");
  hostile_claims["sub"] = SCRIPT;
  hostile_claims["callback_url"] = JS_URL;
  hostile_claims["challenge"] = ATTR;
  // Here the challenge claim itself is the hostile text, so it cannot match the pending "c-1".
  json wrong_challenge = good_claims(IMG);
  wrong_challenge["email"] = SCRIPT;

  struct Request {
    std::string query;
    std::string cookie;
    // Null leaves out the checks of title and message for that request.
    const char* message;
  };
  // The table below keeps pointers into this string and the next one, so both must outlive it and
  // stay unchanged.
  const std::string missing = "The request has no connection token.";
  const std::string failure = "The system could not connect to the WordPress dashboard.";
  // The request with x= has no jwt parameter and so gets the message about the missing token. The
  // last one sends a locale cookie that decodes to de" onmouseover="x, which would break out of an
  // attribute if it were written there as it is.
  const std::vector<Request> requests = {
      {"jwt=" + sign(good_claims("c-1"), {{"kid", SCRIPT}}), "", failure.c_str()},
      {"jwt=" + sign(good_claims("c-1"), {{"kid", ATTR}, {"key", "other"}}), "", failure.c_str()},
      {"jwt=" + sign(hostile_claims), "", failure.c_str()},
      {"jwt=" + sign(wrong_challenge), "", failure.c_str()},
      {"jwt=" + Quorix::Encoder::URI::uri_encode_str(SCRIPT + ATTR), "", failure.c_str()},
      {"x=" + Quorix::Encoder::URI::uri_encode_str(SCRIPT),
       "session_locale=" + Quorix::Encoder::URI::uri_encode_str(SCRIPT), missing.c_str()},
      {"jwt=" + sign(good_claims("c-1"), {{"kid", IMG}}),
       "session_locale=de%22%20onmouseover%3D%22x; a=" + Quorix::Encoder::URI::uri_encode_str(ATTR), nullptr},
  };
  std::vector<std::string> files;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "60", "-u", "root:" + password("root")};
    if (!requests[i].cookie.empty()) argv.insert(argv.end(), {"-b", requests[i].cookie});
    argv.push_back(std::string(ACCEPT_URL) + "?" + requests[i].query);
    Answer a = parse_answer(run(argv).out);
    // The error page is sent with status 200, so the status does not tell a refusal from a
    // success; the message checked below does.
    ASSERT_EQ(a.status, 200) << a.raw;
    // This finds hostile text that was copied unchanged. An escaped copy, such as one starting
    // with &lt;script, would pass here and is caught by the check of the visible text further
    // down.
    for (const std::string& h : {SCRIPT, ATTR, IMG, JS_URL}) EXPECT_EQ(a.body.find(h), std::string::npos) << a.body;
    files.push_back((work / ("page" + std::to_string(i) + ".html")).string());
    spit(files.back(), a.body, 0644);
  }
  // The files are passed in the order of the requests, and page i of the report is read as the
  // answer to request i.
  json report = browser_check(files);
  ASSERT_EQ(report["pages"].size(), requests.size()) << report.dump();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].query);
    const json& page = report["pages"][i];
    expect_inert(page);
    const std::string text = page["body_text"];
    if (requests[i].message) {
      EXPECT_EQ(page["title"], "WordPress Dashboard Link");
      EXPECT_NE(text.find(requests[i].message), std::string::npos) << text;
    }
    // The browser has undone any escaping by now, so these fragments would show up even if the
    // page had quoted the request correctly.
    for (const char* shown : {"__xss", "onmouseover", "javascript:"})
      EXPECT_EQ(text.find(shown), std::string::npos) << text;
  }
}

}  // namespace
