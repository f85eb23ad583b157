/*
 * Runs whole pages through process_template and checks what is printed, what is returned, which
 * directories are searched and which files appear in the compile directory. The option map passed
 * in is also an output: the call rewrites it, so the tests use a new map for each call and read
 * the search path and the compile directory from it afterwards. The theme source, the environment
 * and the account data are shared by the process, so tests that depend on them set them first. The
 * compile directory test needs root, and the files are written to the real directories.
 */
#include "Quorix/Template.hpp"
#include "Brelmont/Hooks.hpp"
#include "Brelmont/Theme.hpp"
#include "Quorix/QUDATA.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include "support/Files.hpp"

using Quorix::Value;
namespace T = Quorix::Template;

namespace {

using quorix_test::write_file;

// Runs fn with standard output going to a file; returns what was printed.
std::string capture_stdout(const std::function<void()>& fn) {
  // Text already waiting in the buffer belongs to the real output; without this flush it would end
  // up in the file.
  std::fflush(stdout);
  char path[] = "/tmp/stdout.XXXXXX";
  const int fd = ::mkstemp(path);
  const int saved = ::dup(1);
  ::dup2(fd, 1);
  fn();
  // The page may still sit in the stdio buffer. It has to be written before descriptor 1 is
  // restored, or it would go to the real output and be missing from the result.
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  // Opening the file by name gives a read position of its own at the start, while fd shares its
  // position with the writes and stands at the end.
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  ::close(fd);
  ::unlink(path);
  return ss.str();
}

const std::string kErrorPage = "wp_dashboard/error_page.tmpl";

// Pages are rendered as the programs render them: with the hooks the interface installs at
// start-up (the administration theme).
class ProcessTemplate : public ::testing::Test {
 protected:
  // The hook is installed before every test because some tests replace the theme source, and the
  // replacement would otherwise stay in force for those after them.
  void SetUp() override { Brelmont::Hooks::install_theme(); }
};
class ProcessTemplateServices : public ProcessTemplate {};

Value error_page_input(const std::string& title, const std::string& message) {
  return {{"template_file", kErrorPage}, {"data", {{"title", title}, {"error_message", message}}}};
}

TEST_F(ProcessTemplate, ErrorPagePrintsEscapedTitleAndMessage) {
  // No print key is given and the caller does not ask for the result, so the page goes to standard
  // output.
  const std::string out = capture_stdout([] {
    T::process_template(T::ADMIN_SERVICE, error_page_input("Link <failed>", "It's \"bad\" & <script>x</script>"));
  });
  EXPECT_NE(out.find("<title>Link &lt;failed&gt;</title>"), std::string::npos) << out;
  EXPECT_NE(out.find("It&#39;s &quot;bad&quot; &amp; &lt;script&gt;x&lt;/script&gt;"), std::string::npos) << out;
  // This searches the whole page and not only the message, so it holds just as long as the
  // template itself contains no bare script tag.
  EXPECT_EQ(out.find("<script>"), std::string::npos);
  EXPECT_NE(out.find("</html>"), std::string::npos);
}

TEST_F(ProcessTemplate, PrintVersusReturn) {
  const std::string dir = "/var/quorix/pt_print";
  write_file(dir + "/p.tmpl", "hello [% name %][% nothing.here %]!");
  Value opts = {{"include_path", dir}};
  Value in = {{"template_file", "p.tmpl"}, {"name", "you"}};
  T::Result r;
  // The undefined nothing.here adds no text, and a page that was printed leaves the returned text
  // empty.
  std::string printed = capture_stdout([&] { r = T::process_template("other", in, &opts); });
  EXPECT_EQ(printed, "hello you!");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.text, "");

