/*
 * Checks the form parser from the request to its results: the ordered field map, the error list,
 * the raw copy and the stored uploads. A request is set up through environment variables and a
 * descriptor, as a CGI program gets it. FormTest provides a home directory and puts process-wide
 * settings back after each test. FormAsAccount parses in a child with an ordinary uid, because
 * root has no quota and writes no progress file, and gets the outcome back as JSON. Other tests
 * call the naming, limit, quota and number helpers directly.
 */
#include "Quorix/Form.hpp"

#include <sys/mount.h>
#include <sys/time.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <thread>

#include "Quorix/FormTestSupport.hpp"
#include "Quorix/Form/Param.hpp"
#include "Quorix/PwCache.hpp"
#include "Quorix/QUCONF.hpp"
#include "Quorix/QUDATA.hpp"

namespace {

namespace fs = std::filesystem;
namespace Form = Quorix::Form;
using quorix_test::fields_of;
using quorix_test::Multipart;
using quorix_test::parse_request;
using quorix_test::Request;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Wrapped in an optional to match what FETCH is compared with.
std::optional<Quorix::Value> quorix_value(const std::string& s) { return Quorix::Value(s); }

class FormTest : public quorix_test::FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    home_ = at("home");
    fs::create_directories(home_);
    Quorix::homedir() = home_;
    ::unsetenv("QUERY_STRING");
    ::unsetenv("CONTENT_LENGTH");
  }
  // Whatever a test changes of the process, the next one starts without it.
  void TearDown() override {
    // These accessors return references to process-wide state, so assigning to them undoes
    // whatever the test set.
    Quorix::QUCONF() = saved_.conf;
    Quorix::QUDATA() = saved_.data;
    Quorix::homedir() = saved_.home;
    Quorix::user() = saved_.user;
    Form::read_buffer_size = saved_.buffer;
    Form::read_timeout = saved_.timeout;
    Form::file_uploads_allowed = saved_.uploads;
    Form::Parsed_Form_hr() = saved_.parsed;
    Quorix::Form::Param::_last() = saved_.param;
    ::unsetenv("HTTP_COOKIE");
    ::unsetenv("QUERY_STRING");
    ::unsetenv("CONTENT_LENGTH");
    // These paths lie outside the test's own directory, so they have to be removed by name.
    fs::remove("/var/quorix/quorix.conf");
    fs::remove_all("/var/quorix/quota");
    FileTest::TearDown();
  }
  Form::ParseformResult parse(Request r) { return parse_request(dir_.string(), std::move(r)); }
  // For a test of what a process does once: true in a fresh process that runs this test alone;
  // false in the one that started it (and checked how it ended).
  static bool in_fresh_process() {
    // The variable is set just before the exec and survives it. The new process therefore takes
    // this branch and does not start yet another one.
    if (std::getenv("QUORIX_FORM_FRESH_PROCESS")) return true;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    int rc = quorix_test::in_child([&] {
      ::setenv("QUORIX_FORM_FRESH_PROCESS", "1", 1);
      ::execl("/proc/self/exe", "Quorix_Form_test", filter.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails, since a successful one never returns. The odd status then
      // fails the check below.
      return 96;
    });
    EXPECT_EQ(rc, 0) << "the test in a fresh process";
    return false;
  }
  std::vector<std::string> uploads_dir() const {
    std::vector<std::string> names;
    // A missing directory counts as no uploads. The names come in directory order, so callers
    // count or remove them but do not compare them as a list.
    if (fs::exists(home_ + "/tmp"))
      for (auto& e : fs::directory_iterator(home_ + "/tmp")) names.push_back(e.path().filename().string());
    return names;
  }
  std::string home_;

 private:
  // The initializers run when the fixture is built, before SetUp changes the home directory, so
  // they hold the state from before the test. The shared pointers bring back the same objects, not
  // copies.
  struct Saved {
    Quorix::Value conf = Quorix::QUCONF(), data = Quorix::QUDATA();
    std::optional<std::string> home = Quorix::homedir(), user = Quorix::user();
    std::size_t buffer = Form::read_buffer_size;
    unsigned timeout = Form::read_timeout;
    bool uploads = Form::file_uploads_allowed;
    std::shared_ptr<Quorix::IxHash> parsed = Form::Parsed_Form_hr();
    std::shared_ptr<Quorix::Form::Param> param = Quorix::Form::Param::_last();
  } saved_;
};

TEST_F(FormTest, QueryStringAndUrlEncodedBodyInOneOrderedMap) {
  // With a URL-encoded body the query comes first: its x takes the plain name, and the body's two
  // become x-0 and x-1. Names beginning with "file-" and the error key are dropped, so a client
  // cannot pass a text field off as an upload or forge an error.
  auto r = parse({.body = "x=2&x=3&y=%3Cb%3E&file-a=1&file-a-key=k&_ERRORS_=forged", .query = "x=1&z=q+r"});
  EXPECT_EQ(fields_of(*r.form), (Fields{{"x", "1"}, {"z", "q r"}, {"x-0", "2"}, {"x-1", "3"}, {"y", "<b>"}}));
  EXPECT_TRUE(Form::get_errors(*r.form).empty());
  EXPECT_EQ(Quorix::Form::Parsed_Form_hr(), r.form);
  EXPECT_FALSE(Form::has_uploaded_files());
  EXPECT_TRUE(Form::get_uploaded_files_ar().empty());
}

TEST_F(FormTest, WhatCountsAsABodyAndWhatKindOfBody) {
  // Without a length the request declares the body's real size. The largest length accepted is
  // 2199023255552 (2^41), and one more is an error. Read into 64 bits, 2^64 + 7 would wrap to 7,
  // which is exactly the size of "a=1&b=2", so that row would wrongly parse.
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> length;
    Fields expected;
    bool error;
  } cases[] = {
      {"a length of 1 reads nothing", "a", "1", {}, false},
      {"a length of 0 reads nothing", "a=1", "0", {}, false},
      {"an empty length reads nothing", "a=1", "", {}, false},
      {"the length counts, not the file", "a=1&b=2", "3", {{"a", "1"}}, false},
      {"no CR LF line: URL-encoded", "a=1\nb=2", std::nullopt, {{"a", "1\nb=2"}}, false},
      {"a CR LF line not starting with --: URL-encoded", "a=1\r\nb=2", std::nullopt, {{"a", "1\r\nb=2"}}, false},
      {"a length with a sign", "a=1", "+3", {}, true},
      {"a negative length", "a=1", "-3", {}, true},
      {"a fraction", "a=1", "3.0", {}, true},
      {"not a number", "a=1", "three", {}, true},
      {"blanks around it", "a=1", " 3", {}, true},
      {"beyond the largest upload", "a=1", "2199023255553", {}, true},
      {"far beyond", "a=1", "99999999999999999999999", {}, true},
      {"2^64 + 7 does not wrap around to 7", "a=1&b=2", "18446744073709551623", {}, true},
      {"2^64 does not wrap around to 0", "a=1", "18446744073709551616", {}, true},
      {"leading zeros of any number", "a=1", "000000000000000000000000003", {{"a", "1"}}, false},
      {"the largest length itself is read", "a=1", "2199023255552", {{"a", "1"}}, false},
  };
  for (const auto& c : cases) {
    auto r = parse({.body = c.body, .content_length = c.length});
    EXPECT_EQ(fields_of(*r.form), c.expected) << c.what;
    // A bad length gives one error and no fields, while a length of 0 or 1 gives neither.
    EXPECT_EQ(Form::get_errors(*r.form).size(), c.error ? 1u : 0u) << c.what;
  }
}

