// The HTTPS client against real servers on loopback: certificates from a CA made at test
// time, trusted through the system bundle (bind-mounted in this process's own namespace).
#include "Quorix/HTTP/Client.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Quorix/Exception.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/PublicSuffix.hpp"
#include "support/Child.hpp"
#include "support/TestCA.hpp"
#include "support/TestServer.hpp"

namespace {

using Quorix::HTTP::Client;
using quorix_test::Reply;
using quorix_test::Request;
using quorix_test::TestServer;

// One CA per process, trusted by the system store; a.co.uk and friends resolve to loopback.
quorix_test::TestCA& ca() {
  // The static local is built once, on the first call. It is a pointer that is not deleted, so the
  // CA outlives static objects torn down at exit. Trust and host names are set up inside the
  // initializer, so a caller that holds a certificate from here can count on both being in place.
  static quorix_test::TestCA* ca = [] {
    auto* c = new quorix_test::TestCA;
    quorix_test::trust_only(c->cert_pem());
    quorix_test::use_hosts({"a.co.uk", "a.example.net", "other.test", "a.xn--55qx5d.cn"});
    return c;
  }();
  return *ca;
}

// Base of the tests that talk to a server. SetUp calls ca() even for tests that use nothing but
// self-signed certificates, because they too depend on the replaced trust store.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ca(); }
  // Issues a new key pair on every call, for the name "localhost" that the servers' default URLs
  // are expected to match.
  static quorix_test::KeyPair localhost_cert() { return ca().issue({"localhost"}); }
};

// The network exception of a request, or a failure when there is none.
Quorix::Exception::Network network_error(const std::function<void()>& call) {
  // Just the network exception is caught. Any other type passes through to the test framework and
  // fails the test there, so callers that drop the returned value still check both that the call
  // threw and what it threw.
  try {
    call();
  } catch (const Quorix::Exception::Network& e) {
    return e;
  }
  // ADD_FAILURE records the failure without leaving the function, which has to return something.
  // The placeholder exception lets the caller's remaining checks and cleanup run.
  ADD_FAILURE() << "no network exception";
  return Quorix::Exception::Network("none");
}

// The plain success path. The query string has to reach the server as part of the target, and
// url() has to give back the address as asked, since no redirect changed it.
TEST_F(ClientTest, TrustedCertificateSucceeds) {
  TestServer server(localhost_cert(),
                    [](const Request& r) { return Reply::ok("body of " + r.target, {"Content-Type: text/plain"}); });
  Client client;
  auto r = client.get(server.url("/x?y=1"));
  EXPECT_TRUE(r.success());
  EXPECT_EQ(r.status(), 200);
  EXPECT_EQ(r.reason(), "OK");
  EXPECT_EQ(r.protocol(), "HTTP/1.1");
  EXPECT_EQ(r.content(), "body of /x?y=1");
  EXPECT_EQ(r.url(), server.url("/x?y=1"));
  EXPECT_EQ(r.header("Content-Type"), "text/plain");
  EXPECT_TRUE(r.redirects().empty());
  // ASSERT rather than EXPECT, because the next line indexes the first recorded request and must
  // not run on an empty list.
  ASSERT_EQ(server.requests(), 1);
  // rfind with start position 0 can match at the very beginning or not at all, so comparing with 0
  // is a prefix test that leaves the rest of the value open.
  EXPECT_EQ(server.seen()[0].header("User-Agent").rfind("Quorix-HTTP-Client/", 0), 0u);
}

