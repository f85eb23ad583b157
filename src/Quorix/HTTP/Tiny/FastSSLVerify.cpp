#include "Quorix/HTTP/Tiny/FastSSLVerify.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "Quorix/Encoder/Printable.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/PublicSuffix.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::HTTP::Tiny {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* REASON_599 = "Internal Exception";

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Methods that may be sent again when a kept-alive connection turns out to be closed.
bool idempotent(std::string_view method) {
  static constexpr std::array<std::string_view, 6> methods{"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"};
  return std::find(methods.begin(), methods.end(), method) != methods.end();
}

// Failures that show a connection closed under the request: worth one more try.
bool retryable_error(std::string_view error) {
  return starts_with(error, "Socket closed") || starts_with(error, "Unexpected end") ||
         starts_with(error, "SSL read error");
}

// A printable form of bytes from the network, for error texts (at most their first 200).
std::string printable(std::string_view s) { return Encoder::Printable::escape_nonprintable(s.substr(0, 200)); }

bool is_token_char(unsigned char c) {
  return Text::is_alnum(static_cast<char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// The parts of a URL that the client needs: scheme, host, port (empty when not given).
struct UrlParts {
  std::string scheme, host, port;
};

std::optional<UrlParts> split_url(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<UrlParts> parts;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      parts = UrlParts{field_name(scheme), host, ""};
      if (curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK) parts->port = port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return parts;
}

// The state of one transfer on the handle; the callbacks fill it.
struct Attempt {
  long status = 0;
  std::string protocol, reason;
  Value headers = Value::object();
  std::string last_header;
  std::string body;
  std::string malformed;  // the error text of a response that is not HTTP as we accept it
  int prereq_calls = 0;
  bool allow_inner_retry = true;  // libcurl's own resend on a closed kept-alive connection
  int max_sends = 0;              // with the resend allowed: how often the request may go out (0: any)
  bool inner_retry_refused = false;
  bool timed_out = false;
  double limit = 0;
  std::size_t max_size = 0;  // 0: no limit on the head or the body
  std::size_t head_bytes = 0;
  bool too_large = false;
  const std::function<bool()>* interrupted = nullptr;
  bool was_interrupted = false;
  bool expect_body = true;  // false for HEAD, whose Content-Length announces no body
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_dl = 0, last_ul = 0;
};

void add_header(Value& headers, std::string name, std::string value) {
  auto it = headers.find(name);
  if (it == headers.end()) {
    headers.emplace(std::move(name), std::move(value));
  } else if (it->is_array()) {
    it->push_back(std::move(value));
  } else {
    Value list = Value::array({std::move(*it), std::move(value)});
    *it = std::move(list);
  }
}

// A new status line (without its line end): an interim (1xx) response's head is forgotten.
bool status_line(Attempt& a, std::string_view l) {
  a.headers = Value::object();
  a.last_header.clear();
  std::size_t sp = l.find(' ');
  a.protocol = std::string(l.substr(0, sp));
  std::string_view rest = sp == std::string_view::npos ? std::string_view{} : l.substr(sp + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.size() < 3 || !std::all_of(rest.begin(), rest.begin() + 3, Text::is_digit) ||
      (rest.size() > 3 && rest[3] != ' ' && rest[3] != '\t')) {
    a.malformed = "Malformed Status-Line: '" + printable(l) + "'";
    return false;
  }
  a.status = std::stol(std::string(rest.substr(0, 3)));
  rest.remove_prefix(3);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  a.reason = std::string(rest);
  return true;
}

// Parses one line of the response head as libcurl hands it over.
bool header_line(Attempt& a, std::string_view line) {
  a.last_activity = Clock::now();
  a.head_bytes += line.size();
  if (a.max_size && a.head_bytes > a.max_size) {
    a.too_large = true;
    return false;
  }
  std::string_view l = line;
  while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
  if (starts_with(line, "HTTP/")) return status_line(a, l);
  if (l.empty()) return true;  // the end of the head
  if (l.front() == ' ' || l.front() == '\t') {
    // A folded line continues the previous field.
    if (a.last_header.empty()) {
      a.malformed = "Malformed header line: '" + printable(l) + "'";
      return false;
    }
    std::size_t b = l.find_first_not_of(" \t");
    Value& v = a.headers[a.last_header];
    Value& target = v.is_array() ? v.back() : v;
    target = target.get<std::string>() + " " + std::string(l.substr(b));
    return true;
  }
  std::size_t colon = l.find(':');
  if (colon == 0 || colon == std::string_view::npos ||
      !std::all_of(l.begin(), l.begin() + colon, [](unsigned char c) { return c > 0x1f && c != 0x7f; })) {
    a.malformed = "Malformed header line: '" + printable(l) + "'";
    return false;
  }
  std::string name = field_name(l.substr(0, colon));
  std::string_view value = l.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (name == "content-length" && a.body.empty()) {
    unsigned long long n = std::strtoull(std::string(value).c_str(), nullptr, 10);
    // Refused before a byte of it is read, rather than after the memory is spent.
    if (a.max_size && n > a.max_size && a.status >= 200 && a.expect_body) {
      a.too_large = true;
      return false;
    }
    a.body.reserve(static_cast<std::size_t>(std::min<unsigned long long>(n, 16u << 20)));
  }
  a.last_header = name;
  add_header(a.headers, std::move(name), std::string(value));
  return true;
}

// No exception may cross libcurl: a failure in a callback ends the transfer instead.
size_t on_header(char* data, size_t size, size_t n, void* p) {
  auto* a = static_cast<Attempt*>(p);
  try {
    return header_line(*a, std::string_view(data, size * n)) ? size * n : 0;
  } catch (const std::exception& e) {
    a->malformed = std::string("Cannot read the response head: ") + e.what();
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t n, void* p) {
  auto* a = static_cast<Attempt*>(p);
  a->last_activity = Clock::now();
  if (a->max_size && a->body.size() + size * n > a->max_size) {
    a->too_large = true;
    return 0;
  }
  try {
    a->body.append(data, size * n);
  } catch (const std::exception& e) {
    a->malformed = std::string("Cannot keep the response body: ") + e.what();
    return 0;
  }
  return size * n;
}

// How long the current wait may still last; nothing without a limit.
std::optional<Clock::duration> wait_left(const Attempt& a, Clock::time_point now) {
  if (a.limit <= 0) return std::nullopt;
  return a.last_activity + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(a.limit)) - now;
}

// Called while the transfer runs (whenever the transfer loop below wakes): ends a wait that has
// lasted as long as the limit. libcurl's own limits cover the connection step only.
int on_progress(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* a = static_cast<Attempt*>(p);
  auto now = Clock::now();
  if (a->interrupted && *a->interrupted) {
    bool stop = true;
    try {
      stop = (*a->interrupted)();
    } catch (...) {
    }
    if (stop) {
      a->was_interrupted = true;
      return 1;
    }
  }
  if (dlnow != a->last_dl || ulnow != a->last_ul) {
    a->last_dl = dlnow;
    a->last_ul = ulnow;
    a->last_activity = now;
    return 0;
  }
  if (auto left = wait_left(*a, now); left && *left <= Clock::duration::zero()) {
    a->timed_out = true;
    return 1;
  }
  return 0;
}

// Called before each sending of the request. A second call within one transfer is libcurl
// resending on a new connection because the kept-alive one closed; that is allowed only where
// a resend is safe, and only once.
int on_prereq(void* p, char*, char*, int, int) {
  auto* a = static_cast<Attempt*>(p);
  a->last_activity = Clock::now();
  ++a->prereq_calls;
  if (a->prereq_calls > 1 && (!a->allow_inner_retry || (a->max_sends && a->prereq_calls > a->max_sends))) {
    a->inner_retry_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// Opens the sockets of the transfer. Once the request has gone out, a new connection can only
// be libcurl's resend; where that is not allowed, refuse the socket rather than connect in vain.
curl_socket_t on_open_socket(void* p, curlsocktype, curl_sockaddr* addr) {
  auto* a = static_cast<Attempt*>(p);
  if (a->prereq_calls > 0 && (!a->allow_inner_retry || (a->max_sends && a->prereq_calls >= a->max_sends))) {
    a->inner_retry_refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

// Certificate names: a wildcard whose base is a public suffix ("*.co.uk") never matches.
// libcurl's own name check still runs; this one only narrows it.
struct TLSCheck {
  std::string host;
  PublicSuffix* publicsuffix = nullptr;
};

// Each TLS context (one per connection) owns its own copy of the check: a kept-alive connection
// in the process-wide cache outlives the client that opened it, and a renegotiation on it must
// not reach into a client that is gone.
void free_tls_check(void*, void* p, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<TLSCheck*>(p); }

int tls_check_index() {
  static int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, free_tls_check);
  return index;
}

bool name_matches(std::string name, const std::string& host, PublicSuffix* psl) {
  name = field_name(name);
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name == host) return true;
  if (name.size() <= 2 || !starts_with(name, "*.")) return false;
  std::string base = name.substr(2);
  std::size_t dot = host.find('.');
  if (dot == 0 || dot == std::string::npos || host.substr(dot + 1) != base) return false;
  try {
    return psl && !psl->is_public_suffix(base, false);
  } catch (...) {
    return false;  // without the list a wildcard cannot be judged: refuse it
  }
}

bool certificate_allows(X509* cert, const TLSCheck& check) {
  std::string host = field_name(check.host);
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (!host.empty() && host.front() == '[') return true;  // IPv6 literal: libcurl checks it
  unsigned char addr[16];
  if (inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1) return true;

  std::vector<std::string> names;
  auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (sans) {
    for (int i = 0; i < sk_GENERAL_NAME_num(sans); ++i) {
      const GENERAL_NAME* gn = sk_GENERAL_NAME_value(sans, i);
      if (gn->type != GEN_DNS) continue;
      const ASN1_IA5STRING* s = gn->d.dNSName;
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
    }
    GENERAL_NAMES_free(sans);
  }
  if (names.empty()) {
    X509_NAME* subject = X509_get_subject_name(cert);
    for (int i = -1; (i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) >= 0;) {
      const ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
    }
  }
  for (const auto& n : names)
    if (name_matches(n, host, check.publicsuffix)) return true;
  return false;
}

int verify_certificate(int preverify_ok, X509_STORE_CTX* store) {
  if (!preverify_ok || X509_STORE_CTX_get_error_depth(store) != 0) return preverify_ok;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* check = ssl ? static_cast<TLSCheck*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), tls_check_index())) : nullptr;
  if (!check) return preverify_ok;
  bool allowed = false;
  try {
    allowed = certificate_allows(X509_STORE_CTX_get_current_cert(store), *check);
  } catch (...) {
    allowed = false;  // cannot judge the names: refuse
  }
  if (allowed) return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
  return 0;
}

CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* p) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  TLSCheck* own = nullptr;
  try {
    own = new TLSCheck(*static_cast<const TLSCheck*>(p));
  } catch (...) {
    return CURLE_OUT_OF_MEMORY;
  }
  delete static_cast<TLSCheck*>(SSL_CTX_get_ex_data(ctx, tls_check_index()));
  if (SSL_CTX_set_ex_data(ctx, tls_check_index(), own) != 1) {
    delete own;
    return CURLE_OUT_OF_MEMORY;
  }
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), verify_certificate);
  return CURLE_OK;
}