  // print present and false: the page comes back instead.
  in["print"] = 0;
  // The previous call has changed its map, replacing include_path by INCLUDE_PATH, so each call
  // here starts from a new one.
  Value opts2 = {{"include_path", dir}};
  printed = capture_stdout([&] { r = T::process_template("other", in, &opts2); });
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.text, "hello you!");

  // A caller that takes the result and gives no print key gets it returned too.
  in.erase("print");
  Value opts3 = {{"include_path", dir}};
  // Want::result decides only because the print key is gone; the cases in EarlyAnswers show that a
  // print key wins over it.
  printed = capture_stdout([&] { r = T::process_template("other", in, &opts3, T::Want::result); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(r.text, "hello you!");
}

TEST_F(ProcessTemplate, EngineErrorsArePrintedEscapedOrReturned) {
  const std::string dir = "/var/quorix/pt_err";
  write_file(dir + "/bad.tmpl", "[% IF <b>x %]");
  Value opts = {{"include_path", dir}};
  T::Result r;
  const std::string printed = capture_stdout([&] {
    r = T::process_template("other", {{"template_file", "bad.tmpl"}}, &opts);
  });
  // A failed page that was to be printed still reports back: the message is printed in escaped
  // form and the status is 0, where a call with print 0 gives a null status.
  EXPECT_TRUE(r.returned);
  EXPECT_EQ(r.status, Value(0));
  EXPECT_EQ(printed.find('<'), std::string::npos) << printed;
  EXPECT_NE(printed.find("parse error"), std::string::npos) << printed;

  Value opts2 = {{"include_path", dir}};
  r = T::process_template("other", {{"template_file", "missing.tmpl"}, {"print", 0}}, &opts2);
  EXPECT_TRUE(r.returned);
  EXPECT_TRUE(r.status.is_null());
  // A returned message is the engine's own text, not escaped for HTML.
  EXPECT_EQ(r.text, "file error - missing.tmpl: not found");
}

// The printed flag selects which of the two outcomes is expected: the message on standard output
// with nothing returned, or the message returned with status 0 and nothing printed.
struct EarlyCase {
  const char* what;
  std::string service;
  Value input;
  std::string message;
  bool printed;
};

TEST_F(ProcessTemplate, EarlyAnswers) {
  // These calls stop before any page is rendered. An empty string and the number 0 both count as
  // no template file, and a service without a template file key is looked up by its name.
  const EarlyCase cases[] = {
      {"no service", "", Value{{"print", 0}}, "No service provided.", false},
      {"no service, print", "", Value{{"print", 1}}, "No service provided.", true},
      {"input not a map", "other", Value::array({1}), "Input data must be a map.", false},
      {"false template_file", "other", Value{{"template_file", ""}, {"print", 0}}, "No template file supplied.", false},
      {"false template_file, print", "other", Value{{"template_file", 0}, {"print", 1}}, "No template file supplied.",
       true},
      {"no service template", "nosuchservice", Value{{"print", 0}}, "No template for “nosuchservice” was found.",
       false},
  };
  for (const auto& c : cases) {
    // Every case asks for the result, so the printed ones show that print 1 overrides that wish.
    // The input that is not a map can hold no print key, so there the wish decides.
    T::Result r;
    const std::string out =
        capture_stdout([&] { r = T::process_template(c.service, c.input, nullptr, T::Want::result); });
    if (c.printed) {
      EXPECT_EQ(out, c.message) << c.what;
      EXPECT_FALSE(r.returned) << c.what;
    } else {
      EXPECT_EQ(out, "") << c.what;
      EXPECT_TRUE(r.returned) << c.what;
      EXPECT_EQ(r.status, Value(0)) << c.what;
      EXPECT_EQ(r.text, c.message) << c.what;
    }
  }
}

TEST_F(ProcessTemplate, TemplateFileDotsAreRemovedUnlessAbsolute) {
  const std::string dir = "/var/quorix/pt_dots";
  write_file(dir + "/a/b", "inside");
  write_file("/var/quorix/pt_secret", "SECRET-CONTENT");
  // a/../b would be b; with the dots gone it is a//b, which stays inside the include path.
  Value opts = {{"include_path", Value::array({dir})}};
  auto r = T::process_template("other", {{"template_file", "a/../b"}, {"print", 0}}, &opts);
  EXPECT_EQ(r.text, "inside");
  Value opts2 = {{"include_path", Value::array({dir})}};
  // The slash after the leading dots has to go as well: "/var/quorix/pt_secret" would be an
  // absolute path and would find the file, while "var/quorix/pt_secret" is looked up below the
  // include path and is not there.
  r = T::process_template("other", {{"template_file", "../var/quorix/pt_secret"}, {"print", 0}}, &opts2);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.text, "file error - var/quorix/pt_secret: not found");
  // An absolute path is the caller's own choice and kept as given.
  Value opts3 = Value::object();
  // No include path is given at all, so the page can only be found because the absolute name, dots
  // included, is used as it stands.
  r = T::process_template("other", {{"template_file", dir + "/a/../a/b"}, {"print", 0}}, &opts3);
  EXPECT_EQ(r.text, "inside");
}

