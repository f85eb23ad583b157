#include "Quorix/WPDashboard/Challenge.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Quorix/JSON.hpp"
#include "Quorix/WPDashboard/Paths.hpp"

namespace {

namespace Challenge = Quorix::WPDashboard::Challenge;
namespace Paths = Quorix::WPDashboard::Paths;
using Quorix::Value;

mode_t mode_of(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 ? (st.st_mode & 07777) : 0;
}

void write_record(const std::string& text) {
  std::filesystem::create_directories(Paths::DIR);
  std::ofstream(Paths::CHALLENGE_FILE, std::ios::trunc) << text;
}

std::string error_of(std::string_view given, std::int64_t now) {
  try {
    Challenge::_validate_or_die(given, now);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(Challenge, TheConnectLinkCarriesTheServerAddressAndANewStoredChallenge) {
  std::int64_t before = std::time(nullptr);
  std::string url =
      Challenge::generate_connect_url({{"hostname", "host.example.com"}, {"base_url", "https://d.example///"}});
  Value record = Quorix::JSON::LoadFile(Paths::CHALLENGE_FILE);
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record.size(), 2u);
  std::string challenge = record["challenge"];
  EXPECT_TRUE(std::regex_match(challenge, std::regex("[0-9a-f]{32}"))) << challenge;
  EXPECT_GE(record["expires"].get<std::int64_t>(), before + 300);
  EXPECT_LE(record["expires"].get<std::int64_t>(), std::time(nullptr) + 300);
  EXPECT_EQ(mode_of(Paths::DIR), 0700u);
  EXPECT_EQ(mode_of(Paths::CHALLENGE_FILE), 0600u);
  EXPECT_EQ(url, "https://d.example/wp-admin/connect-server?address=https%3A%2F%2Fhost.example.com%3A2443&challenge=" +
                     challenge + "&source=control_panel&type=quorix&connect_mode=handshake");
  EXPECT_NO_THROW(Challenge::validate_or_die(challenge));

  // An empty base URL is used as it is; an empty host name is a given host name.
  std::string bare = Challenge::generate_connect_url({{"hostname", ""}, {"base_url", ""}});
  EXPECT_EQ(bare.rfind("/wp-admin/connect-server?address=https%3A%2F%2F%3A2443&challenge=", 0), 0u) << bare;
  EXPECT_NE(Quorix::JSON::LoadFile(Paths::CHALLENGE_FILE)["challenge"], challenge);
  EXPECT_NE(error_of(challenge, std::time(nullptr)).find("does not match"), std::string::npos)
      << "a new challenge replaces the old one";
}

TEST(Challenge, ValidationNamesEachReasonAndKeepsTheRecord) {
  const std::int64_t now = 1800000000;
  EXPECT_NE(error_of("abc", now).find("No connection challenge is pending"), std::string::npos);
  write_record(Value{{"challenge", "abc"}, {"expires", now}}.dump());
  EXPECT_EQ(error_of("abc", now), "") << "valid in its expiry second";
  EXPECT_NE(error_of("abc", now + 1).find("has expired"), std::string::npos);
  EXPECT_NE(error_of("ABC", now).find("does not match"), std::string::npos);
  EXPECT_NE(error_of("", now).find("is empty"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Paths::CHALLENGE_FILE)) << "validation does not remove the record";

  const std::pair<const char*, const char*> records[] = {
      {R"({"challenge":"","expires":1900000000})", "No connection challenge is pending"},
      {R"({"expires":1900000000})", "No connection challenge is pending"},
      {R"({"challenge":"abc"})", "has expired"},
      {R"(["abc"])", "is not a JSON object"},
      {R"({"challenge":)", "could not be read"},
  };
  for (const auto& [text, reason] : records) {
    write_record(text);
    EXPECT_NE(error_of("abc", now).find(reason), std::string::npos) << text << ": " << error_of("abc", now);
  }
}

// A record that would never expire is no record.
TEST(Challenge, AnExpiryThatIsNotAFiniteNumberIsRefused) {
  const std::int64_t now = 1800000000;
  for (const char* expires : {R"("nan")", R"("inf")", R"("infinity")", R"("NaN")"}) {
    write_record(std::string(R"({"challenge":"abc","expires":)") + expires + "}");
    EXPECT_NE(error_of("abc", now).find("no valid expiry time"), std::string::npos)
        << expires << ": " << error_of("abc", now);
  }
  write_record(R"({"challenge":"abc","expires":"1900000000"})");
  EXPECT_EQ(error_of("abc", now), "") << "a finite time as a text still counts";
}

// Something planted at the record's path is refused at once: a FIFO would block a reader for
// ever, a link would make it read another file. The check runs in a child so that a reader
// that blocks fails the test instead of hanging it.
TEST(Challenge, OnlyARegularFileIsReadAsTheRecord) {
  std::filesystem::create_directories(Paths::DIR);
  const std::string target = std::string(Paths::DIR) + "/elsewhere.json";
  std::ofstream(target) << R"({"challenge":"abc","expires":1900000000})";
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"FIFO", [] { ASSERT_EQ(::mkfifo(Paths::CHALLENGE_FILE, 0600), 0); }},
      {"symbolic link", [&] { std::filesystem::create_symlink(target, Paths::CHALLENGE_FILE); }},
      {"directory", [] { std::filesystem::create_directory(Paths::CHALLENGE_FILE); }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(Paths::CHALLENGE_FILE);
    c.plant();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::alarm(5);
      std::string e = error_of("abc", 1800000000);
      (void)!::write(out[1], e.data(), e.size());
      ::_exit(0);
    }
    ::close(out[1]);
    std::string e;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) e.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << c.what << ": the reader blocked";
    EXPECT_NE(e.find("could not be read"), std::string::npos) << c.what << ": " << e;
    EXPECT_NE(e.find("not a regular file"), std::string::npos) << c.what << ": " << e;
  }
}