// One connection cache, TLS session cache and name cache for every client of the process, so
// that a client made after another one (the key-set fetch, then the call-back) reuses its idle
// kept-alive connection instead of paying a new handshake. libcurl decides which connection
// fits a request: the same scheme, host and port and the same TLS settings (verification on or
// off, the trusted certificates), so a verifying client never gets a connection or a TLS
// session that was set up without verification.
// The program is single-threaded: no lock callbacks are installed, and libcurl then takes no
// locks on the share.
// A child made by fork must not touch its parent's connections (both would write into the same
// TLS streams): the share remembers the process that made it, and a child makes its own. The
// parent's share is left alone in the child, since cleaning it up would close the parent's
// connections.
struct ProcessShare {
  CURLSH* handle = nullptr;
  pid_t pid = 0;
};

CURLSH* process_share() {
  static ProcessShare share;
  pid_t pid = ::getpid();
  if (share.handle && share.pid == pid) return share.handle;
  share = {};
  CURLSH* handle = curl_share_init();
  if (!handle) return nullptr;  // no sharing: each client keeps its own caches
  if (curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
      curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
      curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
    curl_share_cleanup(handle);
    return nullptr;
  }
  share = {handle, pid};
  return handle;
}

bool marker_file_present() {
  struct stat st {};
  return ::stat(NO_VERIFY_TOUCHFILE_PATH, &st) == 0 && S_ISREG(st.st_mode);
}

