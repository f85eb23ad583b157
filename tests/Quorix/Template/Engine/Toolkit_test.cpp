// The engine object on its own: lookups along the include path, path rules, the source check
// interval, parse and run-time errors, and nothing written or created at construction.
#include "Quorix/Template/Engine/Toolkit.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <fstream>
#include "support/Files.hpp"

using Quorix::Value;
namespace E = Quorix::Template::Engine;

namespace {

using quorix_test::write_file;

const std::string kDir = "/var/quorix/toolkit_test";

std::string run(E::Toolkit& tt, const std::string& name, const Value& vars = Value::object()) {
  std::string out;
  if (!tt.process(name, vars, &out)) return "ERROR " + tt.error();
  return out;
}

TEST(Toolkit, ConstructionTouchesNothing) {
  std::string why;
  auto tt = E::Toolkit::create(
      {{"INCLUDE_PATH", Value::array({kDir + "/a", kDir + "/b"})}, {"COMPILE_DIR", kDir + "/compiled"}}, &why);
  ASSERT_TRUE(tt) << why;
  struct stat st {};
  EXPECT_NE(::stat((kDir + "/compiled").c_str(), &st), 0);
  EXPECT_FALSE(E::Toolkit::create({{"INCLUDE_PATH", 5}}, &why));
  EXPECT_FALSE(E::Toolkit::create({{"FILTERS", {{"x", "no such function"}}}}, &why));
  EXPECT_FALSE(E::Toolkit::create(Value::array(), &why));
}

TEST(Toolkit, PathRules) {
  write_file(kDir + "/p/first/x.tt", "first");
  write_file(kDir + "/p/second/x.tt", "second");
  write_file(kDir + "/p/second/y.tt", "y");
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", Value::array({kDir + "/p/first", kDir + "/p/second"})}}, nullptr);
  EXPECT_EQ(run(*tt, "x.tt"), "first");
  EXPECT_EQ(run(*tt, "y.tt"), "y");
  EXPECT_EQ(run(*tt, "z.tt"), "ERROR file error - z.tt: not found");
  EXPECT_EQ(run(*tt, kDir + "/p/second/x.tt"),
            "ERROR file error - " + kDir + "/p/second/x.tt: absolute paths are not allowed (set ABSOLUTE option)");
  EXPECT_EQ(run(*tt, "../x.tt"), "ERROR file error - ../x.tt: relative paths are not allowed (set RELATIVE option)");
  auto abs = E::Toolkit::create({{"ABSOLUTE", 1}}, nullptr);
  EXPECT_EQ(run(*abs, kDir + "/p/second/x.tt"), "second");
}

TEST(Toolkit, SourceIsCheckedAgainOnlyAfterTheInterval) {
  std::time_t now = 1000;
  auto& hooks = E::provider_hooks();
  auto saved = hooks.now;
  hooks.now = [&] { return now; };
  write_file(kDir + "/ttl/t.tt", "one");
  struct utimbuf t1 {
    100, 100
  };
  ::utime((kDir + "/ttl/t.tt").c_str(), &t1);
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", kDir + "/ttl"}, {"STAT_TTL", 60}}, nullptr);
  EXPECT_EQ(run(*tt, "t.tt"), "one");
  write_file(kDir + "/ttl/t.tt", "two");
  struct utimbuf t2 {
    200, 200
  };
  ::utime((kDir + "/ttl/t.tt").c_str(), &t2);
  now += 59;
  EXPECT_EQ(run(*tt, "t.tt"), "one");
  now += 2;
  EXPECT_EQ(run(*tt, "t.tt"), "two");
  hooks.now = saved;
}

TEST(Toolkit, Errors) {
  write_file(kDir + "/e/parse.tt", "line one\n[% IF x %]never closed");
  write_file(kDir + "/e/self.tt", "[% INCLUDE self.tt %]");
  write_file(kDir + "/e/div.tt", "[% 1 / zero %]");
  write_file(kDir + "/e/plugin.tt", "[% USE Nothing %]");
  write_file(kDir + "/e/filter.tt", "[% 'x' | nofilter %]");
  write_file(kDir + "/e/unclosed.tt", "a [% b ");
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", kDir + "/e"}, {"PLUGIN_BASE", "Quorix::Template::Plugin"}}, nullptr);
  EXPECT_EQ(run(*tt, "parse.tt"), "ERROR file error - parse error - parse.tt line 2: unexpected end of input");
  EXPECT_EQ(run(*tt, "self.tt"), "ERROR file error - recursion into 'self.tt'");
  EXPECT_EQ(run(*tt, "div.tt", {{"zero", 0}}), "ERROR undef error - Illegal division by zero");
  EXPECT_EQ(run(*tt, "plugin.tt"), "ERROR plugin error - Nothing: plugin not found");
  EXPECT_EQ(run(*tt, "filter.tt"), "ERROR filter error - nofilter: filter not found");
  // A "[%" that nothing closes is text, as the reference engine prints it.
  EXPECT_EQ(run(*tt, "unclosed.tt"), "a [% b ");
  // A failed page prints nothing at all.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(tt->process("div.tt", {{"zero", 0}}, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Toolkit, PatternsOverLongTextsNeverCrash) {
  write_file(kDir + "/long/p.tt",
             "[% s.replace('\\s+', '-').length %] [% s.match('( *)').0.length %] [% s.split('x+').size %]");
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", kDir + "/long"}}, nullptr);
  // Long enough to exhaust the normal stack of a matcher that recurses per character.
  EXPECT_EQ(run(*tt, "p.tt", {{"s", std::string(100000, ' ')}}), "1 100000 1");
  // The matcher keeps its backtracking on the heap, within its limits: longer texts work too.
  EXPECT_EQ(run(*tt, "p.tt", {{"s", std::string(300000, ' ')}}), "1 300000 1");
}

// Whatever a template asks, a method finishes in bounded time and memory: past a bound it is a
// template error, never a hang and never a shortened result.
TEST(Toolkit, BoundsAreTemplateErrorsNeverHangsOrShortResults) {
  const std::string a28(28, 'a');
  std::string runs;  // runs short enough for each attempt, many enough for the whole call
  for (int k = 0; k < 1000; ++k) runs += std::string(16, 'a') + "!";
  const struct {
    const char* what;
    std::string text;
    std::string want;  // the output, or the beginning of the error
  } cases[] = {
      // Backtracking without end at one position.
      {"match", "[% s.match('(a+)+$') %]", "ERROR undef error - the pattern \"(a+)+$\" takes too many steps"},
      {"search", "[% s.search('^(a|aa)+$') ? 'y' : 'n' %]",
       "ERROR undef error - the pattern \"^(a|aa)+$\" takes too many steps"},
      {"grep", "[% l = [s]; l.grep('(a|a)*$').size %]",
       "ERROR undef error - the pattern \"(a|a)*$\" takes too many steps"},
      {"replace filter", "[% s | replace('(a+)+$', 'x') %]",
       "ERROR undef error - the pattern \"(a+)+$\" takes too many steps"},
      // Each attempt within bounds, the call as a whole not.
      {"replace over many runs", "[% r.replace('(a+)+$', 'x') %]",
       "ERROR undef error - the pattern \"(a+)+$\" takes too many steps"},
      {"split over many runs", "[% r.split('(a+)+$').size %]",
       "ERROR undef error - the pattern \"(a+)+$\" takes too many steps"},
      // Patterns that look alike but need no backtracking finish with their answer.
      {"the required letter is missing", "[% s.match('^(a+)+b') ? 'y' : 'n' %]", "n"},
      {"possessive", "[% r.replace('(a++)+!', '-').length %]", "1000"},
      {"bad pattern", "[% s.match('(a') %]", "ERROR undef error - invalid pattern \"(a\": missing closing parenthesis"},
      // Backtracking deeper than the matcher's memory allows: its own limit, as an error.
      {"deep backtracking", "[% m.match('^(a|b)*$').size %]",
       "ERROR undef error - the pattern \"^(a|b)*$\" failed: heap limit exceeded"},
      // repeat: up to 16 MiB, past it an error.
      {"repeat at the bound", "[% x = 'ab'; x.repeat(8388608).length %]", "16777216"},
      {"repeat past the bound", "[% x = 'ab'; x.repeat(10000000).length %]",
       "ERROR undef error - repeat: 2 bytes 10000000 times is more than 16777216 bytes"},
      {"repeat filter past the bound", "[% 'ab' | repeat(10000000) %]",
       "ERROR undef error - repeat: 2 bytes 10000000 times is more than 16777216 bytes"},
      {"repeat of nothing", "[% x = ''; x.repeat(9223372036854775807).length %]", "0"},
  };
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", kDir + "/bounds"}}, nullptr);
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "t" + std::to_string(n++) + ".tt";
    write_file(kDir + "/bounds/" + name, c.text);
    const std::string got = run(*tt, name, {{"s", a28 + "!"}, {"r", runs}, {"m", std::string(1 << 20, 'a')}});
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.what << ": " << got.substr(0, 200);
  }
}