// One certificate and the host it is asked for: names go into the certificate, host goes into the
// URL, and ok says whether the client must accept the pair.
struct CertCase {
  const char* name;
  std::vector<std::string> names;
  bool self_signed;
  const char* host;
  bool ok;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is printed by its name
// instead of as raw bytes.
void PrintTo(const CertCase& c, std::ostream* os) { *os << c.name; }

class CertificateTest : public ClientTest, public ::testing::WithParamInterface<CertCase> {};

// The same server code runs for good and bad certificates. A refused case has to fail during the
// handshake, which is why the request count matters as much as the exception.
TEST_P(CertificateTest, VerifiesChainAndName) {
  const CertCase& c = GetParam();
  auto pair = c.self_signed ? quorix_test::TestCA::self_signed(c.names) : ca().issue(c.names);
  TestServer server(pair, [](const Request&) { return Reply::ok("reached"); });
  Client client;
  if (c.ok) {
    EXPECT_EQ(client.get(server.url("/", c.host)).content(), "reached");
  } else {
    auto e = network_error([&] { client.get(server.url("/", c.host)); });
    EXPECT_EQ(e.get("url"), server.url("/", c.host));
    // The text must mention SSL, so a failed name lookup or a refused connection cannot pass for a
    // certificate error.
    EXPECT_NE(Quorix::text(e.get("error")).find("SSL"), std::string::npos) << Quorix::text(e.get("error"));
    // Zero requests shows that the client gave up before sending the request line, its headers or
    // a body to a peer it could not verify.
    EXPECT_EQ(server.requests(), 0);
  }
}

// The wildcard cases differ in what lies under the star. By label matching alone *.co.uk would
// cover a.co.uk, but co.uk is a public suffix, so the match is refused; example.net is a
// registrable domain, so *.example.net is accepted for a.example.net. The punycode case asks the
// same of a suffix written in its encoded form.
INSTANTIATE_TEST_SUITE_P(
    Certificates, CertificateTest,
    ::testing::Values(CertCase{"SelfSigned", {"localhost"}, true, "localhost", false},
                      CertCase{"OtherName", {"other.test"}, false, "localhost", false},
                      CertCase{"WildcardOnPublicSuffix", {"*.co.uk"}, false, "a.co.uk", false},
                      CertCase{"WildcardOnRegistrableDomain", {"*.example.net"}, false, "a.example.net", true},
                      CertCase{"SecondNameMatches", {"other.test", "localhost"}, false, "localhost", true},
                      CertCase{"PunycodeWildcardOnPublicSuffix", {"*.xn--55qx5d.cn"}, false, "a.xn--55qx5d.cn", false}),
    [](const auto& info) { return info.param.name; });

// The marker decides the default of verify_SSL when a client is built, and an explicit option
// overrides it. The steps share one path on disk, so their order matters: directory, removal,
// file, removal.
TEST_F(ClientTest, MarkerFileTurnsVerificationOffUnlessTheCallerAsks) {
  TestServer server(quorix_test::TestCA::self_signed({"localhost"}), [](const Request&) { return Reply::ok("in"); });
  const std::string marker = Quorix::HTTP::Tiny::NO_VERIFY_TOUCHFILE_PATH;

  // A directory at the path is not the marker.
  ASSERT_EQ(::mkdir(marker.c_str(), 0700), 0);
  EXPECT_TRUE(Client().verify_SSL());
  ASSERT_EQ(::rmdir(marker.c_str()), 0);

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next client looks for it.
  std::ofstream(marker).put('\n');
  Client relaxed;
  EXPECT_FALSE(relaxed.verify_SSL());
  EXPECT_EQ(relaxed.get(server.url()).content(), "in");

  // The marker still exists here and the certificate is self-signed, so a failure proves that the
  // caller's true wins over the marker.
  Client strict({.verify_SSL = true});
  network_error([&] { strict.get(server.url()); });

  // The path is not private to this test. A marker left behind would turn verification off for
  // default clients in later tests.
  ASSERT_EQ(::unlink(marker.c_str()), 0);
  EXPECT_TRUE(Client().verify_SSL());  // tested at every construction
}

// One 404 seen through both error modes. By default it is an ordinary response with success()
// false; in the dying mode the same status, reason, body and headers arrive as fields of the
// exception.
TEST_F(ClientTest, HttpErrorIsReturnedOrThrown) {
  TestServer server(localhost_cert(), [](const Request&) {
    return Reply::status(404, "Not Found", "{\"message\":\"gone\"}", {"Content-Type: application/json"});
  });
  Client client;
  auto r = client.get(server.url("/missing"));
  EXPECT_FALSE(r.success());
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(r.reason(), "Not Found");

  try {
    client.die_on_http_error().get(server.url("/missing"));
    FAIL() << "no exception";
  } catch (const Quorix::Exception::HTTP& e) {
    EXPECT_EQ(e.status(), 404);
    EXPECT_EQ(e.reason(), "Not Found");
    EXPECT_EQ(e.content(), "{\"message\":\"gone\"}");
    EXPECT_EQ(e.get("method"), "GET");
    EXPECT_EQ(e.get("content_type"), "application/json");
    EXPECT_EQ(e.get("url"), server.url("/missing"));
    EXPECT_EQ(e.get("success"), false);
    // An exception carries an empty array when nothing was redirected, while the JSON form of a
    // response reads as null there.
    EXPECT_EQ(e.get("redirects"), Quorix::Value::array());
  }
  // Goes back to returning errors on the client that has just thrown, so the mode can be switched
  // between requests and the client stays usable after an exception.
  EXPECT_EQ(client.return_on_http_error().get(server.url("/missing")).status(), 404);
}

// The response describes the last hop, /new, while redirects() holds the answers passed on the
// way, here the single 301 from /old.
TEST_F(ClientTest, FollowsRedirectAndRecordsIt) {
  TestServer server(localhost_cert(), [](const Request& r) {
    if (r.target == "/old") return Reply::status(301, "Moved Permanently", "moved", {"Location: /new"});
    return Reply::ok("new place");
  });
  auto r = Client().get(server.url("/old"));
  EXPECT_EQ(r.status(), 200);
  EXPECT_EQ(r.content(), "new place");
  EXPECT_EQ(r.url(), server.url("/new"));
  auto redirects = r.redirects();
  ASSERT_EQ(redirects.size(), 1u);
  EXPECT_EQ(redirects[0].status(), 301);
  EXPECT_EQ(redirects[0].url(), server.url("/old"));
  // The Location value is kept as the server sent it. The relative "/new" is resolved for the next
  // request, as r.url() shows, without rewriting the recorded header.
  EXPECT_EQ(redirects[0].header("location"), "/new");

  // Conversion to a JSON value exposes the history as "redirects". The key "_qu_redirects" must
  // not leak into what callers serialize.
  Quorix::Value json = r;
  EXPECT_FALSE(json.contains("_qu_redirects"));
  ASSERT_EQ(json["redirects"].size(), 1u);
  EXPECT_EQ(json["redirects"][0]["status"], 301);
  EXPECT_EQ(json["status"], 200);
  EXPECT_EQ(Quorix::Value(Client().get(server.url("/new")))["redirects"], nullptr);
}

// Status 303 turns a POST into a GET without a body, while 302 after a POST is handed back to the
// caller. That makes three requests: the POST and GET of the first call, then the lone POST of the
// second.
TEST_F(ClientTest, RedirectMethodRules) {
  TestServer server(localhost_cert(), [](const Request& r) {
    if (r.target == "/see-other") return Reply::status(303, "See Other", "", {"Location: /result"});
    if (r.target == "/found") return Reply::status(302, "Found", "", {"Location: /result"});
    return Reply::ok(r.method + " " + r.body);
  });
  Client client;
  auto r = client.post(server.url("/see-other"), {.content = "a=1"});
  EXPECT_EQ(r.content(), "GET ");  // the body is not sent again
  // The test server reads an absent header as an empty string, so this says that no Content-Length
  // was sent along with the dropped body.
  EXPECT_EQ(server.seen().back().header("Content-Length"), "");

  auto kept = client.post(server.url("/found"), {.content = "a=1"});
  EXPECT_EQ(kept.status(), 302);  // not followed for POST
  EXPECT_FALSE(kept.success());
  EXPECT_EQ(server.requests(), 3);
}

// With max_redirect 0 the first 302 is the final answer. It is not treated as an HTTP error, so
// die_on_http_error lets it through instead of throwing.
TEST_F(ClientTest, RedirectsOffReturnsTheRedirectEvenWhenDyingOnErrors) {
  TestServer server(localhost_cert(),
                    [](const Request&) { return Reply::status(302, "Found", "", {"Location: /elsewhere"}); });
  Client client({.max_redirect = 0});
  auto r = client.die_on_http_error().get(server.url("/"));
  EXPECT_EQ(r.status(), 302);
  EXPECT_TRUE(r.redirects().empty());
  EXPECT_EQ(server.requests(), 1);
}

TEST_F(ClientTest, RedirectLimitEndsWithTheLastRedirect) {
  TestServer server(localhost_cert(), [](const Request& r) {
    // The target is a counter after the slash, so each answer points one further: /0 leads to /1,
    // /1 to /2, and the chain has no end of its own.
    int n = std::stoi(r.target.substr(1));
    return Reply::status(302, "Found", "", {"Location: /" + std::to_string(n + 1)});
  });
  // A limit of 2 permits two follow-ups: /0 and /1 are recorded as redirects, /2 is fetched, and
  // its 302 is returned because the limit is used up. Running out of redirects is not an
  // exception.
  auto r = Client({.max_redirect = 2}).get(server.url("/0"));
  EXPECT_EQ(r.status(), 302);
  EXPECT_EQ(r.url(), server.url("/2"));
  EXPECT_EQ(r.redirects().size(), 2u);
  EXPECT_EQ(server.requests(), 3);
}

// Header lookup ignores case, and lines whose names differ in case alone count as the same header.
// A repeated header reads as an array in order of arrival, a single one as a string, an absent one
// as null.
TEST_F(ClientTest, RepeatedHeadersKeepTheirOrder) {
  TestServer server(localhost_cert(), [](const Request&) {
    return Reply::ok("", {"Set-Cookie: a=1", "X-Single: one", "Set-Cookie: b=2", "set-cookie: c=3"});
  });
  auto r = Client().get(server.url());
  Quorix::Value cookies = r.header("SET-COOKIE");
  EXPECT_EQ(cookies, Quorix::Value::array({"a=1", "b=2", "c=3"}));
  cookies.push_back("d=4");
  EXPECT_EQ(r.header("set-cookie").size(), 3u);  // the response gave out a copy
  EXPECT_EQ(r.header("x-single"), "one");
  EXPECT_TRUE(r.header("x-absent").is_null());
  // headers() must hand out a copy as well: erasing from it leaves the response's own lookup
  // unchanged.
  Quorix::Value all = r.headers();
  all.erase("x-single");
  EXPECT_EQ(r.header("x-single"), "one");
}

// The reply is the request's number on its connection, so "2" means reuse and "1" means a fresh
// connection. One connection for the keeping client plus two for the closing one gives three.
TEST_F(ClientTest, KeepAliveReusesOneConnection) {
  TestServer server(localhost_cert(), [](const Request& r) { return Reply::ok(std::to_string(r.index)); });
  Client kept;
  EXPECT_EQ(kept.get(server.url()).content(), "1");
  EXPECT_EQ(kept.get(server.url()).content(), "2");
  EXPECT_EQ(server.connections(), 1);

  // The idle connection of the first client is still around at this point, and a client without
  // keep-alive must not pick it up.
  Client closing({.keep_alive = false});
  EXPECT_EQ(closing.get(server.url()).content(), "1");
  EXPECT_EQ(closing.get(server.url()).content(), "1");
  EXPECT_EQ(server.connections(), 3);
  EXPECT_EQ(server.seen().back().header("Connection"), "close");
}

// Clients made one after the other in one process share the idle kept-alive connection.
TEST_F(ClientTest, LaterClientReusesTheConnectionOfAnEarlierOne) {
  // The reply is "connection/request on it", so "1/2" below means the second request on the first
  // connection.
  TestServer server(localhost_cert(), [](const Request& r) {
    return Reply::ok(std::to_string(r.connection) + "/" + std::to_string(r.index));
  });
  {
    // The inner scope destroys the first client before the second is made, so the connection has
    // to be held somewhere that outlives a single client.
    Client first;
    EXPECT_EQ(first.get(server.url()).content(), "1/1");
  }
  Client second;
  // A POST may use the idle connection too; reuse does not depend on the method.
  EXPECT_EQ(second.post(server.url(), {.content = "x"}).content(), "1/2");
  EXPECT_EQ(server.connections(), 1);
}

// Without keep-alive on either side, each client has a connection of its own.
struct KeepAliveCase {
  const char* name;
  bool first_keep_alive, second_keep_alive;
};

// GoogleTest prints the parameter through this operator, which keeps failure messages down to the
// case name.
std::ostream& operator<<(std::ostream& os, const KeepAliveCase& c) { return os << c.name; }

class SharedKeepAliveTest : public ClientTest, public ::testing::WithParamInterface<KeepAliveCase> {};

// Reuse needs both sides: the first client has to leave its connection open and the second has to
// be willing to take it. With either one off, the second request is answered from connection 2.
TEST_P(SharedKeepAliveTest, KeepAliveOffOnEitherClientOpensTwoConnections) {
  const auto& c = GetParam();
  TestServer server(localhost_cert(), [](const Request& r) { return Reply::ok(std::to_string(r.connection)); });
  Client first({.keep_alive = c.first_keep_alive});
  EXPECT_EQ(first.get(server.url()).content(), "1");
  // Built after the first request is complete, so an idle connection would be there to take if the
  // first client had kept one.
  Client second({.keep_alive = c.second_keep_alive});
  EXPECT_EQ(second.get(server.url()).content(), "2");
  EXPECT_EQ(server.connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(Clients, SharedKeepAliveTest,
                         ::testing::Values(KeepAliveCase{"FirstOff", false, true},
                                           KeepAliveCase{"SecondOff", true, false},
                                           KeepAliveCase{"BothOff", false, false}),
                         [](const auto& info) { return info.param.name; });

// A connection (or TLS session) made without verification is never handed to a verifying
// client: against a certificate nobody trusts, the verifying client fails on a new connection.
TEST_F(ClientTest, VerifyingClientDoesNotReuseAnUnverifiedConnection) {
  // The self-signed certificate makes reuse visible: on the relaxed client's connection the strict
  // request would succeed, with no handshake left in which to refuse the certificate.
  TestServer untrusted(quorix_test::TestCA::self_signed({"localhost"}),
                       [](const Request& r) { return Reply::ok(std::to_string(r.connection)); });
  Client relaxed({.verify_SSL = false});
  EXPECT_EQ(relaxed.get(untrusted.url()).content(), "1");
  Client strict({.verify_SSL = true});
  network_error([&] { strict.get(untrusted.url()); });
  // The strict client's attempt counts as a connection although its handshake fails. A count of 1
  // would mean that it had not tried one of its own.
  EXPECT_EQ(untrusted.connections(), 2);

  // Against a trusted certificate the verifying client succeeds, still on a connection of its own.
  TestServer trusted(localhost_cert(), [](const Request& r) { return Reply::ok(std::to_string(r.connection)); });
  Client unverified({.verify_SSL = false});
  EXPECT_EQ(unverified.get(trusted.url()).content(), "1");
  // Success alone would prove nothing here, because the certificate is good either way. The body
  // "2" is what shows that the unverified connection was left alone.
  Client verifying({.verify_SSL = true});
  EXPECT_EQ(verifying.get(trusted.url()).content(), "2");
  EXPECT_EQ(trusted.connections(), 2);
}

// A forked child opens its own connection instead of writing into its parent's.
TEST_F(ClientTest, ForkedChildDoesNotUseTheParentsConnections) {
  TestServer server(localhost_cert(), [](const Request& r) { return Reply::ok(std::to_string(r.connection)); });
  Client parent;
  EXPECT_EQ(parent.get(server.url()).content(), "1");
  // The child reports through a string, where an empty one means success. Both its new client and
  // the client inherited from the parent must answer "2": the first opens connection 2 and the
  // second reuses it, so the inherited client has to drop the parent's connection as well.
  EXPECT_EQ(quorix_test::in_child([&]() -> std::string {
              std::string got = Client().get(server.url()).content();
              std::string again = parent.get(server.url()).content();
              return got == "2" && again == "2" ? "" : "child got " + got + " and " + again;
            }),
            "");
  EXPECT_EQ(server.connections(), 2);
  // Runs after the child has finished. Had the child written to or shut down the shared TLS
  // stream, this request could not be answered on connection 1.
  EXPECT_EQ(Client().get(server.url()).content(), "1");  // the parent's own connection is intact
}

// The server reads the second request on the first connection, then closes it unanswered.
TEST_F(ClientTest, ClosedKeptAliveConnectionIsRetriedOnlyForIdempotentMethods) {
  TestServer server(localhost_cert(), [](const Request& r) {
    // Matches just the second request on the first connection. A resend arrives as request 1 on
    // connection 2 and is answered, so the test can tell a retry from a plain failure.
    if (r.connection == 1 && r.index == 2) return Reply::close();
    return Reply::ok(r.method + " on " + std::to_string(r.connection));
  });
  Client client;
  EXPECT_EQ(client.get(server.url()).content(), "GET on 1");
  EXPECT_EQ(client.get(server.url()).content(), "GET on 2");
  // Three requests for two calls: the first GET, the second GET that got no answer, and its resend
  // on connection 2.
  EXPECT_EQ(server.requests(), 3);

  TestServer post_server(localhost_cert(), [](const Request& r) {
    if (r.connection == 1 && r.index == 2) return Reply::close();
    return Reply::ok(r.method + " on " + std::to_string(r.connection));
  });
  Client poster;
  EXPECT_EQ(poster.post(post_server.url(), {.content = "x"}).content(), "POST on 1");
  // The server has read this POST and may have acted on it, so a silent resend could apply it
  // twice. The client reports the failure and leaves the decision to the caller.
  auto e = network_error([&] { poster.post(post_server.url(), {.content = "x"}); });
  EXPECT_EQ(e.get("method"), "POST");
  EXPECT_EQ(post_server.requests(), 2);  // sent once, never again
  EXPECT_EQ(post_server.connections(), 1);
}

// The same server as above, for a client that asks for the resend: a POST whose reused
// connection closed before any answer goes out once more, on a new connection, and only once.
TEST_F(ClientTest, AnUnansweredPostOnAClosedReusedConnectionIsResentWhenAskedFor) {
  TestServer server(localhost_cert(), [](const Request& r) {
    if (r.connection == 1 && r.index == 2) return Reply::close();
    if (r.target == "/always-closes" && r.index > 1) return Reply::close();
    return Reply::ok(r.method + " " + r.body + " on " + std::to_string(r.connection));
  });
  // The caller accepts here that a POST may be delivered twice, and the resend replaces the
  // exception seen with default options.
  Client poster({.resend_unanswered = true});
  EXPECT_EQ(poster.post(server.url(), {.content = "x"}).content(), "POST x on 1");
  // Body "y" in the answer shows that the resend carries the content again, not just the method
  // and headers. The lost attempt and the resend bring the count to three requests on two
  // connections.
  EXPECT_EQ(poster.post(server.url(), {.content = "y"}).content(), "POST y on 2");
  EXPECT_EQ(server.requests(), 3);
  EXPECT_EQ(server.connections(), 2);

  // A fresh connection that closes unanswered is not a reason to send again.
  TestServer closing(localhost_cert(), [](const Request&) { return Reply::close(); });
  // A different server, so there is no idle connection to reuse. The close then says nothing about
  // a stale connection, and the single request is reported as failed.
  network_error([&] { poster.post(closing.url(), {.content = "z"}); });
  EXPECT_EQ(closing.requests(), 1);
}

// total_timeout bounds the request however steadily the peer keeps it alive; the wait limit
// alone never ends it.
TEST_F(ClientTest, TheTotalTimeoutEndsAPeerThatTricklesForEver) {
  // The declared length is far more than can arrive during the test, and the steady trickle keeps
  // restarting the wait limit of 1 second. That leaves total_timeout as the limit to end it.
  TestServer server(localhost_cert(), [](const Request&) {
    return Reply::drip("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", std::string(100000, 'x'), 200);
  });
  Client client({.timeout = 1, .total_timeout = 2});
  auto start = std::chrono::steady_clock::now();
  auto e = network_error([&] { client.get(server.url()); });
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The lower bound rules out the 1-second wait limit as the cause, and leaves a little slack
  // below 2 seconds for timer differences.
  EXPECT_GE(took, 1.9);
  EXPECT_LT(took, 4);
  EXPECT_EQ(Quorix::text(e.get("error")), "Timed out: the request took longer than its limit of 2 seconds in all");
}

// The limit has to hold however the size becomes known: from Content-Length, from chunks, from the
// end of the connection, or in the head itself.
TEST_F(ClientTest, MaxSizeRefusesALargerAnswer) {
  const std::string big(4096, 'b');
  TestServer server(localhost_cert(), [&](const Request& r) {
    // Chunk sizes are hexadecimal, so 1000 here announces 4096 bytes, the length of big.
    if (r.target == "/chunked")
      return Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + big + "\r\n0\r\n\r\n");
    // With neither a length nor chunks, the end of the connection ends the body, so the client
    // learns the size just by counting what arrives.
    if (r.target == "/close-delimited") return Reply::raw("HTTP/1.1 200 OK\r\n\r\n" + big, true);
    // The body is empty and the head alone passes 1000 bytes. Without a check on the head, a peer
    // could make the client store header data without bound.
    if (r.target == "/fat-head")
      return Reply::raw("HTTP/1.1 200 OK\r\nX-Filler: " + big + "\r\nContent-Length: 0\r\n\r\n");
    if (r.target == "/fits") return Reply::ok(std::string(1000, 'f'));
    return Reply::ok(big);
  });
  Client client({.max_size = 1000});
  // The body is exactly 1000 bytes and the head comes on top of it, so the head is not added to
  // the body's count.
  EXPECT_EQ(client.get(server.url("/fits")).content().size(), 1000u) << "exactly the limit is fine";
  for (const char* path : {"/length", "/chunked", "/close-delimited", "/fat-head"}) {
    auto e = network_error([&] { client.get(server.url(path)); });
    EXPECT_EQ(Quorix::text(e.get("error")), "The response is larger than the limit of 1000 bytes") << path;
  }
  EXPECT_EQ(Client().get(server.url("/length")).content(), big) << "no limit unless asked";
}

// The caller's stop signal ends a request at once, whatever the peer does.
TEST_F(ClientTest, AnInterruptedRequestEndsAtOnce) {
  TestServer server(localhost_cert(), [](const Request&) { return Reply::silent(); });
  auto start = std::chrono::steady_clock::now();
  // The callback turns true 300 ms after start, and a timeout of 30 seconds keeps the wait limit
  // out of the way. Finishing within 3 seconds therefore means that the callback is asked while
  // the client waits, not just between reads. It captures start by reference, so start must
  // outlive the request.
  Client client({.timeout = 30, .interrupted = [&] {
                   return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
                 }});
  auto e = network_error([&] { client.post(server.url(), {.content = "x"}); });
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(took, 3);
  EXPECT_EQ(Quorix::text(e.get("error")), "The request was interrupted");
}

TEST_F(ClientTest, SilentServerHitsTheWaitLimit) {
  TestServer server(localhost_cert(), [](const Request&) { return Reply::silent(); });
  // In the second set connect_timeout also bounds the wait for an answer: the server has accepted
  // the connection and read the request, yet the call ends after about 1 second instead of 60.
  for (auto options : {Client::Options{.timeout = 1}, Client::Options{.timeout = 60, .connect_timeout = 1}}) {
    Client client(options);
    auto start = std::chrono::steady_clock::now();
    auto e = network_error([&] { client.get(server.url()); });
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 5);
    EXPECT_EQ(Quorix::text(e.get("error")).rfind("Timed out", 0), 0u) << Quorix::text(e.get("error"));
  }
  // An explicit 0 is kept as given and not mistaken for an option left unset.
  EXPECT_EQ(Client({.connect_timeout = 0}).connect_timeout(), 0);
}

// A wait ends when its limit runs out, not at the next whole second after it: a silent server,
// and one that answers only after three seconds, each against the wait limit alone and against
// connect_timeout in its place. (The margin above the limit leaves room for a busy machine; the
// wait used to run a whole second over.)
TEST_F(ClientTest, AWaitEndsAtItsLimit) {
  TestServer silent(localhost_cert(), [](const Request&) { return Reply::silent(); });
  TestServer slow(localhost_cert(), [](const Request&) {
    // Sleeps in the handler, so the connection and the request go through at once and the delay
    // falls entirely on the wait for the answer.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return Reply::ok("late");
  });
  const struct {
    const char* what;
    // A reference, so both servers must be declared before the table and live as long as it does.
    TestServer& server;
    Client::Options options;
    double limit;
  } cases[] = {
      {"silent, timeout 2", silent, {.timeout = 2}, 2},
      {"silent, connect_timeout 1", silent, {.timeout = 60, .connect_timeout = 1}, 1},
      {"silent, timeout 1.5", silent, {.timeout = 1.5}, 1.5},
      {"3-second answer, timeout 1", slow, {.timeout = 1}, 1},
      {"3-second answer, connect_timeout 2", slow, {.timeout = 60, .connect_timeout = 2}, 2},
  };
  for (const auto& c : cases) {
    Client client(c.options);
    auto start = std::chrono::steady_clock::now();
    auto e = network_error([&] { client.get(c.server.url()); });
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, c.limit - 0.01) << c.what;
    // The fractional case is the sharpest: for a limit of 1.5 the accepted range is 1.49 to 1.9
    // seconds, so a wait rounded up to 2 whole seconds fails.
    EXPECT_LT(took, c.limit + 0.4) << c.what;
    EXPECT_EQ(Quorix::text(e.get("error")).rfind("Timed out", 0), 0u) << c.what << ": " << Quorix::text(e.get("error"));
  }
  // An answer within the limit is no failure.
  EXPECT_EQ(Client({.timeout = 4}).get(slow.url()).content(), "late");
}

