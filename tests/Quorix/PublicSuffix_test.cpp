// The public suffix database: the list's own test file, the top-level-domain answer and the
// cache file's validity rules. The handle is process-wide, so each cache case runs in a fresh
// child process, as a new request would.
#include "Quorix/PublicSuffix.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "Quorix/JSON.hpp"
#include "Quorix/Logger.hpp"
#include "support/Child.hpp"
#include "support/ReferenceData.hpp"
#include "support/TestCA.hpp"

namespace {

using Quorix::PublicSuffix;

PublicSuffix& handle() { return PublicSuffix::get_io_socket_ssl_publicsuffix_handle(); }

std::string component() {
  return PublicSuffix::COMPONENT_SEARCH_PATH().front() + "/" + PublicSuffix::COMPONENT_RELATIVE_PATH;
}

// The registrable domain: one label more than the public suffix; null for a suffix itself.
std::string registrable(const std::string& name) {
  auto split = handle().public_suffix(name);
  if (!split || split->rest.empty()) return "null";
  std::size_t dot = split->rest.rfind('.');
  return (dot == std::string::npos ? split->rest : split->rest.substr(dot + 1)) + "." + split->suffix;
}

// Two vectors of the list's test file contradict the list they test: "!city.kobe.jp" is an exception
// to "*.kobe.jp", so the suffix of city.kobe.jp is kobe.jp and its registrable domain is
// city.kobe.jp (the same reading the file itself applies to "!www.ck" and www.ck). For these
// the answer of the list's own rules is required instead.
const std::map<std::string, std::string>& corrected() {
  static const std::map<std::string, std::string> m{{"city.kobe.jp", "city.kobe.jp"},
                                                    {"www.city.kobe.jp", "city.kobe.jp"}};
  return m;
}

// The copy that comes with the installed list (Debian's publicsuffix package) first: it is of the
// same version as the list the module reads.
TEST(PublicSuffix, PassesTheListsOwnTestFile) {
  auto data = quorix_test::reference_data(
      "the public suffix list's own test file",
      {"/usr/share/doc/publicsuffix/examples/test_psl.txt", quorix_test::testdata_dir() + "/psl/test_psl.txt"});
  if (!data.found) GTEST_SKIP() << data.missing;
  std::ifstream in(data.path);
  ASSERT_TRUE(in) << "cannot read " << data.path;
  std::regex check(R"(^checkPublicSuffix\((null|'([^']*)'), (null|'([^']*)')\);)");
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, check)) continue;
    std::string input = m[1] == "null" ? "" : m[2].str();
    std::string expected = m[3] == "null" ? "null" : m[4].str();
    if (auto it = corrected().find(input); it != corrected().end()) expected = it->second;
    EXPECT_EQ(registrable(input), expected) << line;
    ++cases;
  }
  EXPECT_GT(cases, 60);
}

TEST(PublicSuffix, SplitsAndNamesSuffixes) {
  auto s = Mozilla::PublicSuffix::public_suffix("WWW.Example.CO.UK");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->suffix, "co.uk");
  EXPECT_EQ(s->rest, "www.example");
  EXPECT_FALSE(handle().public_suffix("a..b"));
  EXPECT_FALSE(handle().public_suffix(std::string("a\0b.com", 8)));
  EXPECT_FALSE(handle().public_suffix("\xff\xfe.com"));  // not UTF-8
  EXPECT_TRUE(handle().is_public_suffix("co.uk", false));
  EXPECT_FALSE(handle().is_public_suffix("example.co.uk", false));
  // Unlisted names are suffixes only under the implicit "*" rule.
  EXPECT_TRUE(handle().is_public_suffix("localhost", true));
  EXPECT_FALSE(handle().is_public_suffix("localhost", false));
}

TEST(PublicSuffix, DomainIsaTld) {
  EXPECT_EQ(quorix_test::in_child([] {
              // Answered without the database.
              for (const char* name : {"localhost", "com", "in-addr.arpa", "ip6.arpa"})
                if (PublicSuffix::domain_isa_tld(name) != 1) return std::string("not a TLD: ") + name;
              if (handle().loaded()) return std::string("the database was loaded");
              for (const char* name : {"co.uk", "kyoto.jp"})
                if (PublicSuffix::domain_isa_tld(name) != 1) return std::string("not a TLD: ") + name;
              for (const char* name : {"example.com", "example.co.uk", "c.kobe.jp.x"})
                if (PublicSuffix::domain_isa_tld(name) != 0) return std::string("a TLD: ") + name;
              return std::string();
            }),
            "");
}

