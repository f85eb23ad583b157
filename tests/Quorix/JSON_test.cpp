/*
 * Covers loading, dumping and file access for JSON whose strings are plain bytes, not necessarily
 * UTF-8. Text that breaks the grammar raises JSONParseError with its position and data, while bad
 * surrogate escapes raise a plain runtime_error, and several tests depend on that split. The file
 * tests work in a temporary directory of their own and compare paths with descriptors, since the
 * two follow different rules for limits and offsets. The last test runs a whole directory of
 * reference documents through the same loader.
 */
#include "Quorix/JSON.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <filesystem>

#include "Quorix/Exception.hpp"
#include "support/Files.hpp"
#include "support/ReferenceData.hpp"

namespace {

using quorix_test::slurp;
using quorix_test::spew;

using Quorix::Value;
namespace JSON = Quorix::JSON;

TEST(JSONLoad, DocumentsOfEveryKind) {
  EXPECT_TRUE(JSON::Load("null").is_null());
  EXPECT_EQ(JSON::Load(R"("just a string")"), "just a string");
  EXPECT_EQ(JSON::Load(" 42 "), 42);
  EXPECT_EQ(JSON::Load("true"), true);
  Value v = JSON::Load(R"({"b": [1, 2.5, {"c": null}], "a": "x"})");
  EXPECT_EQ(v["b"][1], 2.5);
  EXPECT_TRUE(v["b"][2]["c"].is_null());
}

TEST(JSONLoad, StringsComeOutAsBytes) {
  struct Case {
    std::string doc;
    std::string bytes;
  } cases[] = {
      {R"("\u00e9")", "\xC3\xA9"},
      {"\"\xC3\xA9\"", "\xC3\xA9"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u0022")", "\""},
      {R"("\u005c")", "\\"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\\u006e")", "\\u006e"},
      {R"("\\u0041")", "\\u0041"},
      // Bytes that are not UTF-8 pass through unchanged.
      {"\"\xFF\xFE\"", "\xFF\xFE"},
      {"\"caf\xE9 \xC3\xA9\"", "caf\xE9 \xC3\xA9"},
      {"\"\xED\xA0\x80\"", "\xED\xA0\x80"},
      {"\"\xE9\\u00e9\"", "\xE9\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(JSON::Load(c.doc), c.bytes) << c.doc;
}

TEST(JSONRoundTrip, AnyBytesSurviveLoadAndDump) {
  std::string all;
  // Starts at 1, so NUL is left out; the quote, the backslash and the control characters are in,
  // and Dump has to escape those for the text to load again.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  Value v = {{"\xFFkey\xC3\xA9", all}, {"list", {"\xE9", "ok", 1}}};
  std::string text = JSON::Dump(v);
  EXPECT_NE(text.find("\xFFkey\xC3\xA9"), std::string::npos);
  EXPECT_EQ(JSON::Load(text), v);
  EXPECT_EQ(JSON::Dump(Value("\xE9")), "\"\xE9\"");
}

TEST(JSONLoad, ParseErrorsCarryPositionTextPathAndData) {
  struct Case {
    std::string doc;
    // Lines and columns count from 1. In "[1, tru]" the word breaks off at the bracket, which is
    // the eighth character.
    std::string position;  // in the error text
    // The end of the text read before the error, including the character that caused it. An empty
    // string is found in any text, so the empty document checks only the position here.
    std::string last_read;
  } cases[] = {
      {"[1, tru]", "line 1, column 8", "tru]'"},
      {"{\n  \"a\": 1,\n  oops\n}", "line 3, column 3", " o'"},
      // Bytes that are not UTF-8 count as one column each and show as they are.
      {"[\"\xFF\xFF\", x]", "line 1, column 8", "\"\xFF\xFF\", x'"},
      // The library would stop at a NUL byte and ignore the rest.
      {std::string("123\0 456", 8), "line 1, column 4", "NUL"},
      {"", "line 1, column 1", ""},
  };
  for (const auto& c : cases) {
    try {
      JSON::Load(c.doc, "/var/quorix/state.json");
      // Without this a load that wrongly succeeded would pass, because the checks sit in the
      // handler.
      ADD_FAILURE() << "no error for " << c.doc;
    } catch (const Quorix::Exception::JSONParseError& e) {
      std::string error = Quorix::text(e.get("error"));
      EXPECT_NE(error.find(c.position), std::string::npos) << error;
      EXPECT_NE(error.find(c.last_read), std::string::npos) << error;
      EXPECT_EQ(e.get("path"), "/var/quorix/state.json");
      // The exception carries the complete document, including bytes after the point of failure.
      EXPECT_EQ(e.get("data"), c.doc);
      EXPECT_NE(Quorix::Exception::get_string_no_id(e).find("/var/quorix/state.json"), std::string::npos);
    }
  }
}

TEST(JSONLoad, NothingIsPrintedOnFailure) {
  // Both streams are captured before the two kinds of failure, a grammar error and a bad
  // surrogate, so output from either would show up below.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_THROW(JSON::Load("{bad"), Quorix::Exception::JSONParseError);
  EXPECT_THROW(JSON::Load(R"(["\ud800"])"), std::runtime_error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(JSONLoad, SurrogateErrorsArePlainTexts) {
  for (const char* doc : {R"(["\ud800x"])", R"(["\udc00"])", R"(["\ud800"])"}) {
    try {
      JSON::Load(doc);
      ADD_FAILURE() << doc;
    } catch (const Quorix::Exception&) {
      ADD_FAILURE() << "an exception object for " << doc;
    } catch (const std::runtime_error&) {
    }
  }
}

TEST(JSONLoad, NestingIsLimited) {
  // Builds n arrays inside one another: nested(3) is "[[[]]]".
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  // The limit is inclusive: MAX_DEPTH levels load and one more is refused as a parse error.
  EXPECT_NO_THROW(JSON::Load(nested(JSON::MAX_DEPTH)));
  EXPECT_THROW(JSON::Load(nested(JSON::MAX_DEPTH + 1)), Quorix::Exception::JSONParseError);
  // Brackets inside strings do not count.
  EXPECT_NO_THROW(JSON::Load("\"" + std::string(2000, '[') + "\""));
}

TEST(JSONLoad, RelaxedAcceptsTrailingCommasAndComments) {
  // Holds a comment, a trailing comma in both the array and the object, and a string with a raw
  // tab and a "#" that must survive as text.
  const char* doc = "{ # settings\n \"a\": [1, 2, ],\n \"b\": \"x\ty # not a comment\",\n}\n";
  Value v = JSON::LoadRelaxed(doc);
  EXPECT_EQ(v["a"], Value({1, 2}));
  EXPECT_EQ(v["b"], "x\ty # not a comment");
  // The same text must fail in the strict loader, so the relaxed rules stay confined to
  // LoadRelaxed.
  EXPECT_THROW(JSON::Load(doc), Quorix::Exception::JSONParseError);
}

TEST(JSONDump, Forms) {
  Value v = {{"b", 1}, {"a", {true, nullptr}}};
  // Keys come out sorted: b is given first, yet a is written first.
  EXPECT_EQ(JSON::Dump(v), R"({"a":[true,null],"b":1})");
  EXPECT_EQ(JSON::canonical_dump(v), R"({"a":[true,null],"b":1})");
  EXPECT_EQ(JSON::pretty_canonical_dump(Value{{"a", 1}}), "{\n   \"a\": 1\n}\n");
  EXPECT_EQ(JSON::Dump("a/b"), R"("a/b")");
  std::string safe = JSON::SafeDump(Value{{"html", "</script><script>alert(1)</script>"}});
  // "</" must not appear in the output, so that it cannot close a script element around it;
  // loading it again still gives the original string.
  EXPECT_EQ(safe.find("</"), std::string::npos) << safe;
  EXPECT_EQ(JSON::Load(safe)["html"], "</script><script>alert(1)</script>");
}

TEST(JSONValues, Booleans) {
  EXPECT_EQ(JSON::true_(), true);
  EXPECT_EQ(JSON::false_(), false);
  struct Case {
    // Strings are compared exactly: "false", "0" and the empty string are false, but "False" with
    // a capital counts as true.
    Value v;
    bool expected;
  } cases[] = {{"false", false}, {"0", false}, {"", false},    {nullptr, false},
               {"true", true},   {1, true},    {"False", true}};
  for (const auto& c : cases) EXPECT_EQ(JSON::to_bool(c.v), c.expected) << c.v.dump();
}

// Gives each test a fresh directory and removes it with its contents afterwards, so files of one
// test cannot reach another.
class JSONFiles : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/json-files.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(JSONFiles, SafeLoadFileLimitsDescriptorsButReadsPathsWhole) {
  std::string path = dir + "/big.json";
  // The document is 70004 bytes long: 70000 letters, two quotes and two brackets.
  std::string doc = "[\"" + std::string(70000, 'x') + "\"]";
  spew(path, doc);
  EXPECT_EQ(JSON::SafeLoadFile(path)[0].get<std::string>().size(), 70000u);
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Through a descriptor SafeLoadFile stops at its limit, and the cut document no longer parses.
  // The path form above read the same file whole.
  EXPECT_THROW(JSON::SafeLoadFile(fd), Quorix::Exception::JSONParseError);
  ::close(fd);
  // Opened again because the limited read has moved the old descriptor's offset.
  fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_EQ(JSON::LoadFile(fd)[0].get<std::string>().size(), 70000u);
  ::close(fd);
}

TEST_F(JSONFiles, UnreadableAndEmptyFilesAreClearErrors) {
  // A marker value: the missing file sets errno inside the call, and the check further down
  // requires that the caller's value is put back.
  errno = EAGAIN;
  try {
    JSON::LoadFile(dir + "/missing.json");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.json"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos);
  }
  EXPECT_EQ(errno, EAGAIN);
  spew(dir + "/empty.json", "");
  try {
    JSON::LoadFile(dir + "/empty.json");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("empty"), std::string::npos);
  }
  // A parse error names the file unless another path is given.
  spew(dir + "/bad.json", "{");
  try {
    JSON::LoadFile(dir + "/bad.json");
    ADD_FAILURE();
  } catch (const Quorix::Exception::JSONParseError& e) {
    EXPECT_EQ(e.get("path"), dir + "/bad.json");
  }
}

TEST_F(JSONFiles, StrictUtf8DecodingRefusesMalformedFiles) {
  spew(dir + "/latin1.json", "[\"caf\xE9\"]");
  // By default E9 alone passes through as a byte, though it is not valid UTF-8. The DECODE_UTF8
  // mode and LoadFileNoSetUTF8 both refuse the same file.
  EXPECT_EQ(JSON::LoadFile(dir + "/latin1.json")[0], "caf\xE9");
  EXPECT_THROW(JSON::LoadFile(dir + "/latin1.json", nullptr, JSON::DECODE_UTF8), std::runtime_error);
  EXPECT_THROW(JSON::LoadFileNoSetUTF8(dir + "/latin1.json"), std::runtime_error);
  spew(dir + "/utf8.json", "[\"caf\xC3\xA9\"]");
  EXPECT_EQ(JSON::LoadFileNoSetUTF8(dir + "/utf8.json")[0], "caf\xC3\xA9");
}

TEST_F(JSONFiles, DumpFileWritesOrSaysFalse) {
  Value v = {{"k", "\xE9"}, {"n", 1}};
  EXPECT_TRUE(JSON::DumpFile(dir + "/out.json", v));
  EXPECT_EQ(slurp(dir + "/out.json"), "{\"k\":\"\xE9\",\"n\":1}");
  EXPECT_TRUE(JSON::DumpFilePrettyCanonical(dir + "/pretty.json", v));
  EXPECT_EQ(JSON::LoadFile(dir + "/pretty.json"), v);
  // A file that cannot be opened is reported by the return value, not by an exception.
  EXPECT_FALSE(JSON::DumpFile(dir + "/no/such/dir/out.json", v));
  // Opening /dev/full succeeds and writing to it fails for lack of space, which tests a failure
  // after the open.
  int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(JSON::DumpFile(fd, v));
  ::close(fd);
}

TEST_F(JSONFiles, LooksLikeJsonOnADescriptorKeepsThePosition) {
  struct Case {
    std::string text;
    bool expected;
  } cases[] = {{"  \n {\"a\":1}", true}, {"[1]", true}, {"\"s\"", true}, {"7", true},
               {"  null", false},        {"", false},   {"   ", false},  {"<html>", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(JSON::looks_like_json(c.text), c.expected) << c.text;
    std::string path = dir + "/probe";
    // Two extra bytes go in front so that the probe starts at offset 2. Code that rewound to 0
    // instead of to the caller's offset would fail the last check.
    spew(path, "xy" + c.text);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
    EXPECT_EQ(JSON::looks_like_json(fd), c.expected) << c.text;
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2);
    ::close(fd);
  }
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // The content alone would look like JSON, so the exception can only come from the missing seek.
  ASSERT_EQ(::write(p[1], " [", 2), 2);
  EXPECT_THROW(JSON::looks_like_json(p[0]), std::runtime_error);  // a pipe cannot seek back
  ::close(p[0]);
  ::close(p[1]);
}

// Every document of the JSONTestSuite: y_ loads, n_ is refused, i_ does either; none crashes.
TEST(JSONTestSuite, EveryParsingDocument) {
  auto data = quorix_test::reference_data("the JSONTestSuite's parsing documents",
                                          {quorix_test::testdata_dir() + "/JSONTestSuite/test_parsing"});
  // Without the reference documents the test is skipped and says what is missing.
  if (!data.found) GTEST_SKIP() << data.missing;
  const std::string& dir = data.path;
  DIR* d = ::opendir(dir.c_str());
  ASSERT_NE(d, nullptr) << dir;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    // The size test keeps the subtraction from wrapping below zero and leaves out a file named
    // just ".json".
    if (n.size() > 5 && n.substr(n.size() - 5) == ".json") names.push_back(n);
  }
  ::closedir(d);
  // Guards against an incomplete directory, with which the loop would pass after checking little.
  ASSERT_GT(names.size(), 300u);
  int y_ok = 0, n_parse_error = 0, n_escape_error = 0, i_loaded = 0, i_refused = 0;
  std::vector<std::string> n_accepted;
  for (const auto& name : names) {
    std::string doc = slurp(dir + "/" + name);
    // Left without a value because each path below either sets it or leaves this round of the
    // loop.
    enum { loaded, parse_error, escape_error } outcome;
    try {
      JSON::Load(doc, name);
      outcome = loaded;
    } catch (const Quorix::Exception::JSONParseError&) {
      outcome = parse_error;
    } catch (const Quorix::Exception& e) {
      // Any other exception object is a failure of its own; the continue is needed because outcome
      // has not been set.
      ADD_FAILURE() << name << ": unexpected " << e.type();
      continue;
    } catch (const std::runtime_error&) {
      outcome = escape_error;
    }
    switch (name[0]) {
      case 'y':
        EXPECT_EQ(outcome, loaded) << name;
        y_ok += outcome == loaded;
        break;
      case 'n':
        if (outcome == loaded) n_accepted.push_back(name);
        // A true comparison adds 1 and a false one 0, so the two counters split the refusals by
        // kind.
        n_parse_error += outcome == parse_error;
        n_escape_error += outcome == escape_error;
        break;
      default:
        (outcome == loaded ? i_loaded : i_refused)++;
    }
  }
  // The streamed text is evaluated only when the check fails, so n_accepted[0] is not touched
  // while the list is empty.
  EXPECT_TRUE(n_accepted.empty()) << n_accepted.size() << " n_ documents loaded, first " << n_accepted[0];
  std::printf(
      "JSONTestSuite: y_ loaded %d; n_ refused %d (parse error %d, surrogate error %d); "
      "i_ loaded %d, refused %d\n",
      y_ok, n_parse_error + n_escape_error, n_parse_error, n_escape_error, i_loaded, i_refused);
}

}  // namespace