TEST_F(FormTest, EscapeFlagEscapesKeysValuesAndErrors) {
  // A limit of 0 refuses the four-byte upload, which produces an error that quotes the client's
  // file name.
  Quorix::QUCONF()["file_upload_max_bytes"] = "0";
  Multipart mp;
  mp.field("<v>", "'1'").file("f", "<x>.bin", "data");
  auto r = parse({.body = mp.body(), .query = "%3Ck%3E=a%26%22b%22", .options = {.escape = true}});
  // Here the multipart body's field stands before the query's, the reverse of the order with a
  // URL-encoded body.
  EXPECT_EQ(fields_of(*r.form), (Fields{{"&lt;v&gt;", "&#39;1&#39;"}, {"&lt;k&gt;", "a&amp;&quot;b&quot;"}}));
  ASSERT_EQ(Form::get_errors(*r.form).size(), 1u);
  EXPECT_NE(Form::get_errors(*r.form)[0].find("“&lt;x&gt;.bin”"), std::string::npos) << Form::get_errors(*r.form)[0];
}

TEST_F(FormTest, RawBodyIsReturnedAndCopiedAsConsumed) {
  Multipart mp;
  mp.field("a", "1").file("up", "f.bin", std::string("\0\r\n--x", 6));
  // The two bodies take the two paths through the parser. The upload holds a NUL, a line end and
  // hyphens, which a copy made by lines or C strings would damage.
  for (std::string body : {std::string("a=1&b=2"), mp.body()}) {
    int copy = ::open(at("copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto r = parse({.body = body, .options = {.raw_copy_fh = copy, .keep_raw = true}});
    ::close(copy);
    ASSERT_TRUE(r.raw);
    EXPECT_EQ(*r.raw, body);
    EXPECT_EQ(quorix_test::slurp(at("copy")), body);
  }
}

TEST_F(FormTest, MultipartFieldsAndUploadsWithTheirNames) {
  Multipart mp;
  // The value "2\r\n" is expected back as "2": a line end that closes a text value is dropped. The
  // "\r\n" inside the second upload's content below is kept.
  mp.field("x", "1").field("x", "2\r\n").field("file-x", "dropped").field("_ERRORS_", "forged").field("x", "");
  mp.file("up", "a.txt", "one").file("up", "a.txt", "two\r\n--not").file("other", "a.txt", "");
  mp.file("d", ".bashrc", "b")
      .file("d", "arch.tar.gz", "t")
      .file("d", "arch.tar.gz", "u")
      .file("e", "../../etc/passwd", "p");
  // The query string's x comes after the body's and loses nothing.
  auto r = parse({.body = mp.body(), .query = "q=1&x=query"});
  // An upload makes two entries: "file-NAME-key" with the form field's name, then "file-NAME" with
  // the temporary path. The number for a repeated name goes before the last extension, so the
  // second arch.tar.gz becomes arch.tar-2.gz. Numbering goes by file name and not by field, so the
  // a.txt sent as "other" becomes a-3.txt.
  auto f = fields_of(*r.form);
  std::vector<std::string> keys;
  for (const auto& [k, v] : f) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"x", "x-0", "x-1", "file-a.txt-key", "file-a.txt", "file-a-2.txt-key",
                                            "file-a-2.txt", "file-a-3.txt-key", "file-a-3.txt", "file-.bashrc-key",
                                            "file-.bashrc", "file-arch.tar.gz-key", "file-arch.tar.gz",
                                            "file-arch.tar-2.gz-key", "file-arch.tar-2.gz", "file-../../etc/passwd-key",
                                            "file-../../etc/passwd", "q", "x-2"}));
  EXPECT_EQ(Fields(f.begin(), f.begin() + 3), (Fields{{"x", "1"}, {"x-0", "2"}, {"x-1", ""}}));
  auto ups = Form::get_uploaded_files_ar(*r.form);
  ASSERT_EQ(ups.size(), 7u);
  struct Want {
    const char* name;
    const char* field;
    std::string content;
  } want[] = {{"a.txt", "up", "one"},        {"a-2.txt", "up", "two\r\n--not"}, {"a-3.txt", "other", ""},
              {".bashrc", "d", "b"},         {"arch.tar.gz", "d", "t"},         {"arch.tar-2.gz", "d", "u"},
              {"../../etc/passwd", "e", "p"}};
  // The uploads are listed in the order they were sent, which lets the table be compared by
  // position.
  for (std::size_t i = 0; i < ups.size(); ++i) {
    EXPECT_EQ(ups[i].filename, want[i].name);
    EXPECT_EQ(ups[i].formname, want[i].field);
    EXPECT_EQ(quorix_test::slurp(ups[i].tempfile), want[i].content) << want[i].name;
    // Temporary files are named from the template only, never from the upload's name.
    EXPECT_EQ(fs::path(ups[i].tempfile).parent_path(), home_ + "/tmp");
    EXPECT_TRUE(fs::path(ups[i].tempfile).filename().string().starts_with("Quorix.uploadtmp.upload."));
  }
  EXPECT_EQ(uploads_dir().size(), 7u);
  // Asserted first because the next lines dereference these pointers.
  ASSERT_TRUE(r.form->stored("q") && r.form->stored("x-2"));
  EXPECT_EQ(*r.form->stored("q"), "1");
  EXPECT_EQ(*r.form->stored("x-2"), "query");
  EXPECT_FALSE(r.form->EXISTS("file-x"));
  EXPECT_FALSE(r.form->EXISTS("_ERRORS_"));
  EXPECT_TRUE(Form::has_uploaded_files(*r.form));
  // The lookup goes by form field, while the name returned is the numbered one under which the
  // upload was stored.
  auto np = Form::get_upload_name_and_path("other");
  ASSERT_TRUE(np);
  EXPECT_EQ(np->first, "a-3.txt");
  // Two uploads came in through "up", and the first one is returned.
  EXPECT_EQ(Form::get_uploaded_file_temp_path("up"), ups[0].tempfile);
  EXPECT_FALSE(Form::get_upload_name_and_path("nope"));
  auto fh = Form::open_uploaded_file("up");
  ASSERT_TRUE(fh);
  char buf[8] = {};
  EXPECT_EQ(::read(fh.fileno(), buf, sizeof buf), 3);
  EXPECT_FALSE(Form::open_uploaded_file(std::nullopt));
  EXPECT_FALSE(Form::open_uploaded_file("nope"));
  // An answer needs a key that ends in "-key" and is in the form. An unknown upload and the key of
  // the path entry both give none.
  EXPECT_EQ(Form::_get_file_name(*r.form, "file-a.txt-key"), "a.txt");
  EXPECT_FALSE(Form::_get_file_name(*r.form, "file-zz-key"));
  EXPECT_FALSE(Form::_get_file_name(*r.form, "file-a.txt"));
}