// Any template text gives output or a clear template error: arithmetic that cannot overflow,
// conversions checked, ranges bounded (the minimal inputs of fuzzing among the cases).
TEST(Toolkit, ArithmeticOnTheEdgesOfTheIntegers) {
  const std::pair<const char*, const char*> cases[] = {
      // The one quotient of two 64-bit integers that does not fit: floating point.
      {"[%'-9223372036854775808'/-1%]", "9.22337203685478e+18"},
      {"[%'-9223372036854775808' div -1%]", "9.22337203685478e+18"},
      {"[%'-9223372036854775808' % -1%] [%'-9223372036854775808' mod -1%]", "0 0"},
      // Operands beyond the 64-bit integers.
      {"[%9%9999999999999999999%]", "9"},
      {"[%99999999999999999999 div 3%]", "3.33333333333333e+19"},
      {"[% '1e30' % 7 %] [% 5 % '1e30' %] [% -5 % '1e30' %]", "5 5 1e+30"},
      {"[% x = [1,2,3]; x.slice(-9999999999999999999).join(',') %]", "1,2,3"},
      {"[% x = [1,2,3]; x.slice(0, 9999999999999999999).join(',') %]", "1,2,3"},
      {"[% s = 'ab'; s.substr(-9999999999999999999, 9999999999999999999) %]", "ab"},
      {"[% l = [1,2]; l.hash(9223372036854775807).keys.sort.join(',') %]", "9.22337203685478e+18,9223372036854775807"},
      // The reference engine's signs and truncation.
      {"[% 7 % -3 %] [% -7 % 3 %] [% 7.5 % 2 %] [% -7 div 2 %] [% 7 / 2 %]", "-2 2 1 -3 3.5"},
      {"[% 9223372036854775807 + 1 %] [% -9223372036854775807 - 10 %]", "9.22337203685478e+18 -9.22337203685478e+18"},
      // Ranges: bounds within the integers, and a bounded width.
      {"[% r = [9223372036854775806..9223372036854775807]; r.join(',') %]", "9223372036854775806,9223372036854775807"},
      {"[% r = [-9223372036854775808..-9223372036854775807]; r.join(',') %]",
       "-9223372036854775808,-9223372036854775807"},
      {"[% r = [-9223372036854775807..9223372036854775807] %]", "ERROR undef error - range too large"},
      {"[% r = [1..9999999999999999999] %]", "ERROR undef error - Range iterator outside integer range"},
      {"[% r = [-9999999999999999999..1] %]", "ERROR undef error - Range iterator outside integer range"},
      {"[% r = [3..1]; r.size %]", "0"},
  };
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", kDir + "/arith"}}, nullptr);
  int n = 0;
  for (const auto& [text, want] : cases) {
    const std::string name = "t" + std::to_string(n++) + ".tt";
    write_file(kDir + "/arith/" + name, text);
    EXPECT_EQ(run(*tt, name), want) << text;
  }
}

