// Quorix::HTTP::Tiny::FastSSLVerify: the HTTP/1.1 client with TLS under every outbound request.
//
//   Quorix::HTTP::Tiny::FastSSLVerify http({.timeout = 10});
//   Quorix::Value r = http.request("GET", "https://example.com/", {.headers = {{"Accept", "*/*"}}});
//   if (Quorix::truth(r["success"])) use(r["content"]);
//
// Certificates are verified against the system trust store and their names against the host,
// with a public-suffix rule on wildcards ("*.co.uk" never matches), unless a regular file exists
// at NO_VERIFY_TOUCHFILE_PATH when the client is made; a caller's own verify_SSL wins over that
// file. All clients of a process share one cache of kept-alive connections (and of TLS sessions
// and resolved names): a client reuses an idle connection of an earlier one where the scheme,
// host, port and TLS settings match; keep_alive false always opens a new connection and closes
// it. A forked child never uses its parent's connections. A client follows redirects itself
// (max_redirect) and retries an idempotent request once when a kept-alive connection turns out
// to be closed. Every limit on waiting (connecting, the TLS handshake, each read and write) is
// `timeout` seconds, or `connect_timeout` when that is set; a wait ends within milliseconds of
// its limit.
//
// Three limits are off unless the caller asks, for callers that talk to a peer they do not
// trust to be quick or small: total_timeout bounds one request as a whole (redirects and
// resends included), however steadily the peer trickles bytes; max_size bounds the response
// head and body (a larger answer fails, nothing of it is kept); resend_unanswered lets a
// request of any method go out once more on a new connection when a reused kept-alive
// connection closed before any byte of the answer came back (as browsers do). `interrupted`,
// when given, is asked while the request runs (at least once a second): true ends it as a
// failure, for a caller that must give up at once when it is told to stop.
//
// request never throws for a failed request: a transport failure of any kind is a response with
// status 599 and the error text as content. The response map holds success, url, status,
// reason, content, headers (lower-case names; a repeated field is the list of its values in
// order), protocol and, after redirects, redirects (the earlier responses, oldest first).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix {
class PublicSuffix;
}

namespace Quorix::HTTP::Tiny {

// Request headers: name to value. Names are compared without regard to case when they merge.
using Headers = std::map<std::string, std::string, std::less<>>;

// The marker file whose presence turns certificate verification off.
inline constexpr const char* NO_VERIFY_TOUCHFILE_PATH = "/var/quorix/no_ssl_verify";
inline constexpr const char* VERSION = "1.0";

// The TLS setting that names the public-suffix data of the certificate-name check. A caller may
// give it, but it is always replaced by the client's own handle (SSL_verifycn_publicsuffix()).
inline constexpr std::string_view SSL_VERIFYCN_PUBLICSUFFIX = "SSL_verifycn_publicsuffix";

// Further TLS settings. Recognised: SSL_ca_file and SSL_ca_path (trust these certificates
// instead of the system store), and SSL_verifycn_publicsuffix (replaced, see above). Any other
// name is refused when the client is made.
struct Options {
  double timeout = 60;   // seconds, for each wait on a connection
  int max_redirect = 5;  // 0 turns redirects off
  bool keep_alive = true;
  std::string agent;  // empty: "Quorix-HTTP-Tiny-FastSSLVerify/<VERSION>" or the subclass's
  Headers default_headers;
  std::optional<bool> verify_SSL;  // unset: on, unless the marker file exists
  Value SSL_options = Value::object();
  double connect_timeout = 0;      // 0: not set
  double total_timeout = 0;        // seconds for one whole request; 0: no limit
  std::size_t max_size = 0;        // bytes of the response head, and of its body; 0: no limit
  bool resend_unanswered = false;  // also non-idempotent methods: see above
  std::function<bool()> interrupted;
};

struct RequestOptions {
  Headers headers;                     // merged over the client's default headers
  std::optional<std::string> content;  // the request body
};

// The mapping applied to header field names where they are stored and looked up: ASCII upper
// case to lower case, every other byte unchanged (the same mapping as host names).
std::string field_name(std::string_view name);

class FastSSLVerify {
 public:
  explicit FastSSLVerify(Options options = {});
  virtual ~FastSSLVerify();
  FastSSLVerify(FastSSLVerify&&) noexcept;
  FastSSLVerify& operator=(FastSSLVerify&&) noexcept;
  FastSSLVerify(const FastSSLVerify&) = delete;
  FastSSLVerify& operator=(const FastSSLVerify&) = delete;

  // One request, following redirects; the response map described above.
  Value request(std::string_view method, std::string_view url, const RequestOptions& options = {});

  // What the client was made with.
  bool verify_SSL() const noexcept;
  double connect_timeout() const noexcept;
  // The TLS settings handed on: a copy of the caller's SSL_options, without the public-suffix
  // entry, whose handle is the one below.
  const Value& SSL_options() const noexcept;
  // The public-suffix handle the certificate-name check uses.
  PublicSuffix* SSL_verifycn_publicsuffix() const noexcept;
  const Headers& default_headers() const noexcept;

 protected:
  Headers& mutable_default_headers() noexcept;
  // The agent text a subclass announces when the caller gives none.
  void set_default_agent(std::string agent);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Quorix::HTTP::Tiny