TEST_F(FormTest, NamesForUploadsAndValues) {
  // One of an upload's two entries is enough to make its name taken: "file-b-key" alone turns b
  // into b-2. "c.d" is free although c-2.d exists, and c-2.d itself becomes c-2-2.d.
  Quorix::IxHash form{{"x", "1"}, {"x-0", "2"}, {"file-a.txt", "/p"}, {"file-b-key", "f"}, {"file-c-2.d", "/q"}};
  struct Case {
    const char* name;
    const char* file;
  } files[] = {{"a.txt", "a-2.txt"}, {"b", "b-2"},         {"c.d", "c.d"}, {"c-2.d", "c-2-2.d"},
               {"name.", "name"},    {"a..txt", "a..txt"}, {"", ""},       {"x.y.z", "x.y.z"}};
  for (const auto& c : files) EXPECT_EQ(Form::_get_available_name_for_file(c.name, form), c.file) << c.name;
  EXPECT_EQ(Form::_get_available_name_for_value("x", form), "x-1");
  // The name is cut at the first quote, so the rest of a badly formed header does not get into a
  // key. For x"tail that leaves x, and with x and x-0 taken the next name is x-1.
  EXPECT_EQ(Form::_get_available_name_for_value("y\"; filename=\"", form), "y");
  EXPECT_EQ(Form::_get_available_name_for_value("x\"tail", form), "x-1");
}

// A parse's counters give each name the search from the start would give, also where literal
// numbered names, dropped names and removed uploads come in between.
TEST_F(FormTest, TheCountersOfAParseGiveTheNamesOfTheSearch) {
  struct Step {
    char kind;  // v: a value field, f: an upload, r: the last upload removed, d: the last value removed
    const char* name;
    const char* expected;
  };
  // In the first list the literal a-0 is taken and becomes a-0-0, and the literal a-2 makes the
  // next a skip to a-3. In the second, deleting a-0 frees it for the next a. In the last, b-key
  // has to become b-key-2, because its plain key "file-b-key" already belongs to the upload b.
  std::vector<std::vector<Step>> cases = {
      {{'v', "a", "a"},
       {'v', "a", "a-0"},
       {'v', "a-0", "a-0-0"},
       {'v', "a", "a-1"},
       {'v', "a-2", "a-2"},
       {'v', "a", "a-3"},
       {'v', "a\"x", "a-4"}},
      {{'v', "a", "a"}, {'v', "a", "a-0"}, {'d', "", ""}, {'v', "a", "a-0"}, {'v', "a", "a-1"}},
      {{'v', "file", "file"}, {'v', "file", "file-0"}, {'v', "file", "file-0"}},
      {{'f', "a.txt", "a.txt"},
       {'f', "a.txt", "a-2.txt"},
       {'r', "", ""},
       {'f', "a.txt", "a-2.txt"},
       {'f', "a-2.txt", "a-2-2.txt"},
       {'f', "a.txt.", "a-3.txt"},
       {'f', "a.txt", "a-4.txt"}},
      {{'f', "b", "b"}, {'f', "b-key", "b-key-2"}, {'f', "b", "b-2"}, {'r', "", ""}, {'f', "b", "b-2"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Quorix::IxHash form;
    // The counters live as long as the form they count for, so each list starts with new ones.
    Form::AvailableNames names;
    std::string last;
    for (const auto& step : cases[i]) {
      if (step.kind == 'd') {
        form.DELETE(last);
        continue;
      }
      if (step.kind == 'r') {
        form.DELETE("file-" + last);
        form.DELETE("file-" + last + "-key");
        continue;
      }
      bool value = step.kind == 'v';
      // Both ways of finding a name look at the same form before anything is stored, so their
      // answers can be compared directly.
      std::string searched = value ? Form::_get_available_name_for_value(step.name, form)
                                   : Form::_get_available_name_for_file(step.name, form);
      last = value ? names.for_value(step.name, form) : names.for_file(step.name, form);
      EXPECT_EQ(last, searched) << "case " << i << ", " << step.name;
      EXPECT_EQ(last, step.expected) << "case " << i << ", " << step.name;
      if (!value) {
        // Stores the two entries an upload has in a real parse, since the next search looks at
        // both.
        form.STORE("file-" + last + "-key", "f");
        form.STORE("file-" + last, "/p");
      } else if (!last.starts_with("file-")) {
        form.STORE(last, "v");
      }
    }
  }
}

// The query string's fields come after a multipart body's and take the next free number of
// their own name: nothing is replaced, and the parameter object finds every value under its name.
TEST_F(FormTest, QueryFieldsAfterAMultipartBodyAreNumberedOn) {
  // param_a is the list the parameter object must return for "a". In the last row the body already
  // holds a literal a-0, so the query's a goes on at a-1, and the list is M, L, Q.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> body;
    std::string query;
    Fields expected;
    std::vector<Quorix::Value> param_a;
  } cases[] = {
      {"one body field, two query fields",
       {{"a", "M"}},
       "a=Q1&a=Q2",
       {{"a", "M"}, {"a-0", "Q1"}, {"a-1", "Q2"}},
       {"M", "Q1", "Q2"}},
      {"two body fields, two query fields",
       {{"a", "M"}, {"a", "N"}},
       "a=Q1&a=Q2",
       {{"a", "M"}, {"a-0", "N"}, {"a-1", "Q1"}, {"a-2", "Q2"}},
       {"M", "N", "Q1", "Q2"}},
      {"other names keep the query's own numbering",
       {{"b", "B"}},
       "a=Q1&b=Q2&a=Q3",
       {{"b", "B"}, {"a", "Q1"}, {"b-0", "Q2"}, {"a-0", "Q3"}},
       {"Q1", "Q3"}},
      {"a literal numbered name in the body",
       {{"a", "M"}, {"a-0", "L"}},
       "a=Q",
       {{"a", "M"}, {"a-0", "L"}, {"a-1", "Q"}},
       {"M", "L", "Q"}},
  };
  for (const auto& c : cases) {
    Multipart mp;
    for (const auto& [k, v] : c.body) mp.field(k, v);
    auto r = parse({.body = mp.body(), .query = c.query});
    EXPECT_EQ(fields_of(*r.form), c.expected) << c.what;
    auto p = Quorix::Form::Param::new_from_form(*r.form);
    ASSERT_TRUE(p->param_list("a")) << c.what;
    EXPECT_EQ(*p->param_list("a"), c.param_a) << c.what;
  }
}

// After the close delimiter comes the epilogue, which a reader of the body by its standard
// ignores: nothing in it becomes a field or an upload, but it is still read as body.
TEST_F(FormTest, TheBodyEndsAtItsCloseDelimiter) {
  Multipart mp;
  mp.field("a", "1").file("up", "f.txt", "data");
  // The same boundary is used, so what follows the close delimiter looks like genuine parts and
  // would be parsed if reading went on.
  Multipart injected(mp.boundary());
  injected.field("injected", "x").file("evil", "e.txt", "planted");
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"parts after the close delimiter", mp.body() + injected.body()},
      {"parts right after it, without its line end", mp.open_body() + "--" + mp.boundary() + "--" + injected.body()},
      {"blanks after it, then parts", mp.open_body() + "--" + mp.boundary() + "-- \t\r\n" + injected.body()},
      {"text that is no part", mp.body() + "trailing text\r\n--" + mp.boundary() + "\r\n"},
  };
  for (const auto& c : cases) {
    auto r = parse({.body = c.body, .options = {.keep_raw = true}});
    auto f = fields_of(*r.form);
    // Three entries: the field a and the two for the upload.
    ASSERT_EQ(f.size(), 3u) << c.what;
    EXPECT_EQ(f[0], (std::pair<std::string, std::string>{"a", "1"})) << c.what;
    EXPECT_EQ(f[1].first, "file-f.txt-key") << c.what;
    EXPECT_TRUE(Form::get_errors(*r.form).empty()) << c.what;
    EXPECT_EQ(uploads_dir().size(), 1u) << c.what;
    ASSERT_TRUE(r.raw);
    // The epilogue gives no fields but still belongs to the raw body.
    EXPECT_EQ(*r.raw, c.body) << c.what;
    // Removed so that the count of one upload holds for the next case too.
    fs::remove_all(home_ + "/tmp");
  }
}

