// The form parser against an independent one: npm busboy (tests/e2e/busboy-parse.mjs) parses the
// same generated multipart bodies (random boundaries, empty fields and files, binary data, bodies
// cut short, text after the close delimiter, a query string whose names the body uses too), and
// the fields, the files' names and their bytes must agree. Where this parser renames on purpose,
// the comparison applies the same rule: repeated names are numbered, one CR LF at the end of a
// value goes, a part that the body's end cut off is not kept, the query's fields come last.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Quorix/Form.hpp"
#include "Quorix/PwCache.hpp"
#include "harness.hpp"
#include "sha256.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct Generated {
  std::string body;
  std::string type;
  std::size_t declared;  // CONTENT_LENGTH
  bool cut;
  std::vector<std::pair<std::string, std::string>> query = {};  // QUERY_STRING's fields
};

class Generator {
 public:
  explicit Generator(unsigned seed, bool extras = false) : rng_(seed), extras_(extras) {}

  Generated next() {
    std::string boundary = word("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,-./:=?", 1, 70);
    std::string delimiter = "--" + boundary;
    std::string body;
    // A body that starts with its close delimiter takes that line for its boundary here (a
    // boundary may end in "--"), so the bodies with an epilogue have a part.
    for (int parts = pick(extras_ ? 1 : 0, 6); parts > 0; --parts) {
      std::string name = word("abcdefghij", 1, 4);
      body += delimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
      int kind = pick(0, 5);
      if (kind <= 1) {  // a file, sometimes empty
        std::string filename = word("abcdef", 1, 5) + (pick(0, 1) ? "." + word("xyz", 1, 3) : "");
        body += "; filename=\"" + filename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        body += content(delimiter, pick(0, 2) ? pick(0, 30000) : 0);
      } else if (kind == 2) {  // a file input left empty
        body += "; filename=\"\"\r\nContent-Type: application/octet-stream\r\n\r\n";
      } else {  // a value, sometimes empty, sometimes ending in CR LF
        body += "\r\n\r\n" + content(delimiter, pick(0, 1) ? pick(0, 3000) : 0) + (pick(0, 3) ? "" : "\r\n");
      }
      body += "\r\n";
    }
    body += delimiter + "--\r\n";
    Generated g{body, "multipart/form-data; boundary=\"" + boundary + "\"", body.size(), false};
    if (extras_) {
      // An epilogue, sometimes with parts in it that a reader by the standard never sees.
      if (pick(0, 1))
        g.body += "\r\n" + delimiter + "\r\nContent-Disposition: form-data; name=\"injected\"\r\n\r\nx\r\n";
      g.body += word("abc \r\n-", 0, 40) + (pick(0, 1) ? delimiter + "--\r\n" : "");
      g.declared = g.body.size();
      for (int n = pick(0, 4); n > 0; --n) g.query.emplace_back(word("abcdefghij", 1, 2), word("xyz019", 0, 6));
    }
    body = g.body;
    if (pick(0, 3) == 0) {  // cut short, sometimes with the declared length still the whole
      std::size_t keep = delimiter.size() + 2 + static_cast<std::size_t>(pick(0, static_cast<int>(body.size())));
      if (keep < body.size()) {
        g.body.resize(keep);
        g.cut = true;
        if (pick(0, 1)) g.declared = keep;
      }
    }
    return g;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string word(std::string_view alphabet, int lo, int hi) {
    std::string w;
    for (int n = pick(lo, hi); n > 0; --n) w += alphabet[static_cast<std::size_t>(pick(0, int(alphabet.size()) - 1))];
    return w;
  }
  // Random bytes rich in CR, LF and dashes that never hold the delimiter itself.
  std::string content(const std::string& delimiter, int size) {
    for (;;) {
      std::string s;
      while (static_cast<int>(s.size()) < size) {
        int r = pick(0, 9);
        if (r == 0) s += "\r\n";
        else if (r == 1) s += "--" + delimiter.substr(2, static_cast<std::size_t>(pick(0, int(delimiter.size()) - 3)));
        else s += static_cast<char>(pick(0, 255));
      }
      s.resize(static_cast<std::size_t>(size));
      if (s.find(delimiter) == std::string::npos) return s;
    }
  }
  std::mt19937 rng_;
  bool extras_;
};

// What this parser made of one body: value fields (numbered names back to the sent ones) and
// uploads (upload name, field, digest).
json ours(const std::string& path, const Generated& g) {
  ::setenv("CONTENT_LENGTH", std::to_string(g.declared).c_str(), 1);
  std::string query;
  for (const auto& [k, v] : g.query) query += (query.empty() ? "" : "&") + k + "=" + v;
  if (query.empty()) ::unsetenv("QUERY_STRING");
  else ::setenv("QUERY_STRING", query.c_str(), 1);
  int fd = ::open(path.c_str(), O_RDONLY);
  auto r = Quorix::Form::parseform({.fh = fd});
  ::close(fd);
  json out = {{"fields", json::array()}, {"files", json::array()}, {"errors", Quorix::Form::get_errors(*r.form)}};
  static const std::regex numbered("-[0-9]+$");
  for (const auto& key : r.form->keys())
    if (!key.starts_with("file-") && key != Quorix::Form::ERRORS_KEY)
      out["fields"].push_back({std::regex_replace(key, numbered, ""), Quorix::text(*r.form->stored(key))});
  for (const auto& up : Quorix::Form::get_uploaded_files_ar(*r.form)) {
    out["files"].push_back({up.formname, up.filename, quorix_e2e::sha256_hex(quorix_e2e::slurp(up.tempfile))});
    fs::remove(up.tempfile);
  }
  return out;
}

std::string base64_decode(const std::string& in) {
  std::string out(in.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  for (std::size_t i = in.size(); i > 0 && in[i - 1] == '='; --i) out.pop_back();
  return out;
}

// What busboy found, with this parser's rules applied: a part is a file only with a file name,
// one CR LF at the end of a value goes, repeated upload names are numbered, a part that did not
// arrive whole is not kept.
json expected_from(const json& bb, const Generated& g) {
  json out = {{"fields", json::array()}, {"files", json::array()}};
  Quorix::IxHash names;
  for (const auto& p : bb["parts"]) {
    bool field = p["kind"] == "field" || p["filename"].is_null();
    if (p["kind"] == "file" && !p["complete"].get<bool>()) continue;
    if (field) {
      std::string v = base64_decode(p["base64"]);
      if (v.ends_with("\r\n")) v.resize(v.size() - 2);
      out["fields"].push_back({p["name"], v});
      continue;
    }
    std::string name = Quorix::Form::_get_available_name_for_file(p["filename"].get<std::string>(), names);
    names.STORE("file-" + name, "");
    out["files"].push_back({p["name"], name, p["sha256"]});
  }
  for (const auto& [k, v] : g.query) out["fields"].push_back({k, v});
  return out;
}

TEST(FormBusboy, GeneratedBodiesParseAlikeInBothParsers) {
  fs::path dir = "/var/quorix/busboy-bodies";
  fs::create_directories(dir);
  fs::create_directories("/var/quorix/busboy-home");
  Quorix::homedir() = "/var/quorix/busboy-home";
  Generator gen(20261230), extras(20270102, true);
  std::vector<Generated> bodies;
  json manifest = json::array();
  for (int i = 0; i < 210; ++i) {
    bodies.push_back(i < 150 ? gen.next() : extras.next());
    std::string path = (dir / ("body-" + std::to_string(i))).string();
    quorix_e2e::spit(path, bodies.back().body, 0644);
    manifest.push_back({{"file", path}, {"type", bodies.back().type}});
  }
  quorix_e2e::spit(dir / "manifest.json", manifest.dump(), 0644);
  auto r = quorix_e2e::run(
      {"node", std::string(QUORIX_SOURCE_DIR) + "/tests/e2e/busboy-parse.mjs", (dir / "manifest.json").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  json theirs = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(theirs.is_array()) << r.out.substr(0, 500);
  ASSERT_EQ(theirs.size(), bodies.size());
  int cut = 0, files = 0;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    json got = ours(manifest[i]["file"], bodies[i]);
    // A body whose first read holds no CR LF line (a bare closing delimiter, or one cut inside
    // its first delimiter) is URL-encoded to this parser, whatever its type says; busboy goes
    // by the type.
    if (bodies[i].body.substr(0, Quorix::Form::read_buffer_size).find("\r\n") == std::string::npos) {
      EXPECT_EQ(got["files"], json::array()) << "body " << i;
      continue;
    }
    json want = expected_from(theirs[i], bodies[i]);
    EXPECT_EQ(got["fields"], want["fields"]) << "body " << i;
    EXPECT_EQ(got["files"], want["files"]) << "body " << i;
    if (theirs[i]["error"].is_null()) {
      EXPECT_EQ(got["errors"], json::array()) << "body " << i;
    }
    if (!bodies[i].cut) {
      EXPECT_TRUE(theirs[i]["error"].is_null()) << "body " << i << ": " << theirs[i]["error"];
    }
    cut += bodies[i].cut;
    files += static_cast<int>(want["files"].size());
  }
  // The table covers what it is meant to.
  EXPECT_GT(cut, 20);
  EXPECT_GT(files, 100);
}

}  // namespace