Quorix::Value read_cache() { return Quorix::JSON::LoadFile(PublicSuffix::cache_file()); }

void write_cache(const Quorix::Value& v) {
  std::ofstream(PublicSuffix::cache_file(), std::ios::trunc) << Quorix::JSON::Dump(v);
}

// A valid cache holding a small rule set with one rule the list does not have; seeing that
// rule proves the cache was used.
Quorix::Value marked_cache() {
  Quorix::Value v = read_cache();
  v["data"] = {{"icann", {"uk", "co.uk", "com", "quorixmark"}}, {"private", Quorix::Value::array()}};
  return v;
}

bool uses_marked_cache() { return handle().is_public_suffix("quorixmark", false); }

void make_old(const std::string& path) {
  struct utimbuf t {
    946684800, 946684800
  };  // 2000-01-01, older than the list
  ::utime(path.c_str(), &t);
}

// Fills the cache in a first process; the check then runs in a second one.
std::string with_cache(const std::function<void()>& prepare, const std::function<std::string()>& check) {
  std::string first = quorix_test::in_child([] {
    PublicSuffix::clear_cache();
    handle().public_suffix("example.com");
    return std::string();
  });
  if (!first.empty()) return first;
  prepare();
  return quorix_test::in_child(check);
}

TEST(PublicSuffixCache, IsWrittenWithItsKeyAndMode) {
  ASSERT_EQ(with_cache([] {}, [] { return std::string(); }), "");
  struct stat st {
  }, list{};
  ASSERT_EQ(::stat(PublicSuffix::cache_file().c_str(), &st), 0);
  ASSERT_EQ(::stat(component().c_str(), &list), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  Quorix::Value cache = read_cache();
  EXPECT_EQ(cache["VERSION"], PublicSuffix::VERSION);
  EXPECT_EQ(cache["size"], list.st_size);
  // Debian's compiled list, which libpsl loads fastest.
  EXPECT_GT(cache["data"]["dafsa"].get<std::string>().size(), 10000u);
}

TEST(PublicSuffixCache, ListChangedByHandIsParsedAsText) {
  EXPECT_EQ(
      quorix_test::in_child([] {
        // The list now looks newer than its compiled form.
        std::ifstream in(component(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        quorix_test::tls_detail::bind_file(text, "list.dat", component());
        PublicSuffix::clear_cache();
        if (registrable("www.city.kobe.jp") != "city.kobe.jp" || registrable("a.b.example.co.uk") != "example.co.uk")
          return std::string("wrong answers from the parsed list");
        Quorix::Value data = read_cache()["data"];
        if (data.contains("dafsa") || data["icann"].size() < 1000 || data["private"].size() < 100)
          return std::string("the cache does not hold the parsed rules");
        return std::string();
      }),
      "");
}

struct CacheCase {
  const char* name;
  std::function<void()> prepare;
  bool used;
};

void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.name; }

class CacheValidity : public ::testing::TestWithParam<CacheCase> {};

TEST_P(CacheValidity, DecidesWhetherTheCacheIsUsed) {
  const CacheCase& c = GetParam();
  EXPECT_EQ(with_cache(c.prepare,
                       [&] {
                         if (uses_marked_cache() != c.used) return std::string("cache use was not as expected");
                         if (!handle().public_suffix("a.b.example.co.uk")) return std::string("no lookup");
                         return std::string();
                       }),
            "");
  // A cache that was not used has been rewritten from the list.
  if (!c.used) {
    Quorix::Value cache = read_cache();
    EXPECT_EQ(cache["VERSION"], PublicSuffix::VERSION);
    EXPECT_TRUE(cache["data"].contains("dafsa"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CacheValidity,
    ::testing::Values(
        CacheCase{"Valid", [] { write_cache(marked_cache()); }, true},
        CacheCase{"OlderThanTheList",
                  [] {
                    write_cache(marked_cache());
                    make_old(PublicSuffix::cache_file());
                  },
                  false},
        CacheCase{"SizeZero",
                  [] {
                    auto v = marked_cache();
                    v["size"] = 0;
                    write_cache(v);
                  },
                  false},
        CacheCase{"OtherSize",
                  [] {
                    auto v = marked_cache();
                    v["size"] = v["size"].get<long>() + 1;
                    write_cache(v);
                  },
                  false},
        CacheCase{"OtherVersion",
                  [] {
                    auto v = marked_cache();
                    v["VERSION"] = 9.9;
                    write_cache(v);
                  },
                  false},
        CacheCase{"VersionAndSizeAsNumbersInText",
                  [] {
                    auto v = marked_cache();
                    v["VERSION"] = "1.0";
                    v["size"] = std::to_string(v["size"].get<long>());
                    write_cache(v);
                  },
                  true},
        CacheCase{"OtherVersionAsText",
                  [] {
                    auto v = marked_cache();
                    v["VERSION"] = "1.5";
                    write_cache(v);
                  },
                  false},
        CacheCase{"NotJson", [] { std::ofstream(PublicSuffix::cache_file(), std::ios::trunc) << "{\"VERSION\":"; },
                  false},
        CacheCase{"NotAnObject", [] { std::ofstream(PublicSuffix::cache_file(), std::ios::trunc) << "[1,2]"; }, false},
        CacheCase{"DamagedCompiledList",
                  [] {
                    auto v = marked_cache();
                    v["data"] = {{"dafsa", "AAAAAAAA"}};
                    write_cache(v);
                  },
                  false},
        CacheCase{"DataOfTheWrongShape",
                  [] {
                    auto v = marked_cache();
                    v["data"] = {{"icann", "quorixmark"}};
                    write_cache(v);
                  },
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PublicSuffixCache, LaterLookupsAndClearCacheLeaveTheProcessAlone) {
  EXPECT_EQ(with_cache([] {},
                       [] {
                         handle().public_suffix("example.com");
                         // Neither the cache nor the list is read again.
                         PublicSuffix::clear_cache();
                         struct stat st {};
                         if (::stat(PublicSuffix::cache_file().c_str(), &st) == 0) return std::string("not removed");
                         if (!handle().is_public_suffix("co.uk", false)) return std::string("entries lost");
                         if (::stat(PublicSuffix::cache_file().c_str(), &st) == 0) return std::string("rewritten");
                         return std::string();
                       }),
            "");
  // The next process rebuilds the file.
  EXPECT_EQ(quorix_test::in_child([] {
              handle().public_suffix("example.com");
              struct stat st {};
              return ::stat(PublicSuffix::cache_file().c_str(), &st) == 0 ? std::string() : std::string("no cache");
            }),
            "");
}

TEST(PublicSuffixCache, UnwritableCacheOnlyWarns) {
  EXPECT_EQ(quorix_test::in_child([] {
              PublicSuffix::clear_cache();
              // A directory where the cache file should be: the write fails, lookups work.
              if (::mkdir(PublicSuffix::cache_file().c_str(), 0700) != 0) return std::string("mkdir");
              bool ok = handle().is_public_suffix("co.uk", false);
              ::rmdir(PublicSuffix::cache_file().c_str());
              return ok ? std::string() : std::string("lookup failed");
            }),
            "");
}

TEST(PublicSuffixCache, MissingListUsesTheBuiltInListAndWarns) {
  EXPECT_EQ(quorix_test::in_child([] {
              PublicSuffix::clear_cache();
              quorix_test::tls_detail::bind_file("", "empty-list", component());
              Quorix::Logger::ALWAYS_OUTPUT_TO_STDERR = true;
              testing::internal::CaptureStderr();
              std::string answer = registrable("a.b.example.co.uk");
              std::string err = testing::internal::GetCapturedStderr();
              if (answer != "example.co.uk") return "wrong answer: " + answer;
              if (err.find("The public suffix list was not found on the search path.") == std::string::npos)
                return "no warning: " + err;
              struct stat st {};
              if (::stat(PublicSuffix::cache_file().c_str(), &st) == 0) return std::string("a cache was written");
              return std::string();
            }),
            "");
}

}  // namespace