// Wherever the reads of the body fall, uploads and values come out exactly as sent.
TEST_F(FormTest, BoundarySplitAtEveryOffsetOfTheReads) {
  const std::string boundary = "----splitTestBoundary";
  std::size_t saved = Form::read_buffer_size;
  // The first read must hold the boundary line (25 bytes) for the body to count as multipart.
  for (std::size_t size : {25u, 26u, 27u, 31u, 40u, 61u}) {
    Form::read_buffer_size = size;
    // The lengths run past two full reads plus the boundary, so the closing boundary falls at each
    // position within a read. For a size of 25 and the 21-byte boundary they go from 0 to 76.
    for (std::size_t len = 0; len < 2 * size + boundary.size() + 6; ++len) {
      std::string content;
      for (std::size_t i = 0; i < len; ++i) content += "\r\n-x"[i % 4];
      Multipart mp(boundary);
      // The "!" keeps the value from ending in a line end, which would be dropped from a text
      // value. The upload gets the content as it is, because a file must keep its last line end.
      mp.file("f", "c.bin", content).field("v", content + "!");
      auto r = parse({.body = mp.body()});
      auto ups = Form::get_uploaded_files_ar(*r.form);
      ASSERT_EQ(ups.size(), 1u) << size << " " << len;
      ASSERT_EQ(quorix_test::slurp(ups[0].tempfile), content) << "buffer " << size << ", length " << len;
      ASSERT_EQ(r.form->FETCH("v"), quorix_value(content + "!")) << "buffer " << size << ", length " << len;
      // The loops store one upload in each round, and this keeps them from piling up.
      fs::remove(ups[0].tempfile);
    }
  }
  Form::read_buffer_size = saved;
}

TEST_F(FormTest, HostileSizesAreNotHeldAndEarlierFieldsStay) {
  // The value is one byte over the limit. The parser has to skip it and find the next part, so b
  // must still arrive.
  Multipart big_value;
  big_value.field("a", "1").field("big", std::string(Form::VALUE_FIELD_MAX + 1, 'v')).field("b", "2");
  Multipart big_headers;
  big_headers.field("a", "1");
  // Built by hand, because the Multipart helper has no means of adding a header. The part is
  // closed by the first boundary of rest, which therefore has to use the same one.
  std::string body = big_headers.open_body() + "--" + big_headers.boundary() +
                     "\r\nX-Junk: " + std::string(Form::HEADER_BLOCK_MAX + 10, 'h') + "\r\n\r\nignored\r\n";
  Multipart rest(big_headers.boundary());
  rest.field("b", "2");
  body += rest.body();
  // The ten bytes in front of the c's put the body over the limit. The cut falls inside c, so that
  // field is dropped while a and b stay.
  std::string big_url = "a=1&b=2&c=" + std::string(Form::URLENCODED_MAX, 'c');
  struct Case {
    const char* what;
    std::string body;
    Fields expected;
    const char* limit;
  } cases[] = {
      {"a value field", big_value.body(), {{"a", "1"}, {"b", "2"}}, "16,777,216"},
      {"a header block", body, {{"a", "1"}, {"b", "2"}}, "65,536"},
      {"a URL-encoded body", big_url, {{"a", "1"}, {"b", "2"}}, "16,777,216"},
  };
  for (const auto& c : cases) {
    auto r = parse({.body = c.body});
    EXPECT_EQ(fields_of(*r.form), c.expected) << c.what;
    ASSERT_EQ(Form::get_errors(*r.form).size(), 1u) << c.what;
    EXPECT_NE(Form::get_errors(*r.form)[0].find(c.limit), std::string::npos) << Form::get_errors(*r.form)[0];
  }
}

// Past the form's ceiling nothing more is kept, whatever kind of field: the fields before it stay,
// in their order, and one error names the ceiling.
TEST_F(FormTest, TheWholeFormStopsAtItsCeiling) {
  // The URL-encoded text is less than 2 MB, far below the ceiling of 33,554,432. Reaching it with
  // fewer than 200,000 fields means that each is charged for more than its text, on average over
  // 167 bytes.
  const std::size_t n = 200000;
  std::string url;
  Multipart mp;
  for (std::size_t i = 0; i < n; ++i) {
    url += (i ? "&f" : "f") + std::to_string(i) + "=v";
    mp.field("f" + std::to_string(i), "v");
  }
  // Sent after the ceiling has been reached, so neither the upload nor the field may be kept.
  mp.file("late", "late.bin", "data").field("late", "x");
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> query;  // comes after the body
  } cases[] = {{"URL-encoded", url, std::nullopt}, {"multipart", mp.body(), "q=1"}};
  for (const auto& c : cases) {
    auto r = parse({.body = c.body, .query = c.query});
    auto f = fields_of(*r.form);
    EXPECT_GT(f.size(), 100000u) << c.what;
    EXPECT_LT(f.size(), n) << c.what;
    // Counts the leading fields whose numbers follow on without a gap. If that is all of them,
    // nothing was dropped in the middle and nothing came after the stop.
    std::size_t in_order = 0;
    while (in_order < f.size() && f[in_order].first == "f" + std::to_string(in_order)) ++in_order;
    EXPECT_EQ(in_order, f.size()) << c.what << ": " << f[in_order].first;
    ASSERT_EQ(Form::get_errors(*r.form).size(), 1u) << c.what;
    EXPECT_NE(Form::get_errors(*r.form)[0].find("33,554,432"), std::string::npos) << Form::get_errors(*r.form)[0];
    EXPECT_TRUE(uploads_dir().empty()) << c.what;
    EXPECT_FALSE(r.form->EXISTS("q")) << c.what;
  }
}