// Seconds to the millisecond, without trailing zeros ("30", "2.5").
std::string seconds_text(double seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", seconds);
  std::string s = buf;
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

Value failure(const std::string& url, std::string error) {
  if (error.empty() || error.back() != '\n') error.push_back('\n');
  Value headers = {{"content-type", "text/plain"}, {"content-length", std::to_string(error.size())}};
  return Value{{"success", false},
               {"url", url},
               {"status", 599},
               {"reason", REASON_599},
               {"content", std::move(error)},
               {"headers", std::move(headers)}};
}

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* l = curl_slist_append(list, line.c_str());
    if (!l) return false;
    list = l;
    return true;
  }
};

}  // namespace

std::string field_name(std::string_view name) { return Text::to_lower(name); }

struct FastSSLVerify::Impl {
  Options options;
  bool verify = true;
  double wait_limit = 0;
  std::optional<Clock::time_point> deadline;  // of the request under way, with total_timeout
  std::string agent;
  PublicSuffix* publicsuffix = nullptr;
  CURL* curl = nullptr;
  CURLSH* share = nullptr;  // the process share the handle is attached to
  CURLM* multi = nullptr;   // the transfer loop's, made by multi_pid
  pid_t multi_pid = 0;
  TLSCheck tls;
  char errbuf[CURL_ERROR_SIZE] = {};

  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
    if (multi && multi_pid == ::getpid()) curl_multi_cleanup(multi);
  }

  bool setup();
  void setup_tls();
  void attach_process_share();
  std::optional<std::string> header_block(SList& list, const Headers& headers, bool has_content) const;
  void set_method_and_body(const std::string& method, const std::optional<std::string>& content, bool fresh);
  std::optional<long> time_left_ms() const;
  CURLcode transfer(Attempt& a);
  void start_attempt(Attempt& a, const std::string& method, bool allow_inner_retry, const UrlParts& parts);
  Value result(CURLcode code, Attempt& a, const std::string& url, const UrlParts& parts) const;
  Value perform(const std::string& method, const std::string& url, const UrlParts& parts, const Headers& headers,
                const std::optional<std::string>& content, bool fresh, bool allow_inner_retry);
  Value request_once(const std::string& method, const std::string& url, const Headers& headers,
                     const std::optional<std::string>& content);
  std::string error_text(CURLcode code, const Attempt& a, const std::string& url, const UrlParts& parts) const;
};