TEST_F(ProcessTemplate, IncludePathMustBeAbsolute) {
  // One relative entry is enough to reject the whole list, even after a good one.
  Value opts = {{"include_path", Value::array({"/tmp", "relative/dir"})}};
  EXPECT_THROW(T::process_template("other", {{"template_file", "x"}, {"print", 0}}, &opts), std::runtime_error);
  Value one = {{"include_path", "/tmp/one"}};
  // The template does not exist and the answer is ignored; the call is made for what it does to
  // the map, where a single string becomes a list of one under the upper-case key.
  T::process_template("other", {{"template_file", "x"}, {"print", 0}}, &one);
  ASSERT_TRUE(one["INCLUDE_PATH"].is_array());
  EXPECT_EQ(one["INCLUDE_PATH"][0], Value("/tmp/one"));
  EXPECT_FALSE(one.contains("include_path"));
}

TEST_F(ProcessTemplate, EngineReuseAndSecurityToken) {
  const std::string dir = "/var/quorix/pt_reuse";
  write_file(dir + "/r.tmpl", "r");
  ::unsetenv("qu_security_token");
  Value o1 = {{"include_path", dir}};
  // The signature is taken before the call adds its own entries to the map, and it is compared at
  // the end with one made while the token was set.
  const std::string without_token = T::option_signature(o1);
  T::process_template("reuse", {{"template_file", "r.tmpl"}, {"print", 0}}, &o1);
  Value o2 = {{"include_path", dir}};
  T::process_template("reuse", {{"template_file", "r.tmpl"}, {"print", 0}}, &o2);
  // The map as the call left it, without its NAMESPACE entry, must lead to the same engine. The
  // first call creates that engine with a count of 0, the second raises it to 1 and the probe to
  // 2.
  Value probe = o2;
  probe.erase("NAMESPACE");
  EXPECT_EQ(T::get_tt_obj("Quorix::Template", probe)._singleton_reused, 2);  // the probe is the third use

  ::setenv("qu_security_token", "/qusess0123456789", 1);
  Value o3 = {{"include_path", dir}};
  T::process_template("reuse", {{"template_file", "r.tmpl"}, {"print", 0}}, &o3);
  Value probe2 = o3;
  probe2.erase("NAMESPACE");
  // The token leads to an engine of its own, created by the call above and reused once by the
  // probe. If the first engine had been shared, the count would be 4 here.
  EXPECT_EQ(T::get_tt_obj("Quorix::Template", probe2)._singleton_reused, 1);
  EXPECT_NE(without_token, T::option_signature(o3));
  ::unsetenv("qu_security_token");
}

TEST_F(ProcessTemplate, FailedConstructionIsCachedAndNotRetried) {
  const std::string dir = "/var/quorix/pt_fail";
  write_file(dir + "/f.tmpl", "f");
  // A string is no namespace handler, so the engine cannot be built and the first call reports the
  // reason with a null status.
  Value o1 = {{"include_path", dir}, {"NAMESPACE", {{"other", "no such handler"}}}};
  auto r = T::process_template("other", {{"template_file", "f.tmpl"}, {"print", 0}}, &o1);
  EXPECT_TRUE(r.returned);
  EXPECT_TRUE(r.status.is_null());
  EXPECT_NE(r.text.find("namespace"), std::string::npos) << r.text;
  // A new map with equal content must meet the remembered failure, since engines are found by
  // their options and not by the map object.
  Value o2 = {{"include_path", dir}, {"NAMESPACE", {{"other", "no such handler"}}}};
  r = T::process_template("other", {{"template_file", "f.tmpl"}, {"print", 0}}, &o2);
  // The second call returns nothing: the error is reported once, and later calls with the same
  // options end without a message.
  EXPECT_FALSE(r.returned);
}

