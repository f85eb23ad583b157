// The form parser behind a real web server, with real clients: curl -F and headless Chromium send
// forms through lighttpd to form_probe (tests/e2e/form_probe.cpp), which answers with what
// Quorix::Form::parseform made of them.
#include <random>

#include "harness.hpp"
#include "sha256.hpp"

namespace {

using namespace quorix_e2e;

constexpr const char* DOCROOT = "/usr/local/quorix/brelmont/docroot";
constexpr const char* BASE = "http://127.0.0.1:2443";

// Binary content that a careless parser would cut: CR LF, dashes and boundary-like lines.
std::string tricky_content(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  const std::string traps[] = {"\r\n",     "\r\n--",
                               "--",       "\r\n------WebKitFormBoundary",
                               "\r\n\r\n", "------------------------",
                               "\n--x\r",  std::string("\0", 1)};
  while (s.size() < size) {
    if (rng() % 8 == 0) s += traps[rng() % std::size(traps)];
    else s += static_cast<char>(rng() & 0xff);
  }
  s.resize(size);
  return s;
}

class FormE2E : public Harness {
 protected:
  // Bodies reach the CGI program while they arrive, as an upload's progress needs.
  std::string lighttpd_extra_config() const override {
    return "server.stream-request-body = 2\nmimetype.assign = ( \".html\" => \"text/html; charset=utf-8\" )\n";
  }

  void SetUp() override {
    Harness::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(std::string(DOCROOT) + "/cgi/formtest");
    for (const char* name : {"form.cgi", "form-account.cgi"}) {
      fs::path to = std::string(DOCROOT) + "/cgi/formtest/" + name;
      fs::copy_file(std::string(QUORIX_BINARY_DIR) + "/form_probe", to, fs::copy_options::overwrite_existing);
      fs::permissions(to, fs::perms(0755));
    }
    fs::create_directories("/var/quorix/form-home/root");
    fs::create_directories("/var/quorix/form-home/nobody");
    ASSERT_EQ(::chown("/var/quorix/form-home/nobody", 65534, 65534), 0);
  }

  // curl's multipart POST with the given -F arguments.
  json curl_form(const std::string& program, const std::vector<std::string>& forms, const std::string& query = "") {
    std::vector<std::string> argv = {"curl", "-s", "--max-time", "60", "-u", "root:" + password("root")};
    for (const auto& f : forms) argv.insert(argv.end(), {"-F", f});
    argv.push_back(std::string(BASE) + "/cgi/formtest/" + program + (query.empty() ? "" : "?" + query));
    auto r = run(argv);
    EXPECT_EQ(r.status, 0);
    json answer = json::parse(r.out, nullptr, false);
    if (!answer.is_object()) ADD_FAILURE() << "not the probe's answer: " << r.out << slurp(work / "lighttpd.err");
    return answer;
  }

  std::string file(const std::string& name, const std::string& content) {
    fs::path p = work / "files" / name;
    spit(p, content, 0644);
    return p.string();
  }