bool FastSSLVerify::Impl::setup() {
  if (curl) return true;
  static const bool global_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!global_ok || !(curl = curl_easy_init())) return false;
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_prereq);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  if (!options.keep_alive) curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  if (wait_limit > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(wait_limit * 1000));
  setup_tls();
  return true;
}

// Certificate checks on or off, our name check beside libcurl's, and the trusted certificates.
void FastSSLVerify::Impl::setup_tls() {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  if (verify) {
    tls.publicsuffix = publicsuffix;
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &tls);
  }
  const Value& ca_file = member(options.SSL_options, "SSL_ca_file");
  if (ca_file.is_string()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.get_ref<const std::string&>().c_str());
  const Value& ca_path = member(options.SSL_options, "SSL_ca_path");
  if (ca_path.is_string()) curl_easy_setopt(curl, CURLOPT_CAPATH, ca_path.get_ref<const std::string&>().c_str());
}

std::string FastSSLVerify::Impl::error_text(CURLcode code, const Attempt& a, const std::string& url,
                                            const UrlParts& parts) const {
  std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
  std::string where = parts.host + (parts.port.empty() ? "" : ":" + parts.port);
  if (a.was_interrupted) return "The request was interrupted";
  if (a.too_large) return "The response is larger than the limit of " + std::to_string(a.max_size) + " bytes";
  if (!a.malformed.empty()) return a.malformed;
  // libcurl ends the transfer at the deadline to the millisecond, rounded down.
  if (deadline && Clock::now() + std::chrono::milliseconds(100) >= *deadline &&
      (code == CURLE_OPERATION_TIMEDOUT || a.timed_out))
    return "Timed out: the request took longer than its limit of " + seconds_text(options.total_timeout) +
           " seconds in all";
  if (a.inner_retry_refused) return "Socket closed by remote server before it answered the request";
  if (a.timed_out || code == CURLE_OPERATION_TIMEDOUT)
    return "Timed out while waiting for socket to become ready (" + detail + ")";
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      if (parts.scheme != "http" && parts.scheme != "https") return "Unsupported URL scheme '" + parts.scheme + "'";
      return "Malformed Status-Line: " + detail;
    case CURLE_URL_MALFORMAT:
      return "Cannot parse URL: '" + printable(url) + "'";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Could not resolve host '" + parts.host + "': " + detail;
    case CURLE_COULDNT_CONNECT:
      return "Could not connect to '" + where + "': " + detail;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return "SSL connection failed for " + parts.host + ": " + detail;
    case CURLE_GOT_NOTHING:
      return "Unexpected end of stream: the server closed the connection without a response";
    case CURLE_PARTIAL_FILE:
      return "Unexpected end of stream while reading the response body: " + detail;
    case CURLE_RECV_ERROR:
      return parts.scheme == "https" ? "SSL read error: " + detail : "Could not read from socket: " + detail;
    case CURLE_SEND_ERROR:
      return "Socket closed by remote server: " + detail;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return "Malformed response: " + detail;
    default:
      return std::string(curl_easy_strerror(code)) + ": " + detail;
  }
}

