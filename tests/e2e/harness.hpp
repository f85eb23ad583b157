// The end-to-end harness: a real request to accept.cgi as the administrator's browser makes it.
//
//   class AcceptE2E : public quorix_e2e::Harness {};
//   TEST_F(AcceptE2E, X) {
//     auto token = sign(claims);                 // signed by the simulated dashboard (node jose)
//     auto answer = browse("jwt=" + token);       // curl -> lighttpd -> accept.cgi
//     EXPECT_EQ(answer.status, 302);
//   }
//
// Each test runs alone in the e2e sandbox (tests/e2e/sandbox-e2e): dashboard.example.net is
// 127.0.0.1 and the test CA is in the system bundle. SetUp starts the simulated dashboard
// service (node, HTTPS on 127.0.0.1:443, control on 127.0.0.1:8081) and lighttpd, which runs
// the installed accept.cgi as a CGI program behind basic authentication (users "root" and
// "reseller") on 127.0.0.1:2443. TearDown stops both (by their process ids).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/Files.hpp"

namespace quorix_e2e {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline constexpr const char* ACCEPT_URL = "http://127.0.0.1:2443/cgi/wp_dashboard/accept.cgi";
inline constexpr const char* CONTROL_URL = "http://127.0.0.1:8081";
inline constexpr const char* SECURITY_TOKEN = "/qusess4242424242";
inline constexpr const char* INSTALLED_CGI = "/usr/local/quorix/brelmont/docroot/cgi/wp_dashboard/accept.cgi";

struct Output {
  int status = -1;  // exit status of the program
  std::string out;
};

// Runs argv to completion and returns its exit status and standard output.
inline Output run(const std::vector<std::string>& argv, const std::string& input = {}) {
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  Output r;
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

// A background process that is stopped when the object goes.
class Child {
 public:
  Child() = default;
  explicit Child(const std::vector<std::string>& argv, const std::string& log) { start(argv, log); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  void start(const std::vector<std::string>& argv, const std::string& log) {
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

using quorix_test::slurp;

inline void spit(const fs::path& p, const std::string& text, mode_t mode = 0600) {
  quorix_test::write_file(p, text);
  chmod(p.c_str(), mode);
}

struct Answer {
  int status = 0;                              // HTTP status
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string raw;
};

inline Answer parse_answer(const std::string& raw) {
  Answer a;
  a.raw = raw;
  auto end = raw.find("\r\n\r\n");
  std::string head = raw.substr(0, end);
  a.body = end == std::string::npos ? "" : raw.substr(end + 4);
  std::istringstream lines(head);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      auto sp = line.find(' ');
      if (sp != std::string::npos) a.status = std::atoi(line.c_str() + sp + 1);
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    a.headers[name] = value;
  }
  return a;
}

inline bool wait_for_port(int port, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    auto r =
        run({"curl", "-s", "-o", "/dev/null", "--max-time", "1", "http://127.0.0.1:" + std::to_string(port) + "/"});
    if (r.status == 0 || r.status == 22) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// True when the process's network namespace has no interface but loopback.
inline bool only_loopback() {
  std::ifstream dev("/proc/self/net/dev");
  std::string line;
  int interfaces = 0;
  bool lo = false;
  while (std::getline(dev, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    ++interfaces;
    lo = lo || name == "lo";
  }
  return interfaces == 1 && lo;
}

class Harness : public ::testing::Test {
 protected:
  fs::path work;  // this test's private directory (configuration, logs)

  void SetUp() override {
    const char* pki = std::getenv("QUORIX_E2E_PKI");
    ASSERT_NE(pki, nullptr) << "end-to-end tests run only through tests/e2e/sandbox-e2e";
    // Never start services on the machine's own network: only inside a private namespace.
    ASSERT_TRUE(only_loopback()) << "not in a private network namespace";
    ASSERT_TRUE(fs::exists(INSTALLED_CGI)) << "accept.cgi is not installed in the sandbox";

    fs::create_directories("/usr/local/quorix/logs");  // an installed product has its log directory
    char tmpl[] = "/tmp/quorix-e2e.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    work = tmpl;

    dashboard_.start({"node", std::string(QUORIX_SOURCE_DIR) + "/tests/e2e/dashboard.mjs", "--cert",
                      std::string(pki) + "/server.pem", "--key", std::string(pki) + "/server.key"},
                     (work / "dashboard.log").string());
    write_lighttpd_config();
    lighttpd_.start({"lighttpd", "-D", "-f", (work / "lighttpd.conf").string()}, (work / "lighttpd.out").string());
    ASSERT_TRUE(wait_for_port(8081, std::chrono::seconds(15))) << slurp(work / "dashboard.log");
    ASSERT_TRUE(wait_for_port(2443, std::chrono::seconds(10)))
        << slurp(work / "lighttpd.out") << slurp(work / "lighttpd.err");
  }

  void TearDown() override {
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "lock or temporary files left behind";
    lighttpd_.stop();
    dashboard_.stop();
    if (!work.empty()) {
      std::error_code ec;
      fs::remove_all(work, ec);
    }
  }

  // The control channel of the simulated dashboard service.
  std::string control(const std::string& path, const json& body = nullptr) {
    std::vector<std::string> argv = {"curl", "-s", "--max-time", "10"};
    if (!body.is_null()) {
      argv.insert(argv.end(), {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", "@-"});
    }
    argv.push_back(std::string(CONTROL_URL) + path);
    return run(argv, body.is_null() ? "" : body.dump()).out;
  }

  // A token signed by the dashboard service: options as the control channel's /sign takes them.
  std::string sign(const json& claims, json options = json::object()) {
    options["claims"] = claims;
    return control("/sign", options);
  }

  void set_mode(const json& mode) { control("/mode", mode); }
  json received() { return json::parse(control("/received")); }
  json stats() { return json::parse(control("/stats")); }

  // One request as the browser makes it; the user is authenticated by basic authentication.
  Answer browse(const std::string& query, const std::string& user = "root") {
    std::string url = ACCEPT_URL;
    if (!query.empty()) url += "?" + query;
    auto r = run({"curl", "-s", "-i", "--max-time", "60", "-u", user + ":" + password(user), url});
    return parse_answer(r.out);
  }

  static std::string password(const std::string& user) { return user + "-secret"; }

  // The claims of a token that answers the given challenge.
  static json good_claims(const std::string& challenge) {
    return json{{"sub", "server-guid-1234"},
                {"callback_url", "https://dashboard.example.net/callback/connect"},
                {"challenge", "dashboard-challenge-5678"},
                {"control_panel_challenge", challenge},
                {"scope", json::array({"all"})},
                {"email", "admin@example.org"}};
  }

  // Lock files and temporary copies anywhere below the state directory (the link lock file
  // itself is the locked file, not a lock; it stays).
  static std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    if (!fs::exists("/var/quorix")) return found;
    for (auto& e : fs::recursive_directory_iterator("/var/quorix")) {
      std::string name = e.path().filename().string();
      bool lock = name.size() > 5 && name.ends_with(".lock") && e.path() != "/var/quorix/wp_dashboard/connection.lock";
      bool temp = name.find(".lock-") != std::string::npos ||
                  std::regex_search(name, std::regex("-[0-9]+-[0-9]+-[0-9]+$")) ||
                  name.find(".tmp.") != std::string::npos;
      if (lock || temp) found.push_back(e.path().string());
    }
    return found;
  }

  std::string standard_log() { return slurp("/usr/local/quorix/logs/error_log"); }

  // Lines a test adds to lighttpd's configuration (@WORK@ is not replaced here).
  virtual std::string lighttpd_extra_config() const { return {}; }

  // The processes below this test's lighttpd whose command name is `comm` (the machine's other
  // processes are never looked at twice: only descendants of our own server count).
  std::vector<pid_t> cgi_processes(const std::string& comm) const {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::string base = e.path().filename().string();
      if (base.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = slurp(e.path() / "stat");
      auto open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
      pid_t pid = std::atoi(base.c_str());
      name[pid] = stat.substr(open + 1, close - open - 1);
      parent[pid] = std::atoi(stat.c_str() + close + 4);  // ") S ppid"
    }
    std::vector<pid_t> found;
    for (const auto& [pid, n] : name) {
      if (n != comm) continue;
      for (pid_t p = parent[pid]; p > 1; p = parent[p])
        if (p == lighttpd_.pid()) {
          found.push_back(pid);
          break;
        }
    }
    return found;
  }

 private:
  void write_lighttpd_config() {
    spit(work / "users", "root:" + password("root") + "\nreseller:" + password("reseller") + "\n");
    std::string conf = slurp(std::string(QUORIX_SOURCE_DIR) + "/tests/e2e/lighttpd.conf.in");
    auto replace_all = [&](const std::string& from, const std::string& to) {
      for (auto p = conf.find(from); p != std::string::npos; p = conf.find(from, p + to.size()))
        conf.replace(p, from.size(), to);
    };
    replace_all("@WORK@", work.string());
    replace_all("@SECURITY_TOKEN@", SECURITY_TOKEN);
    replace_all("@E2E_DIR@", std::string(QUORIX_SOURCE_DIR) + "/tests/e2e");
    spit(work / "lighttpd.conf", conf + lighttpd_extra_config());
  }

  Child dashboard_;
  Child lighttpd_;
};

// The files of the link, for tests that follow an acceptance into them (in their own namespace,
// so that tests naming their own constants are not disturbed).
namespace link_files {
inline constexpr const char* CHALLENGE_FILE = "/var/quorix/wp_dashboard/challenge.json";
inline constexpr const char* LINK_STATE = "/var/quorix/wp_dashboard/connection.json";
inline constexpr const char* TOKEN_STORE = "/var/quorix/authn/api_tokens_v2/brelmont/root.json";
inline constexpr const char* TOKEN_NAME = "wp_dashboard_link";
}  // namespace link_files

// A harness for whole acceptances: a pending challenge, the token store, the generic page.
class AcceptanceHarness : public Harness {
 protected:
  static void store_challenge(const std::string& c) {
    spit(link_files::CHALLENGE_FILE, json{{"challenge", c}, {"expires", std::time(nullptr) + 300}}.dump());
    chmod("/var/quorix/wp_dashboard", 0700);
  }
  // Records of the superuser's token store: name to hash.
  static std::map<std::string, std::string> tokens() {
    std::map<std::string, std::string> out;
    if (!fs::exists(link_files::TOKEN_STORE)) return out;
    const json store = json::parse(slurp(link_files::TOKEN_STORE));
    if (!store.contains("tokens")) return out;
    const json& all = store["tokens"];
    for (auto it = all.begin(); it != all.end(); ++it) out[it.value()["name"].get<std::string>()] = it.key();
    return out;
  }
  static bool refused(const Answer& a) {
    return a.status == 200 &&
           a.body.find("The system could not connect to the WordPress dashboard.") != std::string::npos;
  }
};

}  // namespace quorix_e2e
