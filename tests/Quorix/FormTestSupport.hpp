// Helpers for the form parser's tests: multipart bodies built part by part, and one request
// (body, CONTENT_LENGTH, QUERY_STRING) parsed from a file descriptor, as a CGI program gets it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Quorix/FileTestSupport.hpp"
#include "Quorix/Form.hpp"

namespace quorix_test {

class Multipart {
 public:
  explicit Multipart(std::string boundary = "----quorixTestBoundary7MA4YWxk") : boundary_(std::move(boundary)) {}

  Multipart& field(const std::string& name, const std::string& value) {
    body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    return *this;
  }
  Multipart& file(const std::string& name, const std::string& filename, const std::string& content,
                  const std::string& type = "application/octet-stream") {
    body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
             "\"\r\nContent-Type: " + type + "\r\n\r\n" + content + "\r\n";
    return *this;
  }
  // The body so far, without the closing boundary.
  const std::string& open_body() const { return body_; }
  std::string body() const { return body_ + "--" + boundary_ + "--\r\n"; }
  std::string content_type() const { return "multipart/form-data; boundary=" + boundary_; }
  const std::string& boundary() const { return boundary_; }

 private:
  std::string boundary_;
  std::string body_;
};

struct Request {
  std::string body;
  std::optional<std::string> content_length;  // the body's size when not given
  std::optional<std::string> query;
  Quorix::Form::ParseformOptions options;
};

// Parses the request with the body read from a file below dir.
inline Quorix::Form::ParseformResult parse_request(const std::string& dir, Request r) {
  std::string path = dir + "/request-body";
  spew(path, r.body);
  int fd = ::open(path.c_str(), O_RDONLY);
  std::string length = r.content_length.value_or(std::to_string(r.body.size()));
  ::setenv("CONTENT_LENGTH", length.c_str(), 1);
  if (r.query) ::setenv("QUERY_STRING", r.query->c_str(), 1);
  else ::unsetenv("QUERY_STRING");
  r.options.fh = fd;
  auto result = Quorix::Form::parseform(r.options);
  ::close(fd);
  ::unlink(path.c_str());
  return result;
}

// The map's keys with the text of each value (errors left out), in order.
inline std::vector<std::pair<std::string, std::string>> fields_of(const Quorix::IxHash& form) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& k : form.keys())
    if (k != Quorix::Form::ERRORS_KEY) out.emplace_back(k, Quorix::text(*form.stored(k)));
  return out;
}

}  // namespace quorix_test