// Attached before every transfer rather than once: after a fork the process share is a new one.
void FastSSLVerify::Impl::attach_process_share() {
  if (CURLSH* current = process_share(); current != share) {
    curl_easy_setopt(curl, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr));
    share = curl_easy_setopt(curl, CURLOPT_SHARE, current) == CURLE_OK ? current : nullptr;
  }
}

// The header block: the client's defaults under the request's own (names compared without
// regard to case), and libcurl's own additions turned off where we send nothing like them.
// Gives the error text of a field that cannot be sent.
std::optional<std::string> FastSSLVerify::Impl::header_block(SList& list, const Headers& headers,
                                                             bool has_content) const {
  bool has_content_type = false;
  auto add = [&](const std::string& name, const std::string& value) -> std::optional<std::string> {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return is_token_char(c); }))
      return "Invalid HTTP header field name: '" + printable(name) + "'";
    if (value.find_first_of("\r\n", 0) != std::string::npos || value.find('\0') != std::string::npos)
      return "Invalid HTTP header field value for '" + name + "'";
    if (field_name(name) == "content-type") has_content_type = true;
    // "Name;" is libcurl's way to send a field with an empty value ("Name:" would remove it).
    if (!list.add(value.empty() ? name + ";" : name + ": " + value)) return "Out of memory";
    return std::nullopt;
  };
  std::vector<std::string> own;
  for (const auto& [name, value] : headers) own.push_back(field_name(name));
  for (const auto& [name, value] : options.default_headers) {
    if (std::find(own.begin(), own.end(), field_name(name)) != own.end()) continue;
    if (auto err = add(name, value)) return err;
  }
  for (const auto& [name, value] : headers)
    if (auto err = add(name, value)) return err;
  list.add("Expect:");
  if (has_content && !has_content_type) list.add("Content-Type:");
  if (!options.keep_alive) list.add("Connection: close");
  return std::nullopt;
}

void FastSSLVerify::Impl::set_method_and_body(const std::string& method, const std::optional<std::string>& content,
                                              bool fresh) {
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || content) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(content ? content->size() : 0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, content ? content->data() : "");
  }
  // A body makes libcurl send POST: every other method, GET with a body included, is named as asked.
  if (method != "POST" && method != "HEAD" && (method != "GET" || content))
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Without keep-alive the request never takes an idle connection from the shared cache either.
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, fresh || !options.keep_alive ? 1L : 0L);
}

// What is left of the request's total time, in milliseconds (0: no limit); nothing once it
// has run out.
std::optional<long> FastSSLVerify::Impl::time_left_ms() const {
  if (!deadline) return 0L;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return std::nullopt;
  return static_cast<long>(left);
}