// A parse that cannot finish leaves no upload behind: when a later temporary file cannot be made
// (a home without free inodes), and when a client that stalls is ended by the alarm.
TEST_F(FormTest, AParseThatDoesNotFinishRemovesItsUploads) {
  Multipart mp;
  mp.field("a", "1").file("one", "one.bin", std::string(5000, '1')).file("two", "two.bin", std::string(5000, '2'));
  // The three inodes go to the root of the mount, the tmp directory and the first upload, so
  // creating the second temporary file fails. Mounting needs root.
  ASSERT_EQ(::mount("tmpfs", home_.c_str(), "tmpfs", 0, "nr_inodes=3"), 0) << std::strerror(errno);
  EXPECT_ANY_THROW(parse({.body = mp.body()}));
  // Checked before the unmount, which would hide a leftover file along with the mount.
  EXPECT_TRUE(uploads_dir().empty());
  ::umount(home_.c_str());

  // More than the first read takes, so that the parse is inside the second upload when the
  // client stalls.
  Multipart stalled;
  stalled.field("a", "1").file("one", "one.bin", std::string(100000, '1')).file("two", "two.bin", "2222");
  const std::string body = stalled.body();
  // Ends two bytes into the second upload's content, with the first upload complete.
  const std::string sent = body.substr(0, body.find("2222") + 2);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // A pipe normally holds 64 KiB on Linux, so writing over 100,000 bytes with no reader yet would
  // block for ever. F_SETPIPE_SZ returns the capacity that was set.
  ASSERT_GT(::fcntl(p[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(sent.size()));
  ASSERT_EQ(::write(p[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  // The parent keeps its write end open until the child has ended. The child's read therefore
  // finds no end of file and waits until the alarm, which the timeout below sets to one second.
  int status = quorix_test::in_child([&] {
    ::close(p[1]);
    Form::read_timeout = 1;
    ::setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
    Form::parseform({.fh = p[0]});
    return 0;
  });
  ::close(p[0]);
  ::close(p[1]);
  // A death by signal is reported as 128 plus its number. If the parse returned instead, the child
  // would end with 0.
  EXPECT_EQ(status, 128 + SIGALRM);  // the alarm still ends the process
  EXPECT_TRUE(uploads_dir().empty());
}

TEST_F(FormTest, ABodyThatEndsEarlyKeepsWhatCameBefore) {
  Multipart mp;
  mp.field("a", "1").file("up", "f.bin", std::string(5000, 'z')).field("b", "2");
  std::string body = mp.body();
  std::size_t in_file = body.find(std::string(100, 'z'));
  // The cut comes straight after the blank line, so the upload has headers but not one byte of
  // content.
  std::size_t after_file_headers = body.find("\r\n\r\n", body.find("f.bin")) + 4;
  // The last "2" followed by a line end is the value of b, so this cut leaves b without any data.
  std::size_t in_value = body.rfind("2\r\n");
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> length;
    Fields expected;
    const char* error;  // a word of the error
  } cases[] = {
      {"inside a file, declared longer",
       body.substr(0, in_file + 100),
       std::to_string(body.size()),
       {{"a", "1"}},
       "f.bin"},
      {"inside a file, declared as cut", body.substr(0, in_file + 100), std::nullopt, {{"a", "1"}}, "f.bin"},
      {"right after a file's headers",
       body.substr(0, after_file_headers),
       std::to_string(body.size()),
       {{"a", "1"}},
       "f.bin"},
      {"inside the last value",
       body.substr(0, in_value),
       std::to_string(body.size()),
       {{"a", "1"}, {"file-f.bin-key", "up"}},
       "“b”"},
  };
  for (const auto& c : cases) {
    auto r = parse({.body = c.body, .content_length = c.length});
    auto f = fields_of(*r.form);
    // The third entry is the path of a temporary file, which differs from run to run. Its presence
    // is implied by the size, so it is left out of the comparison.
    if (f.size() == 3) f.pop_back();  // the stored upload's path
    EXPECT_EQ(f, c.expected) << c.what;
    auto errors = Form::get_errors(*r.form);
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    // These are the cuts inside the upload, and the incomplete file must be gone from the disk as
    // well as from the form.
    if (c.expected.size() == 1) {
      EXPECT_TRUE(uploads_dir().empty()) << c.what;
    }
    for (auto& name : uploads_dir()) fs::remove(home_ + "/tmp/" + name);
  }
}

TEST_F(FormTest, SizeLimitRefusesTheUploadAndRemovesItsFile) {
  // The setting counts MiB, so "1" means 1,048,576 bytes. The first file is one byte over and is
  // refused, and the second is exactly at the limit and is kept.
  Quorix::QUCONF()["file_upload_max_bytes"] = "1";
  Multipart mp;
  mp.file("big", "big.bin", std::string(1048577, 'b')).file("ok", "ok.bin", std::string(1048576, 'o'));
  mp.field("after", "x");
  auto r = parse({.body = mp.body()});
  // The two entries for ok.bin and the field "after", which shows that parsing went on behind the
  // refused file.
  EXPECT_EQ(fields_of(*r.form).size(), 3u);
  EXPECT_FALSE(r.form->EXISTS("file-big.bin"));
  EXPECT_FALSE(r.form->EXISTS("file-big.bin-key"));
  auto ups = Form::get_uploaded_files_ar(*r.form);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(fs::file_size(ups[0].tempfile), 1048576u);
  EXPECT_EQ(uploads_dir().size(), 1u);
  EXPECT_EQ(Form::get_errors(*r.form),
            std::vector<std::string>{"The file “big.bin” is larger than the largest upload this accepts."});
  EXPECT_NE(quorix_test::log_text().find("user root: Refused the upload of \"big.bin\": it is larger than the limit."),
            std::string::npos);
}

TEST_F(FormTest, DemoAccountsAndSwitchedOffUploadsSkipFilesSilently) {
  Multipart mp;
  mp.field("a", "1").file("up", "f.txt", "data").field("b", "2");
  // Round 0 is a demo account with uploads switched on, and round 1 an ordinary account with
  // uploads switched off. Either condition alone has to be enough to skip the file.
  for (int which = 0; which < 2; ++which) {
    if (which == 0) Quorix::QUDATA()["DEMO"] = "1";
    Form::file_uploads_allowed = which == 0;
    auto r = parse({.body = mp.body()});
    EXPECT_EQ(fields_of(*r.form), (Fields{{"a", "1"}, {"b", "2"}})) << which;
    EXPECT_TRUE(Form::get_errors(*r.form).empty());
    EXPECT_TRUE(uploads_dir().empty());
    Quorix::QUDATA().erase("DEMO");
  }
  Form::file_uploads_allowed = true;
  Quorix::QUDATA()["DEMO"] = 0;
  parse({.body = "a=1"});
  EXPECT_EQ(Quorix::QUDATA()["DEMO"], "");  // a false marker becomes the empty text
}

TEST_F(FormTest, UploadLimitsFromTheConfiguration) {
  // Settings are in MiB and the limits in bytes. Unset or empty gives the defaults, and
  // "unlimited" means that nothing need stay free. Fractions are cut, so "1.9" gives 1,048,576,
  // and text after the digits is ignored, so "3abc" gives 3 MiB. For the space to leave, "10240"
  // is taken as it is, but "20480" falls back to the default of 5,242,880.
  struct Case {
    std::optional<std::string> leave, max;
    double must_leave, max_upload;
  } cases[] = {
      {std::nullopt, std::nullopt, 5242880, 99999999999999.0},
      {"", "", 5242880, 99999999999999.0},
      {"unlimited", "unlimited", 0, 999999999999999.0 * 1048576},
      {"20480", "2", 5242880, 2097152},
      {"10240", "1.9", 10737418240.0, 1048576},
      {"3abc", "abc", 3145728, 0},
      {"0", "0", 0, 0},
  };
  for (const auto& c : cases) {
    Quorix::QUCONF() = Quorix::Value::object();
    // An empty configuration would make the parser read the file on disk. A key that means nothing
    // to the limits prevents that.
    Quorix::QUCONF()["unrelated"] = "1";
    if (c.leave) Quorix::QUCONF()["file_upload_must_leave_bytes"] = *c.leave;
    if (c.max) Quorix::QUCONF()["file_upload_max_bytes"] = *c.max;
    auto limits = Form::_get_max_upload();
    EXPECT_EQ(limits.must_leave, c.must_leave) << c.leave.value_or("-");
    EXPECT_EQ(limits.max_upload, c.max_upload) << c.max.value_or("-");
  }
}

// The file is read once per process: the check runs in a fresh one (this test alone), so that
// it holds whichever tests ran before it.
TEST_F(FormTest, TheConfigurationFileIsReadWhenNothingIsSet) {
  quorix_test::spew("/var/quorix/quorix.conf", "# limits\nfile_upload_max_bytes=7\nserver_locale=de\nbad line\n");
  if (!in_fresh_process()) return;
  // Being empty is what triggers the reading of the file. The comment and the line without "=" in
  // it must not stop the other settings from being read.
  Quorix::QUCONF() = Quorix::Value::object();
  EXPECT_EQ(Form::_get_max_upload().max_upload, 7.0 * 1048576);
  EXPECT_EQ(Quorix::CONF()["server_locale"], "de");
}

TEST_F(FormTest, WholeNumberPartOfATextNumber) {
  // The fraction is cut toward zero, so -3.5 gives -3. An exponent counts ("1e3" is 1000), but
  // hexadecimal and "inf" do not, and text without a leading number gives 0.
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"12", 12}, {"12.9", 12}, {"-3.5", -3}, {" 7x", 7}, {"1e3", 1000}, {".5", 0},
               {"abc", 0}, {"", 0},      {"0x10", 0},  {"+4", 4},  {"inf", 0},    {"9.", 9}};
  for (const auto& c : cases) EXPECT_EQ(Form::_whole_number_part(c.text), c.value) << c.text;
}

TEST_F(FormTest, ReadSettingsFollowTheClientsSpeed) {
  // The rows sit on both sides of each step. The two largest sizes need a speed above 2097120 and
  // 1048560, while 524280 and 262140 are already used at those very speeds. The timeout changes at
  // its own point: a speed of 131070 gets the size 131070 with 360 seconds, and one more gets 720.
  struct Case {
    double speed;
    std::size_t size;
    unsigned timeout;
  } cases[] = {
      {3000000, 2097120, 720}, {2097121, 2097120, 720}, {2097120, 1048560, 720}, {1048561, 1048560, 720},
      {1048560, 524280, 720},  {524280, 524280, 720},   {524279, 262140, 720},   {262140, 262140, 720},
      {131071, 131070, 720},   {131070, 131070, 360},   {131069, 65535, 360},    {0, 65535, 360},
  };
  for (const auto& c : cases) {
    auto s = Form::_read_settings_for_speed(c.speed);
    EXPECT_EQ(s.read_buffer_size, c.size) << c.speed;
    EXPECT_EQ(s.read_timeout, c.timeout) << c.speed;
  }
}

TEST_F(FormTest, TheSpaceLeftFollowsTheQuota) {
  EXPECT_EQ(Form::_calc_space_left(), 2199023255552.0);  // root has no quota
  fs::create_directories("/var/quorix/quota");
  ::chmod(dir_.c_str(), 0777);
  // The second number of the file is the space left in MiB, so "100 2.5" gives 2,621,440 bytes,
  // and a negative figure stays negative. A first number of 0, or text where the space should be,
  // counts as no quota. Figures above 2^41 bytes are held to that value.
  struct Case {
    const char* file;  // nullptr: no quota file
    double space;
  } cases[] = {
      {nullptr, 2199023255552.0},          {"100 40\n", 40.0 * 1048576},
      {"100 2.5", 2.5 * 1048576},          {"100 -1", -1048576.0},
      {"0 40", 2199023255552.0},           {"100 lots", 2199023255552.0},
      {"100 9999999999", 2199023255552.0},
  };
  for (const auto& c : cases) {
    // Removed first, so that a case without a file does not read the one from the case before.
    fs::remove("/var/quorix/quota/nobody");
    if (c.file) quorix_test::spew("/var/quorix/quota/nobody", c.file);
    double want = c.space;
    // Runs as an ordinary user, because root gets the full figure whatever the file says. The
    // comparison is made in the child and comes back as its exit status.
    EXPECT_EQ(quorix_test::as_nobody([&] { return Form::_calc_space_left() == want ? 0 : 1; }), 0)
        << (c.file ? c.file : "none");
  }
}

// A non-root account: uploads go against the quota, and a progress field makes a progress file.
class FormAsAccount : public FormTest {
 protected:
  void SetUp() override {
    // The base makes the home directory as root. It is then handed to uid 65534, or the child
    // could not create its directories for uploads and progress.
    FormTest::SetUp();
    ::chown(home_.c_str(), 65534, 65534);
    ::chmod(dir_.c_str(), 0777);
    fs::create_directories("/var/quorix/quota");
  }
  // Parses in a child running as uid 65534; the form map comes back as JSON.
  nlohmann::json parse_as_account(const std::string& body, std::optional<std::size_t> length = std::nullopt) {
    // The child's memory is lost when it ends, so its result comes back through this file.
    std::string out = at("result.json");
    quorix_test::spew(at("request-body"), body);
    ::chmod(at("request-body").c_str(), 0644);
    int rc = quorix_test::as_nobody([&] {
      int fd = ::open(at("request-body").c_str(), O_RDONLY);
      ::setenv("CONTENT_LENGTH", std::to_string(length.value_or(body.size())).c_str(), 1);
      auto r = Form::parseform({.fh = fd});
      nlohmann::json j = nlohmann::json::object();
      // The pairs become two-element arrays, so a reader finds the key at [0] and the value at
      // [1].
      j["fields"] = fields_of(*r.form);
      j["errors"] = Form::get_errors(*r.form);
      quorix_test::spew(out, j.dump());
      return 0;
    });
    EXPECT_EQ(rc, 0);
    return nlohmann::json::parse(quorix_test::slurp(out));
  }
};

TEST_F(FormAsAccount, QuotaRefusalsAndTheMustLeaveSetting) {
  // Of 6,291,456 free bytes the small file leaves 5,767,168, above the 5,242,880 that must stay.
  // The large one would leave 4,718,591 and is refused. The message names 5,767,168 as free, so
  // the upload stored just before is counted against the quota.
  quorix_test::spew("/var/quorix/quota/nobody", "100 6\n");  // 6 MiB left
  Multipart mp;
  mp.file("a", "small.bin", std::string(512 * 1024, 's')).file("b", "large.bin", std::string(1048576 + 1, 'l'));
  mp.field("after", "x");
  // The default keeps 5 MiB free: the first fits, the second would leave less.
  auto j = parse_as_account(mp.body());
  ASSERT_EQ(j["errors"].size(), 1u) << j.dump();
  EXPECT_EQ(j["errors"][0],
            "The system could not save the file “large.bin”: only 5,767,168 bytes of your disk quota are free and "
            "an upload must keep 5,242,880 free.");
  std::vector<std::string> keys;
  for (auto& f : j["fields"]) keys.push_back(f[0]);
  EXPECT_EQ(keys, (std::vector<std::string>{"file-small.bin-key", "file-small.bin", "after"}));
  EXPECT_EQ(uploads_dir().size(), 1u);

  fs::remove_all(home_ + "/tmp");
  // With nothing to keep free both files fit into the 6 MiB.
  Quorix::QUCONF()["file_upload_must_leave_bytes"] = "unlimited";
  j = parse_as_account(mp.body());
  EXPECT_TRUE(j["errors"].empty()) << j.dump();
  EXPECT_EQ(uploads_dir().size(), 2u);
}

TEST_F(FormAsAccount, TheProgressFileRecordsTheNextUpload) {
  Multipart mp;
  mp.field("upload_progress_id", "a/b").file("f", "first<.bin", std::string(300000, 'p'));
  mp.file("g", "second.bin", "later");
  std::string body = mp.body();
  auto j = parse_as_account(body);
  EXPECT_TRUE(j["errors"].empty());
  // The slash is taken out of the id, so it cannot lead to another directory: "a/b" becomes "ab"
  // in the file name.
  std::string progress = quorix_test::slurp(home_ + "/.upload/upprogress_ab.xml");
  EXPECT_EQ(quorix_test::mode_of(home_ + "/.upload"), 0700u);
  // The size is that of the whole body and not of the file, so it can be written before the upload
  // has been read.
  EXPECT_TRUE(progress.starts_with("<upprogress size=\"" + std::to_string(body.size()) +
                                   "\">\n  <file name=\"first&lt;.bin\" tmppath=\""))
      << progress;
  EXPECT_NE(progress.find("<upload-done bytes=\"300000\""), std::string::npos) << progress;
  EXPECT_TRUE(progress.ends_with("</upprogress>\n")) << progress;
  EXPECT_EQ(progress.find("second.bin"), std::string::npos);  // only the next file is tracked

  mp = Multipart();
  mp.field("upload_progress_id", "bad\nname").file("f", "x.bin", "x");
  parse_as_account(mp.body());
  // The id with a line break made no file, so the one from the first parse is still alone in the
  // directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/.upload"), fs::directory_iterator()), 1);
}

// What an XML parser says of the file: empty when it is well-formed.
std::string xml_problem(const std::string& path) {
  // Standard error is joined to the output, so the parser's complaint becomes the text returned.
  std::string cmd = "python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' '" + path + "' 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "python3 did not start";
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  // A failure without output still returns its status, so an empty answer always means that the
  // command succeeded.
  return status == 0 ? "" : out.empty() ? "status " + std::to_string(status) : out;
}

// A page reads the progress file with an XML parser, during the upload and after it, whether the
// upload was stored or refused.
TEST_F(FormAsAccount, TheProgressFileIsWellFormedHoweverTheUploadEnds) {
  Multipart mp;
  mp.field("upload_progress_id", "x").file("f", "big&<.bin", std::string(1048577, 'b')).field("after", "1");
  std::string body = mp.body();
  // Cuts the body 1000 bytes into the upload.
  std::size_t cut = body.find(std::string(1000, 'b')) + 1000;
  // For the quota row, 6 MiB less the 1,048,577 bytes of the file leaves 5,242,879, one byte short
  // of what must stay free.
  struct Case {
    const char* what;
    const char* quota;     // the quota file, or none
    const char* max_mib;   // file_upload_max_bytes, or none
    std::size_t sent;      // bytes of the body sent
    std::size_t declared;  // CONTENT_LENGTH
    const char* record;    // a record the file must hold
  } cases[] = {
      {"stored", nullptr, nullptr, body.size(), body.size(), "<upload-done bytes=\"1048577\""},
      {"refused for its size", nullptr, "1", body.size(), body.size(), "reason=\"size\""},
      {"refused for the quota", "100 6\n", nullptr, body.size(), body.size(), "reason=\"quota\""},
      {"cut short, declared longer", nullptr, nullptr, cut, body.size(), "reason=\"eof\""},
      {"cut short, declared as cut", nullptr, nullptr, cut, cut, "reason=\"eof\""},
  };
  for (const auto& c : cases) {
    // Starts each case without a progress file, so the records found are those of this upload.
    fs::remove_all(home_ + "/.upload");
    fs::remove("/var/quorix/quota/nobody");
    if (c.quota) quorix_test::spew("/var/quorix/quota/nobody", c.quota);
    Quorix::QUCONF() = Quorix::Value::object();
    // Keeps the configuration from being empty, so the parser does not go to the file on disk.
    Quorix::QUCONF()["unrelated"] = "1";
    if (c.max_mib) Quorix::QUCONF()["file_upload_max_bytes"] = c.max_mib;
    parse_as_account(body.substr(0, c.sent), c.declared);
    const std::string path = home_ + "/.upload/upprogress_x.xml";
    const std::string progress = quorix_test::slurp(path);
    EXPECT_EQ(xml_problem(path), "") << c.what << "\n" << progress;
    EXPECT_NE(progress.find(c.record), std::string::npos) << c.what << "\n" << progress;
    // The file element has to be closed even when the body stops in the middle of the upload.
    EXPECT_NE(progress.find("</file>"), std::string::npos) << c.what << "\n" << progress;
  }
}

// The reading page parses the records: a quota refusal is one well-formed element, the
// client's upload name in it escaped like everywhere else in the file.
TEST_F(FormAsAccount, TheProgressFileRecordsAQuotaRefusal) {
  quorix_test::spew("/var/quorix/quota/nobody", "100 6\n");  // 6 MiB left, 5 MiB must stay free
  Multipart mp;
  mp.field("upload_progress_id", "q").file("f", "a<b&c>.bin", std::string(1048576 + 1, 'l'));
  auto j = parse_as_account(mp.body());
  ASSERT_EQ(j["errors"].size(), 1u) << j.dump();
  const std::string progress = quorix_test::slurp(home_ + "/.upload/upprogress_q.xml");
  // The space given here is the figure before the upload, 6 MiB in bytes, without the refused file
  // taken off.
  const std::string record =
      "<refused reason=\"quota\">Too little free quota is left: the file a&lt;b&amp;c&gt;.bin was "
      "not saved: each upload must leave at least 5242880 bytes of free quota; space left: "
      "6291456</refused>\n";
  EXPECT_NE(progress.find(record), std::string::npos) << progress;
  EXPECT_EQ(progress.find("a<b"), std::string::npos) << progress;
}

TEST_F(FormTest, RootWritesNoProgressFile) {
  Multipart mp;
  mp.field("upload_progress_id", "p").file("f", "x.bin", "x");
  auto r = parse({.body = mp.body()});
  ASSERT_TRUE(r.form->stored("upload_progress_id"));
  // The id is still an ordinary field of the form. Just the file is not made.
  EXPECT_EQ(*r.form->stored("upload_progress_id"), "p");
  EXPECT_FALSE(fs::exists(home_ + "/.upload"));
}

// The body's reads stay within a deadline that the caller's alarm had set, and that alarm is
// armed again afterwards with what is left of it.
TEST_F(FormTest, AnEarlierAlarmKeepsItsDeadline) {
  // Without an earlier alarm a read gets the usual 360 seconds. An alarm of 100 comes sooner and
  // rules the read, while one of 1000 gives way to 360 during the read and then returns with about
  // 1000 left. The ranges allow five seconds for a slow machine.
  struct Case {
    unsigned earlier;
    long during_min, during_max, after_min, after_max;
  } cases[] = {{100, 95, 100, 95, 100}, {0, 355, 360, 0, 0}, {1000, 355, 360, 995, 1000}};
  for (const auto& c : cases) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::alarm(c.earlier);
    long during = -1;
    // The real-time timer belongs to the process, so this thread can read the alarm set by the
    // parser. Holding back the last four of the seven bytes keeps the parser waiting while it does
    // so.
    std::thread writer([&] {
      (void)!::write(p[1], "a=1", 3);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the parser waits in a read
      itimerval left{};
      ::getitimer(ITIMER_REAL, &left);
      during = left.it_value.tv_sec;
      (void)!::write(p[1], "&b=2", 4);
      ::close(p[1]);
    });
    ::setenv("CONTENT_LENGTH", "7", 1);
    auto r = Form::parseform({.fh = p[0]});
    // Joined before "during" is read, since the thread writes that variable.
    writer.join();
    ::close(p[0]);
    // Returns the seconds left and switches the alarm off in one call, so it cannot go off in the
    // next case.
    long after = ::alarm(0);
    EXPECT_EQ(fields_of(*r.form), (Fields{{"a", "1"}, {"b", "2"}}));
    EXPECT_GE(during, c.during_min) << c.earlier;
    EXPECT_LE(during, c.during_max) << c.earlier;
    EXPECT_GE(after, c.after_min) << c.earlier;
    EXPECT_LE(after, c.after_max) << c.earlier;
  }
}

// The locale handle is made once per process: in a fresh one.
TEST_F(FormTest, ErrorsAreInTheReadersLanguage) {
  if (!in_fresh_process()) return;
  ::setenv("HTTP_COOKIE", "session_locale=de", 1);
  auto r = parse({.body = "a=1", .content_length = "-1"});
  ASSERT_EQ(Form::get_errors(*r.form).size(), 1u);
  EXPECT_EQ(Form::get_errors(*r.form)[0],
            "Das System hat den Inhalt der Anfrage nicht gelesen, weil ihre angegebene Länge keine ganze Zahl von "
            "höchstens 2199023255552 Bytes ist.");
  ::unsetenv("HTTP_COOKIE");
}

TEST_F(FormTest, AddedErrorsAndCleanfield) {
  // The value under the error key is not a list, so the first added error has to replace it with
  // one.
  Quorix::IxHash form{{"_ERRORS_", "not a list"}};
  EXPECT_EQ(Form::_add_form_error(form, "one"), "one");
  Form::_add_form_error(form, "two");
  EXPECT_EQ(Form::get_errors(form), (std::vector<std::string>{"one", "two"}));
  // An error is appended where the others are, without copying them (a copy would move the
  // first text to a new place).
  Form::_add_form_error(form, std::string(100, 'e'));
  // A text of 100 characters is too long to be stored inside the string object. Its characters sit
  // in their own memory, which stays in place when the list grows by moving its elements.
  const char* first = form.stored("_ERRORS_")->at(2).get_ref<const std::string&>().data();
  for (int i = 0; i < 10; ++i) Form::_add_form_error(form, "more");
  EXPECT_EQ(form.stored("_ERRORS_")->at(2).get_ref<const std::string&>().data(), first);
  // Two errors, the long one and ten more.
  EXPECT_EQ(Form::get_errors(form).size(), 13u);
  EXPECT_TRUE(Form::get_errors().empty());  // nothing parsed yet
  EXPECT_EQ(Form::cleanfield("<a href='x'>&"), "&lt;a href=&#39;x&#39;&gt;&amp;");
  EXPECT_EQ(Form::getranddata(12).size(), 12u);
  EXPECT_NO_THROW(Form::_load_module_light("Quorix::Quota"));
  // Badly formed module names are refused, and the last check shows that a well-formed but unknown
  // name throws as well.
  for (const char* bad : {"1x", "a::", "a::::b", "a-b", "", "a'b"})
    EXPECT_THROW(Form::_load_module_light(bad), std::runtime_error) << bad;
  EXPECT_THROW(Form::_load_module_light("Quorix::NoSuchModule"), std::runtime_error);
}

TEST_F(FormTest, HomeDirectoryAndUserName) {
  // The directory that was set wins. Without it the argument counts, and without either the answer
  // is root's own home.
  EXPECT_EQ(Form::_gethomedir(), home_);
  Quorix::homedir().reset();
  EXPECT_EQ(Form::_gethomedir("/given"), "/given");
  EXPECT_EQ(Form::_gethomedir(), "/root");
  EXPECT_EQ(Form::_get_username(), "root");
  Quorix::user() = "bob";
  EXPECT_EQ(Form::_get_username(), "bob");
  Form::_log_info_with_user("hello");
  EXPECT_NE(quorix_test::log_text().find("user bob: hello"), std::string::npos);
}

TEST_F(FormTest, TheParameterObjectReadsTheRequestOnce) {
  auto first = Form::parseform();  // nothing to read: no CONTENT_LENGTH
  ::setenv("QUERY_STRING", "page=1&page=2&x=a", 1);
  // Forgetting the last object makes the next new_ build one from the request, even though a parse
  // has already run.
  Quorix::Form::Param::_last().reset();
  auto p = Quorix::Form::Param::new_();
  EXPECT_EQ(*p->param_list("page"), (std::vector<Quorix::Value>{"1", "2"}));
  ::setenv("QUERY_STRING", "page=9", 1);
  // The query string has changed, but the object from before is returned and still holds page=1.
  EXPECT_EQ(Quorix::Form::Param::new_().get(), p.get());
  EXPECT_EQ(*Quorix::Form::Param::new_()->param("page"), "1");
}

}  // namespace
