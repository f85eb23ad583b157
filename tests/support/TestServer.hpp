// A scripted HTTP server on loopback, with or without TLS, for client tests.
//
//   quorix_test::TestCA ca;
//   quorix_test::TestServer server(ca.issue({"localhost"}), [](const quorix_test::Request& r) {
//     return quorix_test::Reply::ok("hello");
//   });
//   client.get(server.url("/path"));
//   EXPECT_EQ(server.connections(), 1);
//
// The handler sees every request (method, target, headers in order, body, and which
// connection and which request on it) and answers with raw bytes, or by closing the
// connection, or by staying silent. Each connection has its own thread; the destructor stops
// and joins them all. A TLS handshake the client refuses just ends that connection.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestCA.hpp"

namespace quorix_test {

struct Request {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent
  std::string body;
  int connection = 0;  // 1 for the first connection the server accepted
  int index = 0;       // 1 for the first request on its connection

  // The first value of a header, compared without regard to case; "" when absent.
  std::string header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return {};
  }
};

struct Reply {
  enum Action { Respond, Close, Silent } action = Respond;
  std::string bytes;         // the raw response
  bool close_after = false;  // close the connection once the bytes are sent
  int drip_ms = 0;           // > 0: after the bytes, `dripped` goes out one byte at a time, this far apart
  std::string dripped;

  static Reply raw(std::string bytes, bool close_after = false) { return {Respond, std::move(bytes), close_after}; }
  static Reply status(int code, const std::string& reason, const std::string& body,
                      const std::vector<std::string>& extra_headers = {}) {
    std::string r = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n";
    for (const auto& h : extra_headers) r += h + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return {Respond, std::move(r), false};
  }
  static Reply ok(const std::string& body, const std::vector<std::string>& extra_headers = {}) {
    return status(200, "OK", body, extra_headers);
  }
  static Reply close() { return {Close, {}, true}; }
  // A peer that is never silent for long and never done: the head at once, then the body one
  // byte at a time.
  static Reply drip(std::string head, std::string body, int every_ms) {
    return {Respond, std::move(head), true, every_ms, std::move(body)};
  }
  static Reply silent() { return {Silent, {}, false}; }
};

class TestServer {
 public:
  using Handler = std::function<Reply(const Request&)>;

  // A TLS server with this certificate and key.
  TestServer(const KeyPair& tls, Handler handler) : handler_(std::move(handler)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    BIO* cb = BIO_new_mem_buf(tls.cert_pem.data(), static_cast<int>(tls.cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO* kb = BIO_new_mem_buf(tls.key_pem.data(), static_cast<int>(tls.key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    bool ok = cert && key && SSL_CTX_use_certificate(ctx_, cert) == 1 && SSL_CTX_use_PrivateKey(ctx_, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cb);
    BIO_free(kb);
    if (!ok) throw std::runtime_error("test server: bad certificate or key");
    start();
  }
  // A plain HTTP server.
  explicit TestServer(Handler handler) : handler_(std::move(handler)) { start(); }

  ~TestServer() {
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    ::close(listen_fd_);
    if (ctx_) SSL_CTX_free(ctx_);
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/", const std::string& host = "localhost") const {
    return std::string(ctx_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + path;
  }
  int connections() const { return connections_; }
  int requests() const { return requests_; }
  std::vector<Request> seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  // One side of a connection: plain socket or TLS over it.
  struct Conn {
    int fd = -1;
    SSL* ssl = nullptr;
    const std::atomic<bool>* stop = nullptr;

    // Waits for input; false when the server stops or the wait ends without any.
    bool wait_readable(int ms_total) const {
      if (ssl && SSL_pending(ssl) > 0) return true;
      for (int waited = 0; waited < ms_total && !*stop; waited += 50) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) return true;
      }
      return false;
    }
    long read(char* buf, int n) const {
      if (!wait_readable(30000)) return -1;
      if (ssl) return SSL_read(ssl, buf, n);
      return ::recv(fd, buf, static_cast<size_t>(n), 0);
    }
    bool write(const std::string& s) const {
      std::size_t off = 0;
      while (off < s.size()) {
        long n = ssl ? SSL_write(ssl, s.data() + off, static_cast<int>(s.size() - off))
                     : ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
      }
      return true;
    }
  };

  void start() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("test server: cannot listen on loopback");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  void accept_loop() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;  // answers go out at once, not after the peer's delayed acknowledgement
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      int number = ++connections_;
      std::lock_guard<std::mutex> lock(mutex_);
      threads_.emplace_back([this, fd, number] { serve(fd, number); });
    }
  }

  void serve(int fd, int number) {
    Conn c{fd, nullptr, &stop_};
    if (ctx_) {
      c.ssl = SSL_new(ctx_);
      SSL_set_fd(c.ssl, fd);
      if (!c.wait_readable(10000) || SSL_accept(c.ssl) != 1) {
        ERR_clear_error();
        finish(c);
        return;
      }
    }
    std::string buffer;
    for (int index = 1; !stop_; ++index) {
      std::optional<Request> r = read_request(c, buffer);
      if (!r) break;
      r->connection = number;
      r->index = index;
      ++requests_;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(*r);
      }
      Reply reply = handler_(*r);
      if (reply.action == Reply::Close) break;
      if (reply.action == Reply::Silent) {
        while (!stop_) {
          char ignored[256];
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 50) > 0 && ::recv(fd, ignored, sizeof ignored, MSG_DONTWAIT) == 0) break;
        }
        break;
      }
      if (reply.drip_ms > 0) {
        if (!c.write(reply.bytes)) break;
        for (char byte : reply.dripped) {
          if (stop_ || !c.write(std::string(1, byte))) break;
          for (int waited = 0; waited < reply.drip_ms && !stop_; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        break;
      }
      if (!c.write(reply.bytes) || reply.close_after) break;
    }
    finish(c);
  }

  static void finish(Conn& c) {
    if (c.ssl) {
      SSL_free(c.ssl);
      ERR_clear_error();
    }
    ::close(c.fd);
  }

  static std::optional<Request> read_request(const Conn& c, std::string& buffer) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      char buf[4096];
      long n = c.read(buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer.append(buf, static_cast<std::size_t>(n));
    }
    Request r;
    std::string head = buffer.substr(0, end + 2);
    buffer.erase(0, end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    std::size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string::npos || a == b) return std::nullopt;
    r.method = line.substr(0, a);
    r.target = line.substr(a + 1, b - a - 1);
    r.version = line.substr(b + 1);
    for (std::size_t pos = line_end + 2; pos < head.size();) {
      std::size_t e = head.find("\r\n", pos);
      std::string h = head.substr(pos, e - pos);
      pos = e + 2;
      std::size_t colon = h.find(':');
      if (colon == std::string::npos) continue;
      std::size_t v = h.find_first_not_of(' ', colon + 1);
      r.headers.emplace_back(h.substr(0, colon), v == std::string::npos ? "" : h.substr(v));
    }
    std::size_t length = 0;
    if (std::string cl = r.header("Content-Length"); !cl.empty()) length = std::stoul(cl);
    while (buffer.size() < length) {
      char buf[4096];
      long n = c.read(buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer.append(buf, static_cast<std::size_t>(n));
    }
    r.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return r;
  }

  Handler handler_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::vector<Request> seen_;
};

}  // namespace quorix_test