TEST_F(ClientTest, RefusedConnectionIsANetworkErrorWithTheUrl) {
  // The inner block starts a server just to learn a port, then destroys it. Nothing listens there
  // afterwards, so the connection is refused at once instead of timing out.
  int port;
  {
    TestServer gone([](const Request&) { return Reply::ok(""); });
    port = gone.port();
  }
  const std::string url = "https://localhost:" + std::to_string(port) + "/path";
  // return_on_http_error concerns answers with an error status. Without any answer the call still
  // throws.
  auto e = network_error([&] { Client().return_on_http_error().get(url); });
  EXPECT_EQ(e.get("url"), url);
  EXPECT_EQ(e.get("method"), "GET");
  EXPECT_EQ(e.get("redirects"), Quorix::Value::array());
  std::string error = Quorix::text(e.get("error"));
  EXPECT_FALSE(error.empty());
  // The error text has no trailing newline, unlike the content of the base client's response
  // below, which ends with one.
  EXPECT_NE(error.back(), '\n');
  EXPECT_NE(Quorix::Exception::get_string(e).find(url), std::string::npos);

  // The base client never throws: the failure is a response of its own.
  Quorix::Value r = Quorix::HTTP::Tiny::FastSSLVerify().request("GET", url);
  // Status 599 marks a response made up by the client itself, with the error text as its content
  // and headers that describe that text.
  EXPECT_EQ(r["status"], 599);
  EXPECT_EQ(r["success"], false);
  EXPECT_EQ(r["url"], url);
  const std::string& content = r["content"].get_ref<const std::string&>();
  EXPECT_EQ(content.back(), '\n');
  EXPECT_EQ(r["headers"]["content-type"], "text/plain");
  // The length covers the final newline too, so the made-up headers agree with the content.
  EXPECT_EQ(r["headers"]["content-length"], std::to_string(content.size()));
  EXPECT_FALSE(r.contains("redirects"));
}

