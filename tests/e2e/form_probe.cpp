// form_probe: a CGI program for the end-to-end tests of the form parser. It parses the request
// with Quorix::Form::parseform and answers with JSON: the form map's fields in order, the
// errors, and each upload with its size and SHA-256 (the temporary files are removed after).
//
// Installed by the tests as form.cgi (runs as root) and form-account.cgi (drops to uid 65534
// first, as an account's page would run). The account's home is /var/quorix/form-home/<user>.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "Quorix/Form.hpp"
#include "Quorix/PwCache.hpp"
#include "sha256.hpp"

namespace {

std::string slurp(const std::string& path) {
  std::string data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
  std::fclose(f);
  return data;
}

}  // namespace

int main(int, char** argv) {
  std::string self = argv[0];
  bool account = self.ends_with("form-account.cgi");
  if (account && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
  Quorix::homedir() = std::string("/var/quorix/form-home/") + (account ? "nobody" : "root");

  auto result = Quorix::Form::parseform();
  nlohmann::json out = {{"fields", nlohmann::json::array()},
                        {"errors", Quorix::Form::get_errors(*result.form)},
                        {"uploads", nlohmann::json::array()}};
  for (const auto& key : result.form->keys()) {
    if (key == Quorix::Form::ERRORS_KEY) continue;
    out["fields"].push_back({key, Quorix::text(*result.form->stored(key))});
  }
  for (const auto& up : Quorix::Form::get_uploaded_files_ar(*result.form)) {
    std::string data = slurp(up.tempfile);
    std::size_t size = data.size();
    std::string digest = quorix_e2e::sha256_hex(data);
    out["uploads"].push_back({{"filename", up.filename},
                              {"formname", up.formname},
                              {"size", size},
                              {"sha256", digest},
                              {"in_home", up.tempfile.starts_with(*Quorix::homedir() + "/tmp/")}});
    ::unlink(up.tempfile.c_str());
  }
  std::string body = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::printf("Content-Type: application/json\r\nContent-Length: %zu\r\n\r\n%s", body.size(), body.c_str());
  return 0;
}