  static std::vector<std::string> keys(const json& answer) {
    std::vector<std::string> out;
    for (const auto& f : answer["fields"]) out.push_back(f[0]);
    return out;
  }
  static std::string field(const json& answer, const std::string& key) {
    for (const auto& f : answer["fields"])
      if (f[0] == key) return f[1];
    return "<absent>";
  }
};

TEST_F(FormE2E, CurlFieldsRepeatsAndTwoFilesOfOneName) {
  std::string one = tricky_content(300000, 1), two = tricky_content(70001, 2);
  fs::create_directories(work / "files" / "b");
  std::string p1 = file("same.bin", one), p2 = file("b/same.bin", two);
  auto a =
      curl_form("form.cgi",
                {"t=first", "t=second", "t=third", "file-forged=x", "note=line\r\n", "up=@" + p1,
                 "up=@" + p2 + ";type=application/x-thing", "empty=@" + file("empty", "") + ";filename=nothing.txt"},
                "q=1&t=query");
  ASSERT_TRUE(a.is_object()) << a;
  EXPECT_EQ(a["errors"], json::array());
  EXPECT_EQ(keys(a), (std::vector<std::string>{"t", "t-0", "t-1", "note", "file-same.bin-key", "file-same.bin",
                                               "file-same-2.bin-key", "file-same-2.bin", "file-nothing.txt-key",
                                               "file-nothing.txt", "q", "t-2"}))
      << a;
  EXPECT_EQ(field(a, "t-1"), "third");
  EXPECT_EQ(field(a, "note"), "line");  // one CR LF at the end is the line's, not the value's
  EXPECT_EQ(field(a, "t-2"), "query");
  ASSERT_EQ(a["uploads"].size(), 3u);
  json want =
      json::array({{{"filename", "same.bin"}, {"formname", "up"}, {"size", one.size()}, {"sha256", sha256_hex(one)}},
                   {{"filename", "same-2.bin"}, {"formname", "up"}, {"size", two.size()}, {"sha256", sha256_hex(two)}},
                   {{"filename", "nothing.txt"}, {"formname", "empty"}, {"size", 0}, {"sha256", sha256_hex("")}}});
  for (std::size_t i = 0; i < 3; ++i) {
    for (auto& [k, v] : want[i].items()) EXPECT_EQ(a["uploads"][i][k], v) << k;
    EXPECT_EQ(a["uploads"][i]["in_home"], true);
  }
}

TEST_F(FormE2E, CurlUrlEncodedBodyAfterTheQueryString) {
  auto r = run({"curl", "-s", "-u", "root:" + password("root"), "--data-urlencode", "msg=a&b=c d", "--data", "n=1&n=2",
                std::string(BASE) + "/cgi/formtest/form.cgi?n=0"});
  auto a = json::parse(r.out);
  EXPECT_EQ(a["fields"], json::parse(R"([["n","0"],["msg","a&b=c d"],["n-0","1"],["n-1","2"]])")) << a;
}

TEST_F(FormE2E, CurlUploadsRefusedBySizeAndQuota) {
  std::string big = file("big.bin", std::string(2 * 1048576, 'b'));
  std::string small = file("small.bin", "small");
  spit("/var/quorix/quorix.conf", "file_upload_max_bytes=1\n", 0644);
  auto a = curl_form("form.cgi", {"before=1", "up=@" + big, "up=@" + small, "after=2"});
  EXPECT_EQ(keys(a), (std::vector<std::string>{"before", "file-small.bin-key", "file-small.bin", "after"})) << a;
  EXPECT_EQ(a["errors"], json::array({"The file “big.bin” is larger than the largest upload this accepts."}));

  // An account with 5.5 MiB of quota left keeps 5 MiB free: 1 MiB does not fit, 5 bytes do.
  spit("/var/quorix/quorix.conf", "", 0644);
  spit("/var/quorix/quota/nobody", "100 5.5\n", 0644);
  std::string mib = file("mib.bin", std::string(1048576, 'm'));
  a = curl_form("form-account.cgi", {"up=@" + mib, "up=@" + small});
  EXPECT_EQ(keys(a), (std::vector<std::string>{"file-small.bin-key", "file-small.bin"})) << a;
  ASSERT_EQ(a["errors"].size(), 1u);
  EXPECT_EQ(a["errors"][0],
            "The system could not save the file “mib.bin”: only 5,767,168 bytes of your disk quota are free and an "
            "upload must keep 5,242,880 free.");
  EXPECT_TRUE(fs::is_empty("/var/quorix/form-home/nobody/tmp"));
}

// A form page as a browser renders and submits it: repeated text fields, a progress field
// before two files that have the same name, binary content that looks like boundaries.
TEST_F(FormE2E, ChromiumSubmitsAFormWhileAnotherProcessReadsTheProgress) {
  const std::string id = "browser-run-1";
  spit(std::string(DOCROOT) + "/formtest/form.html",
       "<!doctype html><html><head><meta charset=utf-8></head><body><form method=post enctype=multipart/form-data "
       "action=/cgi/formtest/form-account.cgi>"
       "<input name=title value='Größe &amp; “Form”'><input name=title value='second'>"
       "<input type=hidden name=upload_progress_id value=" +
           id +
           ">"
           "<input type=file name=doc><input type=file name=doc2><input name=title value='third'>"
           "<textarea name=text>two\r\nlines</textarea>"
           "<button id=send type=submit>Send</button></form></body></html>",
       0644);
  std::string one = tricky_content(3 * 1048576, 3), two = tricky_content(1048576 + 7, 4);
  fs::create_directories(work / "files" / "other");
  std::string p1 = file("report.bin", one), p2 = file("other/report.bin", two);

  // The reader: a second process that copies the progress file whenever it changes.
  std::string progress = "/var/quorix/form-home/nobody/.upload/upprogress_" + id + ".xml";
  std::string seen = (work / "progress-seen").string();
  Child reader({"python3", "-c",
                "import os,sys,time\n"
                "p,out=sys.argv[1],sys.argv[2]\n"
                "last=None;snaps=[]\n"
                "end=time.time()+120\n"
                "while time.time()<end:\n"
                "  try: t=open(p).read()\n"
                "  except OSError: t=None\n"
                "  if t and t!=last: snaps.append(t); last=t\n"
                "  if t and '</upprogress>' in t: break\n"
                "  time.sleep(0.002)\n"
                "open(out+'.part','w').write('\\n=====\\n'.join(snaps))\n"
                "os.rename(out+'.part',out)\n",
                progress, seen},
               (work / "reader.log").string());

  auto r = run({"node", std::string(QUORIX_SOURCE_DIR) + "/tests/e2e/form-browser.mjs", "--url",
                std::string(BASE) + "/formtest/form.html", "--user", "root", "--password", password("root"), "--file",
                "doc=" + p1, "--file", "doc2=" + p2, "--upload-kbps", "4096"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto a = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(a.is_object()) << r.out;
  EXPECT_EQ(a["errors"], json::array());
  EXPECT_EQ(keys(a), (std::vector<std::string>{"title", "title-0", "upload_progress_id", "file-report.bin-key",
                                               "file-report.bin", "file-report-2.bin-key", "file-report-2.bin",
                                               "title-1", "text"}))
      << a;
  EXPECT_EQ(field(a, "title"), "Größe & “Form”");
  EXPECT_EQ(field(a, "text"), "two\r\nlines");
  ASSERT_EQ(a["uploads"].size(), 2u);
  EXPECT_EQ(a["uploads"][0]["sha256"], sha256_hex(one));
  EXPECT_EQ(a["uploads"][0]["formname"], "doc");
  EXPECT_EQ(a["uploads"][1]["sha256"], sha256_hex(two));
  EXPECT_EQ(a["uploads"][1]["filename"], "report-2.bin");

  for (int i = 0; i < 500 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string snaps = slurp(seen);
  std::string final_text = slurp(progress);
  EXPECT_TRUE(final_text.starts_with("<upprogress size=\"")) << final_text;
  EXPECT_NE(final_text.find("<file name=\"report.bin\""), std::string::npos) << final_text;
  EXPECT_NE(final_text.find("<upload-done bytes=\"" + std::to_string(one.size()) + "\""), std::string::npos);
  EXPECT_EQ(final_text.find("report-2.bin"), std::string::npos);  // only the file after the field
  // The reader saw the upload under way: a copy with progress records but without the end.
  bool midway = false;
  for (std::size_t at = 0; at != std::string::npos;) {
    std::size_t next = snaps.find("\n=====\n", at);
    std::string snap = snaps.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (snap.find("<received bytes=") != std::string::npos && snap.find("</upprogress>") == std::string::npos)
      midway = true;
    at = next == std::string::npos ? next : next + 7;
  }
  EXPECT_TRUE(midway) << snaps.substr(0, 2000);
}

}  // namespace
