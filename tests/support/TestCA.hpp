// A throwaway certificate authority made at test time, for TLS servers on loopback.
//
//   quorix_test::TestCA ca;                                   // new key and self-signed CA
//   auto server = ca.issue({"localhost", "*.example.net"});   // leaf certificate and key (PEM)
//   auto rogue = quorix_test::TestCA::self_signed({"localhost"});
//   quorix_test::trust_only(ca.cert_pem());                   // the system bundle, privately
//
// Keys are P-256 (fast to make). trust_only and use_hosts replace the system CA bundle and
// /etc/hosts by bind mounts in a mount namespace of this process alone (made on first use;
// call them before starting threads), so nothing outside the test ever sees the change.
// Failures throw std::runtime_error.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Files.hpp"

namespace quorix_test {

struct KeyPair {
  std::string cert_pem;
  std::string key_pem;
};

namespace tls_detail {

inline void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

inline EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key generation");
  return key;
}

inline std::string key_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key output");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

inline std::string cert_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(PEM_write_bio_X509(bio, cert) == 1, "certificate output");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

inline void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for key, signed by issuer_key (issuer null: self-signed).
inline X509* make_cert(EVP_PKEY* key, const std::string& cn, const std::vector<std::string>& dns, bool is_ca,
                       X509* issuer, EVP_PKEY* issuer_key) {
  static long serial = 1;
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(::getpid()) * 1000 + serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  add_ext(cert, signer, NID_basic_constraints, is_ca ? "critical,CA:TRUE" : "CA:FALSE");
  add_ext(cert, signer, NID_subject_key_identifier, "hash");
  if (is_ca) {
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert, signer, NID_authority_key_identifier, "keyid");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
  }
  if (!dns.empty()) {
    std::string san;
    for (const auto& d : dns) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    add_ext(cert, signer, NID_subject_alt_name, san);
  }
  check(X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

// This process's own mount namespace, made once.
inline void private_mounts() {
  static bool done = false;
  if (done) return;
  check(::unshare(CLONE_NEWNS) == 0, "unshare(CLONE_NEWNS)");
  check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "making mounts private");
  done = true;
}

// A directory for files a program needs while it runs (the benchmark's CA file), removed at
// exit.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/quorix-tls.XXXXXX";
    check(::mkdtemp(tmpl) != nullptr, "mkdtemp");
    std::string d = tmpl;
    static std::string to_remove = d;
    std::atexit([] { std::system(("rm -rf '" + to_remove + "'").c_str()); });
    return d;
  }();
  return dir;
}

// Mounts a file with this content over target. The file is removed at once: the mount keeps
// it alive for as long as the namespace lasts, and nothing is left behind in /tmp.
inline void bind_file(const std::string& content, const std::string& name, const std::string& target) {
  private_mounts();
  char tmpl[] = "/tmp/quorix-mount.XXXXXX";
  check(::mkdtemp(tmpl) != nullptr, "mkdtemp");
  std::string path = std::string(tmpl) + "/" + name;
  write_file(path, content);
  int rc = ::mount(path.c_str(), target.c_str(), nullptr, MS_BIND, nullptr);
  ::unlink(path.c_str());
  ::rmdir(tmpl);
  check(rc == 0, ("bind mount over " + target).c_str());
}

}  // namespace tls_detail

class TestCA {
 public:
  explicit TestCA(const std::string& name = "Quorix Test CA") : key_(tls_detail::new_key()) {
    cert_ = tls_detail::make_cert(key_, name, {}, true, nullptr, nullptr);
  }
  ~TestCA() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  TestCA(const TestCA&) = delete;
  TestCA& operator=(const TestCA&) = delete;

  std::string cert_pem() const { return tls_detail::cert_pem(cert_); }

  // A server certificate for the DNS names (the first is also the common name).
  KeyPair issue(const std::vector<std::string>& dns_names) const {
    EVP_PKEY* key = tls_detail::new_key();
    X509* cert =
        tls_detail::make_cert(key, dns_names.empty() ? "server" : dns_names.front(), dns_names, false, cert_, key_);
    KeyPair pair{tls_detail::cert_pem(cert), tls_detail::key_pem(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return pair;
  }

  // A certificate that signs itself, trusted by nobody.
  static KeyPair self_signed(const std::vector<std::string>& dns_names) {
    EVP_PKEY* key = tls_detail::new_key();
    X509* cert = tls_detail::make_cert(key, dns_names.empty() ? "server" : dns_names.front(), dns_names, false, nullptr,
                                       nullptr);
    KeyPair pair{tls_detail::cert_pem(cert), tls_detail::key_pem(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return pair;
  }

 private:
  EVP_PKEY* key_;
  X509* cert_;
};

// The system trust store (the bundle libcurl reads) holds only these certificates.
inline void trust_only(const std::string& pem) {
  tls_detail::bind_file(pem, "bundle.pem", "/etc/ssl/certs/ca-certificates.crt");
}

// /etc/hosts resolves these names to 127.0.0.1 (and localhost stays localhost).
inline void use_hosts(const std::vector<std::string>& names) {
  std::string hosts = "127.0.0.1 localhost";
  for (const auto& n : names) hosts += " " + n;
  tls_detail::bind_file(hosts + "\n", "hosts", "/etc/hosts");
}

}  // namespace quorix_test