TEST_F(ProcessTemplate, AdminServiceCompileDirectory) {
  // Root and no compile directory: it is made with mode 0755 and used.
  ::rmdir(std::string(T::COMPILE_DIR).c_str());
  Value opts = Value::object();
  // Under this mask a plain mkdir with 0755 would give 0700 and a new file 0600. The modes checked
  // below therefore prove that the code does not leave them to the caller's mask.
  const mode_t old_mask = ::umask(077);
  T::process_template(T::ADMIN_SERVICE, error_page_input("t", "m"), &opts, T::Want::result);
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(std::string(T::COMPILE_DIR).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(opts["COMPILE_DIR"], Value(std::string(T::COMPILE_DIR)));
  // The compiled page repeats the full path of its source below the compile directory, so the
  // directories in between have to be created too; the nearest one is checked for mode 0755.
  const std::string compiled = std::string(T::COMPILE_DIR) + std::string(T::SHARED_TEMPLATES_DIR) + "/" + kErrorPage;
  ASSERT_EQ(::stat(compiled.c_str(), &st), 0) << compiled;
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(compiled.substr(0, compiled.find_last_of('/')).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // Not root: the page is compiled in memory only and no compile directory is set.
  const pid_t pid = ::fork();
  // The rights are dropped in a child because they cannot be regained. The child reports by exit
  // status: 0 for success, 1 for a wrong result, 3 if the user could not be changed.
  if (pid == 0) {
    if (::setresuid(65534, 65534, 65534) != 0) _exit(3);
    Value o = Value::object();
    Value in = error_page_input("t", "m");
    in["print"] = 0;
    auto r = T::process_template(T::ADMIN_SERVICE, in, &o);
    // The page must still render, so the missing compile directory costs only the cache.
    const bool ok = r.ok() && !o.contains("COMPILE_DIR") && r.text.find("<h1>t</h1>") != std::string::npos;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

namespace {

// The template is missing on purpose. The search path is put into the map before the file is
// looked for, so the failed page does not matter and only the map is read.
Value include_path_of(std::string_view service, Value input) {
  Value opts = Value::object();
  input["template_file"] = "none.tmpl";
  input["print"] = 0;
  T::process_template(service, input, &opts);
  return opts["INCLUDE_PATH"];
}

TEST_F(ProcessTemplateServices, IncludePathsByService) {
  ::unsetenv("QUSESSIONTHEME");
  // The lists are compared in order, because the engine takes a template from the first directory
  // that has it; the common directory comes last for each of these services.
  const std::string common = "/usr/local/quorix/templates/common";
  EXPECT_EQ(
      include_path_of("brelmont", Value::object()),
      Value::array({"/usr/local/quorix/brelmont/docroot/themes/basic/templates",
                    "/usr/local/quorix/brelmont/docroot/templates", std::string(T::SHARED_TEMPLATES_DIR), common}));
  EXPECT_EQ(include_path_of("zone_templates", Value::object()),
            Value::array({"/usr/local/quorix/share/zone_templates", common}));
  EXPECT_EQ(include_path_of("something", Value::object()), Value::array({"/var/quorix/templates", common}));
}

TEST_F(ProcessTemplateServices, AdminThemeComesFromTheInstalledSource) {
  const std::string themes = "/usr/local/quorix/brelmont/docroot/themes/";
  struct Case {
    const char* what;
    std::optional<std::string> theme;  // what the installed source answers; none: no source
    std::optional<std::string> directory;
  };
  // An unusable name is dropped without an error, so the list then starts with the general
  // template directory, just as it does without a source.
  const Case cases[] = {
      {"no source: no theme directory", std::nullopt, std::nullopt},
      {"the source's theme", "glass", themes + "glass/templates"},
      {"a name that is not plain adds nothing", "../etc", std::nullopt},
      {"an empty name adds nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The installed function refers to the current case and not to a copy, so it must be replaced
    // before the array goes out of scope; install_theme below does that.
    if (c.theme) T::set_admin_theme_source([&] { return *c.theme; });
    else T::set_admin_theme_source(nullptr);
    const Value path = include_path_of("brelmont", Value::object());
    ASSERT_TRUE(path.is_array()) << c.what;
    EXPECT_EQ(path[0], Value(c.directory.value_or("/usr/local/quorix/brelmont/docroot/templates"))) << c.what;
  }
  // The interface's source reads the theme file's first line.
  write_file(std::string(Brelmont::Theme::THEME_FILE), "dark\nignored\n");
  Brelmont::Hooks::install_theme();
  // Only "dark" from the first line may become part of the path; the second line and the line
  // break must not.
  EXPECT_EQ(include_path_of("brelmont", Value::object())[0], Value(themes + "dark/templates"));
}

struct ThemeCase {
  const char* what;
  const char* rs;       // account data theme, or nullptr
  const char* session;  // QUSESSIONTHEME, or nullptr
  std::vector<std::string> themes;
};

TEST_F(ProcessTemplateServices, AccountThemes) {
  // The theme from the account data comes before the one from the session, and equal names give
  // one directory. Names with dots are skipped, while a hyphen and a digit, as in dark-2, are
  // accepted.
  const ThemeCase cases[] = {
      {"none", nullptr, nullptr, {}},
      {"two equal sources add one directory", "paper", "paper", {"paper"}},
      {"both", "paper", "glass", {"paper", "glass"}},
      {"a name that is not plain adds nothing", "..", "x.y", {}},
      {"session theme only", nullptr, "dark-2", {"dark-2"}},
  };
  for (const auto& c : cases) {
    // Both sources are set or cleared for each case, so a theme from the previous case cannot slip
    // into the next.
    Quorix::QUDATA() = Value::object();
    if (c.rs) Quorix::QUDATA()["RS"] = c.rs;
    if (c.session) ::setenv("QUSESSIONTHEME", c.session, 1);
    else ::unsetenv("QUSESSIONTHEME");
    Value expect = Value::array();
    for (const auto& t : c.themes) expect.push_back("/usr/local/quorix/base/frontend/" + t);
    expect.push_back(std::string(T::SHARED_TEMPLATES_DIR));
    expect.push_back("/usr/local/quorix/templates/common");
    EXPECT_EQ(include_path_of("portal", Value::object()), expect) << c.what;
  }
  // The webmail service has its own application directory.
  ::setenv("QUSESSIONTHEME", "glass", 1);
  EXPECT_EQ(include_path_of("webmail", Value::object())[0], Value("/usr/local/quorix/base/webmail/glass"));
  // A theme with a slash stops the call with a warning.
  ::setenv("QUSESSIONTHEME", "../../etc", 1);
  // A slash is treated more strictly than a dot: the call ends without a result and before any
  // search path is put into the map, where a name like x.y is only left out.
  Value opts = Value::object();
  const auto r = T::process_template("portal", {{"template_file", "x"}, {"print", 0}}, &opts);
  EXPECT_FALSE(r.returned);
  EXPECT_FALSE(opts.contains("INCLUDE_PATH"));
  ::unsetenv("QUSESSIONTHEME");
  Quorix::QUDATA() = Value::object();
}

TEST_F(ProcessTemplateServices, IncludesResolveToServiceTemplates) {
  // The files give each include name a different best match: both has a local and a default file,
  // std a default one, src only one in the source tree, and none has no file at all.
  write_file("/var/quorix/templates/svc/both.local", "local");
  write_file("/var/quorix/templates/svc/both.default", "default");
  write_file("/var/quorix/templates/svc/std.default", "std");
  write_file("/usr/local/quorix/src/templates/svc/src.default", "src");
  write_file(
      "/var/quorix/pt_inc/page.tmpl",
      "[% INCLUDE $includes.both %] [% INCLUDE $includes.std %] [% INCLUDE $includes.src %] [% includes.none %]");
  // The question marks are replaced by the path of the file found for each key. For none nothing
  // is found, so its value stays and is printed as text.
  Value input = {{"template_file", "page.tmpl"},
                 {"print", 0},
                 {"includes", {{"both", "?"}, {"std", "?"}, {"src", "?"}, {"none", "kept"}}}};
  Value opts = {{"include_path", Value::array({"/var/quorix/pt_inc", "/var/quorix/templates"})}};
  auto r = T::process_template("svc", input, &opts);
  EXPECT_EQ(r.text, "local std src kept");
  // With skip_local only the first include changes, from local to default; the other two never had
  // a local file.
  Value opts2 = {{"include_path", Value::array({"/var/quorix/pt_inc", "/var/quorix/templates"})}, {"skip_local", 1}};
  r = T::process_template("svc", input, &opts2);
  EXPECT_EQ(r.text, "default std src kept");
}

TEST_F(ProcessTemplateServices, AddressesInUse) {
  write_file("/var/quorix/pt_ips/vhosts.tmpl", "[% ips_in_use.join(',') %]|[% apache_target_version %]");
  Value input = {
      {"template_file", "vhosts.tmpl"},
      {"print", 0},
      {"vhosts", Value::array({Value{{"ips", Value::array({Value{{"ip", "10.0.0.1"}}, Value{{"ip", "10.0.0.2"}}})}},
                               Value{{"ips", Value::array({Value{{"ip", "10.0.0.2"}}, Value{{"ip", "10.0.0.3"}}})}}})},
      {"main_ip", "10.0.0.3"},
      {"shared_ip", "10.0.0.9"},
      {"_use_target_version", "2.4"}};
  Value opts = {{"include_path", "/var/quorix/pt_ips"}};
  auto r = T::process_template("apache_vhosts", input, &opts);
  EXPECT_EQ(r.text, "10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.9|2.4");
  // The two extra addresses are not compared with each other.
  input["main_ip"] = "10.0.0.8";
  input["shared_ip"] = "10.0.0.8";
  Value opts2 = {{"include_path", "/var/quorix/pt_ips"}};
  // The second service name gets the same address list and version as the first, so the treatment
  // is not tied to apache_vhosts.
  r = T::process_template("nginx_conf", input, &opts2);
  EXPECT_EQ(r.text, "10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.8,10.0.0.8|2.4");
}

TEST_F(ProcessTemplateServices, CompileOnlyFillsTheCacheAndPrintsNothing) {
  write_file("/var/quorix/pt_co/c.tmpl", "compiled [% x %]");
  // The option compile_only outranks print 1: nothing is printed or returned, and the compiled
  // file is the only trace of the call.
  Value opts = {{"include_path", "/var/quorix/pt_co"}};
  T::Result r;
  const std::string out = capture_stdout([&] {
    r = T::process_template(
        "other", {{"template_file", "c.tmpl"}, {"compile_only", 1}, {"print", 1}, {"skip_template_cache", 1}}, &opts);
  });
  EXPECT_EQ(out, "");
  EXPECT_FALSE(r.returned);
  struct stat st {};
  EXPECT_EQ(::stat((std::string(T::COMPILE_DIR) + "/var/quorix/pt_co/c.tmpl").c_str(), &st), 0);
}

TEST_F(ProcessTemplateServices, UndefinedVariablesRenderEmpty) {
  // Six lookups stand between five bars: a missing variable, a path through it, two methods on it,
  // a missing key and an index past the end of an empty list. None of them may stop the page or
  // print anything.
  write_file("/var/quorix/pt_undef/u.tmpl", "[[% a %]|[% a.b.c %]|[% a.size %]|[% h.x %]|[% l.5 %]|[% a.upper %]]");
  Value opts = {{"include_path", "/var/quorix/pt_undef"}};
  auto r = T::process_template(
      "other", {{"template_file", "u.tmpl"}, {"print", 0}, {"h", Value::object()}, {"l", Value::array()}}, &opts);
  EXPECT_EQ(r.text, "[|||||]");
}

TEST_F(ProcessTemplateServices, RetiredZoneTemplateEntryEndsTheProcess) { EXPECT_ANY_THROW(T::getzonetemplate()); }

TEST_F(ProcessTemplateServices, GlobberFindsTemplates) {
  write_file("/var/quorix/pt_glob/a.tmpl", "a");
  write_file("/var/quorix/pt_glob/b.tmpl", "b");
  // The expected list fixes the form of the answer: full paths in alphabetical order.
  EXPECT_EQ(T::globber({"/var/quorix/pt_glob/*.tmpl"}),
            Value::array({"/var/quorix/pt_glob/a.tmpl", "/var/quorix/pt_glob/b.tmpl"}));
  // A pattern that matches nothing gives an empty list and not the pattern itself, which a shell
  // would pass on.
  EXPECT_EQ(T::globber({"/var/quorix/pt_glob/*.none"}), Value::array());
}

}  // namespace