TEST(Toolkit, NestingBeyondTheBoundIsATemplateError) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"parens", "[% " + repeat("(", 3000) + "1" + repeat(")", 3000) + " %]"},
      {"ifs", repeat("[% IF 1 %]", 1000) + "x" + repeat("[% END %]", 1000)},
      {"sums", "[% 1" + repeat(" + 1", 5000) + " %]"},
      {"filters", "[% 'x'" + repeat(" | html", 5000) + " %]"},
      {"negations", "[% " + repeat("!", 5000) + "1 %]"},
      {"lists", "[% l = " + repeat("[", 3000) + "1" + repeat("]", 3000) + " %]"},
  };
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", kDir + "/deep"}}, nullptr);
  // Nesting within the bound, interpolated strings included, renders.
  write_file(kDir + "/deep/shallow", repeat("[% \"${ " + repeat("(", 50) + "1" + repeat(")", 50) + " }\" %]", 10) +
                                         repeat("[% IF 1 %]", 100) + "x" + repeat("[% END %]", 100));
  EXPECT_EQ(run(*tt, "shallow"), "1111111111x");
  for (const auto& [name, text] : cases) {
    write_file(kDir + "/deep/" + name, text);
    const std::string out = run(*tt, name);
    EXPECT_EQ(out.rfind("ERROR file error - parse error - " + name + " line ", 0), 0u)
        << name << ": " << out.substr(0, 200);
    EXPECT_NE(out.find("nested more than 256 levels deep"), std::string::npos) << name << ": " << out.substr(0, 200);
  }
  // Included blocks each within the bound, stacked beyond what one rendering may nest.
  std::string blocks;
  for (int b = 0; b < 30; ++b)
    blocks += "[% BLOCK b" + std::to_string(b) + " %]" + repeat("[% IF 1 %]", 100) + "[% INCLUDE b" +
              std::to_string(b + 1) + " %]" + repeat("[% END %]", 100) + "[% END %]";
  blocks += "[% BLOCK b30 %]end[% END %][% INCLUDE b0 %]";
  write_file(kDir + "/deep/blocks", blocks);
  EXPECT_EQ(run(*tt, "blocks").rfind("ERROR undef error - the templates are nested more than", 0), 0u);
}