// Runs the transfer to its end. libcurl's own loop (curl_easy_perform) wakes about once a second
// while nothing moves, so a wait could run up to a second past its limit; this one also wakes
// when the current wait's limit runs out, and ends the transfer there. A child made by fork
// makes its own loop, as it makes its own share.
CURLcode FastSSLVerify::Impl::transfer(Attempt& a) {
  if (multi_pid != ::getpid()) {
    multi = curl_multi_init();
    multi_pid = ::getpid();
  }
  if (!multi || curl_multi_add_handle(multi, curl) != CURLM_OK) return curl_easy_perform(curl);
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    bool done = false;
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == curl) {
        result = m->data.result;
        done = true;
      }
    }
    if (done) break;
    long wait_ms = 1000;
    long libcurl_ms = -1;
    if (curl_multi_timeout(multi, &libcurl_ms) == CURLM_OK && libcurl_ms >= 0) wait_ms = std::min(wait_ms, libcurl_ms);
    if (auto left = wait_left(a, Clock::now())) {
      if (*left <= Clock::duration::zero()) {
        a.timed_out = true;
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      // Rounded up: waking a moment early would only loop once more.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*left).count();
      wait_ms = std::min<long>(wait_ms, static_cast<long>(ms));
    }
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
  }
  curl_multi_remove_handle(multi, curl);
  return result;
}

// The attempt's limits, and the attempt as the data of every callback.
void FastSSLVerify::Impl::start_attempt(Attempt& a, const std::string& method, bool allow_inner_retry,
                                        const UrlParts& parts) {
  a.limit = wait_limit;
  a.max_size = options.max_size;
  a.expect_body = method != "HEAD";
  a.interrupted = &options.interrupted;
  // A request that is not idempotent goes out again only on libcurl's own resend, which it makes
  // only when a reused connection closed before any byte of the answer came back; and only once.
  a.allow_inner_retry = allow_inner_retry || options.resend_unanswered;
  if (!allow_inner_retry && options.resend_unanswered) a.max_sends = 2;
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &a);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &a);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &a);
  tls.host = parts.host;
  errbuf[0] = '\0';
}

// The response of a finished transfer, or the failure (with the number of sendings, which
// decides whether one more try is worth it).
Value FastSSLVerify::Impl::result(CURLcode code, Attempt& a, const std::string& url, const UrlParts& parts) const {
  if (code != CURLE_OK || !a.malformed.empty() || a.too_large || a.status == 0) {
    Value r =
        failure(url, code == CURLE_OK && a.malformed.empty() && !a.too_large ? "Malformed response: no status line"
                                                                             : error_text(code, a, url, parts));
    r["_attempts"] = a.prereq_calls;
    return r;
  }
  return Value{{"success", a.status >= 200 && a.status <= 299},
               {"url", url},
               {"status", a.status},
               {"reason", std::move(a.reason)},
               {"content", std::move(a.body)},
               {"headers", std::move(a.headers)},
               {"protocol", std::move(a.protocol)}};
}

Value FastSSLVerify::Impl::perform(const std::string& method, const std::string& url, const UrlParts& parts,
                                   const Headers& headers, const std::optional<std::string>& content, bool fresh,
                                   bool allow_inner_retry) {
  if (!setup()) return failure(url, "The HTTP library could not be initialised");
  attach_process_share();
  SList list;
  if (auto err = header_block(list, headers, content.has_value())) return failure(url, *err);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.list);
  set_method_and_body(method, content, fresh);
  const std::optional<long> total_ms = time_left_ms();
  if (!total_ms)
    return failure(url, "Timed out: the request took longer than its limit of " + seconds_text(options.total_timeout) +
                            " seconds in all");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, *total_ms);

  Attempt a;
  start_attempt(a, method, allow_inner_retry, parts);
  CURLcode code = transfer(a);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
  return result(code, a, url, parts);
}

Value FastSSLVerify::Impl::request_once(const std::string& method, const std::string& url, const Headers& headers,
                                        const std::optional<std::string>& content) {
  auto parts = split_url(url);
  if (!parts) return failure(url, "Cannot parse URL: '" + printable(url) + "'");
  if (parts->scheme != "http" && parts->scheme != "https")
    return failure(url, "Unsupported URL scheme '" + printable(parts->scheme) + "'");
  bool safe = idempotent(method);
  Value r = perform(method, url, *parts, headers, content, false, safe);
  if (r["status"] == 599) {
    int attempts = r.value("_attempts", 0);
    r.erase("_attempts");
    // One more try on a new connection, unless libcurl already made it.
    if (safe && attempts < 2 && retryable_error(r["content"].get_ref<const std::string&>())) {
      r = perform(method, url, *parts, headers, content, true, false);
      r.erase("_attempts");
    }
  }
  return r;
}