// A raw reply, the beginning of the error it must cause, and how many times the client asks before
// giving up.
struct BadCase {
  const char* name;
  std::string reply;
  const char* error_prefix;
  int requests;  // what the server sees: a GET that met a closed stream is sent once more
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadResponseTest : public ClientTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadResponseTest, GivesANetworkError) {
  const BadCase& c = GetParam();
  // The handler gives the same bytes to every request, so a resend meets the same fault and the
  // call still ends in an exception.
  TestServer server(localhost_cert(), [&](const Request&) { return Reply::raw(c.reply, true); });
  auto e = network_error([&] { Client().get(server.url("/")); });
  EXPECT_EQ(Quorix::text(e.get("error")).rfind(c.error_prefix, 0), 0u) << Quorix::text(e.get("error"));
  EXPECT_EQ(server.requests(), c.requests);
}

// The request count separates two kinds of failure. A stream that ends early, such as 9 body bytes
// where 100 were declared, may be a lost connection, so the GET is sent twice. Bytes that arrived
// but make no sense would not improve on a resend, so they fail after one request.
INSTANTIATE_TEST_SUITE_P(
    BadInput, BadResponseTest,
    ::testing::Values(
        BadCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\nnothing else\r\n\r\n", "Malformed Status-Line", 1},
        BadCase{"TruncatedBody", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", "Unexpected end", 2},
        BadCase{"HeaderWithoutColon", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nno colon here\r\n\r\n", "Malformed", 1},
        BadCase{"EmptyReply", "", "Unexpected end", 2},
        BadCase{"LocationNotAUrl", "HTTP/1.1 301 Moved\r\nLocation: not a url\r\nContent-Length: 0\r\n\r\n",
                "Cannot parse URL", 1}),
    [](const auto& info) { return info.param.name; });

// The 301 is recorded before its target is rejected, so the exception still tells the caller how
// far the request got.
TEST_F(ClientTest, LocationNotAUrlKeepsTheRedirectSoFar) {
  TestServer server(localhost_cert(),
                    [](const Request&) { return Reply::status(301, "Moved", "", {"Location: ftp://elsewhere/"}); });
  auto e = network_error([&] { Client().get(server.url("/a")); });
  ASSERT_EQ(e.get("redirects").size(), 1u);
  EXPECT_EQ(e.get("redirects")[0]["status"], 301);
}

// Header names are compared without regard to case: "x-trace" in the request displaces the default
// "X-Trace", while the untouched default X-Team is still sent.
TEST_F(ClientTest, DefaultHeadersMergeUnderTheRequestsOwn) {
  TestServer server(localhost_cert(), [](const Request&) { return Reply::ok(""); });
  Client client({.default_headers = {{"X-Team", "core"}}});
  EXPECT_EQ(client.set_default_header("X-Trace", "default"), 1);
  client.get(server.url(), {.headers = {{"x-trace", "mine"}, {"Accept", "application/json"}}});
  Request seen = server.seen().back();
  EXPECT_EQ(seen.header("X-Trace"), "mine");
  EXPECT_EQ(seen.header("X-Team"), "core");
  EXPECT_EQ(seen.header("Accept"), "application/json");
  // Looking up one header would not reveal a second line with the default value, so the lines are
  // counted; strcasecmp gives 0 on a match.
  int traces = 0;
  for (const auto& [n, v] : seen.headers) traces += strcasecmp(n.c_str(), "x-trace") == 0;
  EXPECT_EQ(traces, 1);

  // Deleting returns the removed value, and an empty optional when there was nothing to remove, so
  // the second call is harmless.
  EXPECT_EQ(client.delete_default_header("X-TRACE"), "default");
  EXPECT_EQ(client.delete_default_header("X-Trace"), std::nullopt);
  client.get(server.url());
  EXPECT_EQ(server.seen().back().header("X-Trace"), "");
}

// A line break in a value would start a header line of its own, and a space is not valid in a
// header name. Both are reported as network errors, and the request count shows that nothing was
// sent.
TEST_F(ClientTest, HeaderInjectionIsRefusedBeforeSending) {
  TestServer server(localhost_cert(), [](const Request&) { return Reply::ok(""); });
  Client client;
  network_error([&] { client.get(server.url(), {.headers = {{"X-A", "v\r\nX-Injected: 1"}}}); });
  network_error([&] { client.get(server.url(), {.headers = {{"Bad Name", "v"}}}); });
  EXPECT_EQ(server.requests(), 0);
}

// The handler echoes method, body and Content-Type with colons between them. "PUT:p:" therefore
// also says that the client adds no Content-Type when the caller gives none.
TEST_F(ClientTest, MethodsAndBodiesReachTheServer) {
  TestServer server(localhost_cert(), [](const Request& r) {
    return Reply::ok(r.method + ":" + r.body + ":" + r.header("Content-Type"));
  });
  Client client;
  EXPECT_EQ(client.post(server.url(), {.headers = {{"Content-Type", "application/json"}}, .content = "{}"}).content(),
            "POST:{}:application/json");
  EXPECT_EQ(client.put(server.url(), {.content = "p"}).content(), "PUT:p:");
  EXPECT_EQ(client.patch(server.url(), {.content = "q"}).content(), "PATCH:q:");
  EXPECT_EQ(client.delete_(server.url()).content(), "DELETE::");
  auto head = client.head(server.url());
  EXPECT_EQ(head.status(), 200);
  EXPECT_EQ(head.content(), "");
  // Follows the HEAD request on the same connection. A client that expected a body after the HEAD
  // answer would hang or read this answer wrongly.
  EXPECT_EQ(client.get(server.url()).content(), "GET::");
  // All six requests travel over one connection, so a method or body left over from an earlier one
  // would show in the echoes above.
  EXPECT_EQ(server.connections(), 1);
}

// Giving content does not turn a GET into a POST, nor does it change DELETE. The requests run on
// one client so that state carried from one to the next would be noticed.
TEST_F(ClientTest, BodyKeepsTheMethodAsked) {
  TestServer server(localhost_cert(), [](const Request& r) { return Reply::ok(r.method + ":" + r.body); });
  Client client;
  EXPECT_EQ(client.request("GET", server.url(), {.content = "g"}).content(), "GET:g");
  EXPECT_EQ(client.request("DELETE", server.url(), {.content = "d"}).content(), "DELETE:d");
  EXPECT_EQ(client.request("OPTIONS", server.url()).content(), "OPTIONS:");
  // The method of one request does not stay on the connection's handle for the next.
  EXPECT_EQ(client.get(server.url()).content(), "GET:");
}

TEST_F(ClientTest, TlsSettingsAreCopiedAndUnknownOnesRefused) {
  Quorix::Value mine = {{"SSL_ca_file", "/etc/ssl/certs/ca-certificates.crt"}};
  Client client({.SSL_options = mine});
  EXPECT_EQ(client.SSL_options(), mine);
  // Compares addresses: the client has to use the shared handle itself, not an equal copy.
  EXPECT_EQ(client.SSL_verifycn_publicsuffix(), &Quorix::PublicSuffix::get_io_socket_ssl_publicsuffix_handle());
  // An option that is not supported is refused in the constructor. Ignoring it would leave the
  // caller believing that a TLS setting was in force.
  EXPECT_THROW(Client({.SSL_options = {{"SSL_verify_callback", "x"}}}), Quorix::Exception::InvalidParameter);
}

// A caller's own public-suffix entry is replaced by the client's handle: accepted whatever it
// holds, and the name check still refuses a wildcard on a public suffix.
TEST_F(ClientTest, ACallersPublicSuffixEntryIsReplaced) {
  const Quorix::Value ca_file = "/etc/ssl/certs/ca-certificates.crt";
  const struct {
    // The table pairs what the caller passes with what SSL_options() must return: the
    // public-suffix entry is gone whether it was a string, null or an object, and entries beside
    // it stay.
    const char* what;
    Quorix::Value given;
    Quorix::Value kept;
  } cases[] = {
      {"alone", {{"SSL_verifycn_publicsuffix", "mine"}}, Quorix::Value::object()},
      {"null", {{"SSL_verifycn_publicsuffix", nullptr}}, Quorix::Value::object()},
      {"beside a CA file",
       {{"SSL_verifycn_publicsuffix", {{"x", 1}}}, {"SSL_ca_file", ca_file}},
       {{"SSL_ca_file", ca_file}}},
  };
  // The certificate comes from the trusted CA and its wildcard would match a.co.uk by labels, so
  // the public-suffix check is what refuses it.
  TestServer server(ca().issue({"*.co.uk"}), [](const Request&) { return Reply::ok("reached"); });
  for (const auto& c : cases) {
    // Taken before the client is built, to show that the entry is removed from the client's own
    // copy and not from the caller's value.
    const Quorix::Value before = c.given;
    Client client({.SSL_options = c.given});
    EXPECT_EQ(c.given, before) << c.what;
    EXPECT_EQ(client.SSL_options(), c.kept) << c.what;
    EXPECT_EQ(client.SSL_verifycn_publicsuffix(), &Quorix::PublicSuffix::get_io_socket_ssl_publicsuffix_handle())
        << c.what;
    network_error([&] { client.get(server.url("/", "a.co.uk")); });
  }
  EXPECT_EQ(server.requests(), 0);
}

// Works on a response built by hand, so it needs neither a server nor the CA and uses TEST without
// the fixture.
TEST(ClientResponse, AccessorsSetAndCopy) {
  Client::Response r(Quorix::Value{{"status", 201}, {"success", true}, {"extra", 1}, {"headers", {{"a", "b"}}}});
  EXPECT_EQ(r.status(), 201);
  // With an argument the accessor stores the value and returns the new one; without an argument it
  // reads it back.
  EXPECT_EQ(r.status(500), 500);
  EXPECT_EQ(r.status(), 500);
  EXPECT_EQ(r.reason("Bad"), "Bad");
  Quorix::Value json = r.TO_JSON();
  // The JSON form holds the known fields, so the unknown "extra" is dropped on the way out.
  EXPECT_FALSE(json.contains("extra"));
  EXPECT_EQ(json["redirects"], nullptr);
  EXPECT_EQ(json["headers"]["a"], "b");
}

}  // namespace