// A name with "." or ".." segments is a relative path: refused unless RELATIVE is set, so it
// never reaches outside the include path; and no name places a compiled file outside the
// compile directory.
TEST(Toolkit, DotSegmentsNeverLeaveTheIncludePathOrTheCompileDirectory) {
  write_file(kDir + "/dots/inc/sub/x.tt", "inside");
  write_file(kDir + "/dots/elsewhere/x.tt", "outside");
  write_file(kDir + "/dots/inc/page.tt", "[% INCLUDE \"sub/../../elsewhere/x.tt\" %]");
  auto tt =
      E::Toolkit::create({{"INCLUDE_PATH", kDir + "/dots/inc"}, {"COMPILE_DIR", kDir + "/dots/compiled"}}, nullptr);
  for (const char* name : {"sub/../../elsewhere/x.tt", "sub/./x.tt", "sub/..", "./sub/x.tt", "sub/.../x.tt"})
    EXPECT_EQ(run(*tt, name),
              std::string("ERROR file error - ") + name + ": relative paths are not allowed (set RELATIVE option)");
  EXPECT_EQ(run(*tt, "page.tt"),
            "ERROR file error - sub/../../elsewhere/x.tt: relative paths are not allowed (set RELATIVE option)");
  EXPECT_EQ(run(*tt, "sub/x.tt"), "inside");
  EXPECT_EQ(run(*tt, "sub..x/../x.tt").rfind("ERROR file error - ", 0), 0u);

  // Relative paths allowed: they are read as given, but compiled files stay inside.
  ASSERT_EQ(::chdir((kDir + "/dots/inc/sub").c_str()), 0);
  auto rel = E::Toolkit::create({{"RELATIVE", 1}, {"ABSOLUTE", 1}, {"COMPILE_DIR", kDir + "/dots/compiled"}}, nullptr);
  EXPECT_EQ(run(*rel, "../../elsewhere/x.tt"), "outside");
  EXPECT_EQ(run(*rel, "../sub/./x.tt"), "inside");
  EXPECT_EQ(run(*rel, kDir + "/dots/inc/../elsewhere/x.tt"), "outside");
  ASSERT_EQ(::chdir("/"), 0);
  struct stat st {};
  EXPECT_EQ(quorix_test::slurp(kDir + "/dots/elsewhere/x.tt"), "outside");
  for (const char* escaped : {"/elsewhere/x.tt", "/dots/sub/x.tt"})
    EXPECT_NE(::stat((kDir + escaped).c_str(), &st), 0) << "a compiled file escaped the compile directory: " << escaped;
  // The absolute name is compiled below the directory, normalised.
  EXPECT_EQ(::stat((kDir + "/dots/compiled" + kDir + "/dots/elsewhere/x.tt").c_str(), &st), 0);
}