FastSSLVerify::FastSSLVerify(Options options) : impl_(std::make_unique<Impl>()) {
  // The certificate-name check always uses the system's public-suffix handle: a caller's entry
  // for it is replaced, not refused.
  if (options.SSL_options.is_object()) options.SSL_options.erase(std::string(SSL_VERIFYCN_PUBLICSUFFIX));
  for (const auto& [name, value] : options.SSL_options.items()) {
    if ((name != "SSL_ca_file" && name != "SSL_ca_path") || !value.is_string())
      throw Exception::InvalidParameter("The TLS setting “[_1]” is not supported.", {name}, {{"name", name}});
  }
  impl_->verify = options.verify_SSL ? *options.verify_SSL : !marker_file_present();
  impl_->publicsuffix = &PublicSuffix::get_io_socket_ssl_publicsuffix_handle();
  impl_->wait_limit = options.connect_timeout > 0 ? options.connect_timeout : options.timeout;
  impl_->agent = options.agent.empty() ? std::string("Quorix-HTTP-Tiny-FastSSLVerify/") + VERSION : options.agent;
  impl_->options = std::move(options);
}

FastSSLVerify::~FastSSLVerify() = default;
FastSSLVerify::FastSSLVerify(FastSSLVerify&&) noexcept = default;
FastSSLVerify& FastSSLVerify::operator=(FastSSLVerify&&) noexcept = default;

void FastSSLVerify::set_default_agent(std::string agent) {
  if (impl_->options.agent.empty()) {
    impl_->agent = std::move(agent);
    if (impl_->curl) curl_easy_setopt(impl_->curl, CURLOPT_USERAGENT, impl_->agent.c_str());
  }
}

Value FastSSLVerify::request(std::string_view method, std::string_view url, const RequestOptions& options) {
  impl_->deadline.reset();
  if (impl_->options.total_timeout > 0)
    impl_->deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(impl_->options.total_timeout));
  std::string current_method(method);
  std::string current_url(url);
  std::optional<std::string> content = options.content;
  Value redirects = Value::array();
  for (;;) {
    Value r = impl_->request_once(current_method, current_url, options.headers, content);
    long status = r["status"].get<long>();
    const Value& location = member(r["headers"], "location");
    bool follow = status == 303 || ((status == 301 || status == 302 || status == 307 || status == 308) &&
                                    (current_method == "GET" || current_method == "HEAD"));
    if (status == 599 || !follow || !location.is_string() ||
        static_cast<int>(redirects.size()) >= impl_->options.max_redirect) {
      if (!redirects.empty()) r["redirects"] = std::move(redirects);
      return r;
    }
    std::string next = location.get<std::string>();
    if (starts_with(next, "/")) {
      auto parts = split_url(current_url);
      next = parts->scheme + "://" + parts->host + (parts->port.empty() ? "" : ":" + parts->port) + next;
    } else {
      auto parts = split_url(next);
      if (!parts || parts->host.empty()) {
        redirects.push_back(std::move(r));
        Value f = failure(current_url, "Cannot parse URL: '" + printable(next) + "'");
        f["redirects"] = std::move(redirects);
        return f;
      }
    }
    if (status == 303) {
      current_method = "GET";
      content.reset();
    }
    redirects.push_back(std::move(r));
    current_url = std::move(next);
  }
}

bool FastSSLVerify::verify_SSL() const noexcept { return impl_->verify; }
double FastSSLVerify::connect_timeout() const noexcept { return impl_->options.connect_timeout; }
const Value& FastSSLVerify::SSL_options() const noexcept { return impl_->options.SSL_options; }
PublicSuffix* FastSSLVerify::SSL_verifycn_publicsuffix() const noexcept { return impl_->publicsuffix; }
const Headers& FastSSLVerify::default_headers() const noexcept { return impl_->options.default_headers; }
Headers& FastSSLVerify::mutable_default_headers() noexcept { return impl_->options.default_headers; }

}  // namespace Quorix::HTTP::Tiny
