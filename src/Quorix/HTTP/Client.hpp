// Quorix::HTTP::Client: the HTTPS client every outbound request of the system goes through, and
// Quorix::HTTP::Client::Response, the one response type.
//
//   Quorix::HTTP::Client client;                              // options as for FastSSLVerify
//   auto r = client.get(url, {.headers = {{"Accept", "application/json"}}});
//   if (r.success()) parse(r.content());
//
//   auto r2 = Quorix::HTTP::Client({.max_redirect = 0}).die_on_http_error().post(url, {.content = body});
//
// A transport failure of any kind (status 599: no connection, time limit, TLS or certificate
// failure, malformed answer) always throws Exception::Network with the metadata "method", "url"
// (as passed in), "error" (the error text, one trailing line end removed) and "redirects" (the
// earlier responses of a redirect chain). After die_on_http_error, a status of 400 or more
// throws Exception::HTTP with "method", "content_type" (the response's Content-Type) and the
// response's "success", "status", "reason", "url", "content" and "redirects". Any other response
// is returned, redirects left over (max_redirect reached or 0) included.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/HTTP/Tiny/FastSSLVerify.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::HTTP {

class Client : public Tiny::FastSSLVerify {
 public:
  class Response;
  using Options = Tiny::Options;
  using RequestOptions = Tiny::RequestOptions;
  using Headers = Tiny::Headers;

  explicit Client(Options options = {});
  ~Client() override;
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  // Switch on or off the exception for statuses of 400 and more; both return the client.
  Client& die_on_http_error() noexcept;
  Client& return_on_http_error() noexcept;
  bool dies_on_http_error() const noexcept { return die_on_http_error_; }

  Response request(std::string_view method, std::string_view url, const RequestOptions& options = {});
  Response get(std::string_view url, const RequestOptions& options = {});
  Response head(std::string_view url, const RequestOptions& options = {});
  Response post(std::string_view url, const RequestOptions& options = {});
  Response put(std::string_view url, const RequestOptions& options = {});
  Response patch(std::string_view url, const RequestOptions& options = {});
  Response delete_(std::string_view url, const RequestOptions& options = {});

  // Headers sent with every later request of this client; names are stored lower-cased.
  int set_default_header(std::string_view name, std::string value);
  // The value removed, or nullopt when the header was not set.
  std::optional<std::string> delete_default_header(std::string_view name);

 private:
  bool die_on_http_error_ = false;
};

// One HTTP response: a plain record that outlives its client. Built from the base client's
// response map; every other entry of that map is dropped.
class Client::Response {
 public:
  explicit Response(Value response);

  bool success() const noexcept { return success_; }
  bool success(bool v) { return success_ = v; }
  const std::string& url() const noexcept { return url_; }
  const std::string& url(std::string v) { return url_ = std::move(v); }
  long status() const noexcept { return status_; }
  long status(long v) { return status_ = v; }
  const std::string& reason() const noexcept { return reason_; }
  const std::string& reason(std::string v) { return reason_ = std::move(v); }
  const std::string& content() const noexcept { return content_; }
  const std::string& content(std::string v) { return content_ = std::move(v); }
  const std::string& protocol() const noexcept { return protocol_; }
  const std::string& protocol(std::string v) { return protocol_ = std::move(v); }

  // A copy of all header fields (lower-case names; a repeated field is a list of its values).
  Value headers() const { return headers_; }
  // One field, looked up by its lower-cased name: its value, a copy of the list of values of a
  // repeated field, or null when absent.
  Value header(std::string_view name) const;
  // The earlier responses of a redirect chain, oldest first; empty without redirects.
  std::vector<Response> redirects() const;

  // A plain map for serialisation: the entries, with the earlier responses under "redirects"
  // (null when there were none).
  Value TO_JSON() const;

 private:
  bool success_ = false;
  std::string url_;
  long status_ = 0;
  std::string reason_;
  std::string content_;
  Value headers_ = Value::object();
  std::string protocol_;
  Value qu_redirects_;  // the response maps of the redirects, or null
};

// Lets the JSON codec serialise a response: Quorix::Value v = response;
void to_json(Value& v, const Client::Response& r);

}  // namespace Quorix::HTTP