TEST(Challenge, ClearRemovesTheRecordAndAcceptsAMissingOne) {
  write_record(R"({"challenge":"abc","expires":1})");
  Challenge::clear();
  EXPECT_FALSE(std::filesystem::exists(Paths::CHALLENGE_FILE));
  EXPECT_NO_THROW(Challenge::clear());
}

// Only the challenge that was answered is removed: one stored since (a new connect link) stays,
// and so does a record that holds none.
TEST(Challenge, ClearIfMatchesRemovesOnlyThatChallenge) {
  struct Case {
    const char* record;  // nullptr: no record
    const char* given;
    bool removed;
  } cases[] = {
      {R"({"challenge":"abc","expires":1900000000})", "abc", true},
      {R"({"challenge":"abc","expires":1})", "abc", true},  // expired, still this one
      {R"({"challenge":"new","expires":1900000000})", "abc", false},
      {R"({"challenge":"abc","expires":1900000000})", "ABC", false},
      {R"({"challenge":"abc","expires":1900000000})", "", false},
      {R"({"expires":1900000000})", "abc", false},
      {R"(["abc"])", "abc", false},
      {"{broken", "abc", false},
      {nullptr, "abc", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(Paths::DIR);
    std::filesystem::create_directories(Paths::DIR);
    if (c.record) write_record(c.record);
    EXPECT_EQ(Challenge::clear_if_matches(c.given), c.removed) << (c.record ? c.record : "none") << " " << c.given;
    EXPECT_EQ(std::filesystem::exists(Paths::CHALLENGE_FILE), c.record && !c.removed)
        << (c.record ? c.record : "none") << " " << c.given;
    for (const auto& e : std::filesystem::directory_iterator(Paths::DIR))
      EXPECT_EQ(e.path(), Paths::CHALLENGE_FILE) << "its lock is released";
  }
}

TEST(Challenge, TheOtherAddressBuilders) {
  Value opts = {{"hostname", "h.example"}, {"base_url", "https://d.example/"}};
  EXPECT_EQ(Challenge::get_server_details_url("guid 1", opts),
            "https://d.example/go/server?redirect=server-details&address=h.example%3A2443&serverguid=guid%201");
  EXPECT_THROW(Challenge::get_server_details_url("", opts), std::runtime_error);
  EXPECT_THROW(Challenge::get_server_details_url(nullptr, opts), std::runtime_error);
  EXPECT_EQ(Challenge::get_servers_list_url(opts), "https://d.example/my/servers");
  EXPECT_EQ(Challenge::get_servers_list_url(), "https://dashboard.example.net/my/servers");
  EXPECT_EQ(Challenge::get_accept_url(opts), "https://h.example:2443/cgi/wp_dashboard/accept.cgi");
}

}  // namespace