// Flipping any one byte of a genuine compiled file never crashes rendering: the file is
// refused (and the source parsed again) or gives a page of its own.
TEST(Toolkit, AnyDamagedCompiledFileRendersOrIsRefused) {
  const std::string dir = kDir + "/flip";
  const std::string source =
      "[% BLOCK b %]<[% y | html %]>[% END %][% SET n = 0 %][% FOREACH i IN [1, 2, 3] %][% n = n + i * 2 %]"
      "[% IF i == 2 %][% NEXT %][% ELSIF i > 2 %][% INCLUDE b y = \"v${i}\" %][% END %][% END %]"
      "[% n %] [% h.k.list.join(',') %] [% 'a' _ (n div 3) %] [% (n > 1) ? 'y' : 'z' %]";
  write_file(dir + "/src/t.tt", source);
  struct utimbuf t {
    1700000000, 1700000000
  };
  ::utime((dir + "/src/t.tt").c_str(), &t);
  const Value options = {{"INCLUDE_PATH", dir + "/src"}, {"COMPILE_DIR", dir + "/c"}};
  const Value vars = {{"h", {{"k", Value::array({1, 2})}}}};
  auto first = E::Toolkit::create(options, nullptr);
  const std::string want = run(*first, "t.tt", vars);
  ASSERT_EQ(want, "<v3>12 1,2 a4 y");
  const std::string compiled = dir + "/c" + dir + "/src/t.tt";
  const std::string genuine = quorix_test::slurp(compiled);
  ASSERT_FALSE(genuine.empty());
  int refused = 0;
  for (std::size_t at = 0; at < genuine.size(); ++at) {
    for (unsigned char flip : {0x01, 0x80, 0xff}) {
      std::string damaged = genuine;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      {
        std::ofstream out(compiled, std::ios::binary | std::ios::trunc);
        out << damaged;
      }
      ::utime(compiled.c_str(), &t);
      testing::internal::CaptureStderr();
      auto tt = E::Toolkit::create(options, nullptr);
      const std::string got = run(*tt, "t.tt", vars);
      const std::string err = testing::internal::GetCapturedStderr();
      if (err.find("damaged compiled template") != std::string::npos) {
        ++refused;
        EXPECT_EQ(got, want) << "refused at byte " << at;
      }
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
