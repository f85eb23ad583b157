// The call-back client against the simulated dashboard service: what goes over the wire and how
// every kind of answer ends.
#include <functional>
#include <stdexcept>
#include <utility>

#include "Quorix/Exception.hpp"
#include "Quorix/WPDashboard/Client.hpp"
#include "e2e/harness.hpp"

namespace {

using namespace quorix_e2e;
using Quorix::Value;
using Quorix::WPDashboard::Client;

class ClientE2E : public Harness {
 protected:
  // The challenge holds a space and an ampersand, so a client that did not encode it would send a
  // broken query.
  static Client::Delivery options(const std::string& url = "https://dashboard.example.net/callback/connect") {
    return {.callback_url = url, .challenge = "a b&c", .api_key = "root:SECRETKEY", .scope = {{"all"}}};
  }
  // The error text, or "" when the dashboard accepted.
  static std::string send(const Client::Delivery& opts) {
    // Turns the exception into its text, so that one comparison covers both outcomes. Each call
    // uses a new Client, and no state passes from one delivery to the next through it.
    try {
      Client().send_api_key(opts);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(ClientE2E, PostsTheTokenAsJSONWithTheChallengeInTheQuery) {
  EXPECT_EQ(send(options()), "");
  // The scheme is accepted in upper case, and the address already has a query, so the challenge
  // must be joined with & and not with a second question mark.
  EXPECT_EQ(send(options("HTTPS://dashboard.example.net/callback/q?x=1")), "");
  Client::Delivery o = options();
  // An empty challenge counts as given and is sent as "challenge="; an unset one is refused, as
  // the next test shows.
  o.challenge = "";
  EXPECT_EQ(send(o), "");

  json got = received();
  ASSERT_EQ(got.size(), 3u) << got.dump();
  EXPECT_EQ(got[0]["method"], "POST");
  // The space becomes %20 and the ampersand %26, so "a b&c" arrives as one value.
  EXPECT_EQ(got[0]["url"], "/callback/connect?challenge=a%20b%26c");
  EXPECT_EQ(got[1]["url"], "/callback/q?x=1&challenge=a%20b%26c");
  EXPECT_EQ(got[2]["url"], "/callback/connect?challenge=");
  EXPECT_EQ(got[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(got[0]["headers"]["accept"], "application/json");
  json body = json::parse(got[0]["body"].get<std::string>());
  EXPECT_EQ(body["api_key"], "root:SECRETKEY");
  EXPECT_EQ(body["scope"], json::array({"all"}));
  // The token name is not among the delivery's options; the client adds it.
  EXPECT_EQ(body["token_name"], "wp_dashboard_link");
  EXPECT_EQ(body.size(), 3u);
}

TEST_F(ClientE2E, RefusesMissingOptionsAndPlainHTTPBeforeSendingAnything) {
  // Each entry clears one option of an otherwise complete delivery, and the error must name
  // exactly that option.
  const std::pair<const char*, std::function<void(Client::Delivery&)>> unset[] = {
      {"callback_url", [](Client::Delivery& d) { d.callback_url.reset(); }},
      {"challenge", [](Client::Delivery& d) { d.challenge.reset(); }},
      {"api_key", [](Client::Delivery& d) { d.api_key.reset(); }},
      {"scope", [](Client::Delivery& d) { d.scope.reset(); }},
  };
  for (const auto& [name, change] : unset) {
    Client::Delivery o = options();
    change(o);
    EXPECT_EQ(send(o), std::string(name) + " is undefined");
  }
  std::string e = send(options("http://dashboard.example.net/callback/connect"));
  EXPECT_NE(e.find("must begin with “https://”"), std::string::npos) << e;
  EXPECT_NE(e.find("http://dashboard.example.net/callback/connect"), std::string::npos) << e;
  // Counts over all the refusals above: none of them may have reached the dashboard.
  EXPECT_EQ(stats()["callbacks"], 0);
}

TEST_F(ClientE2E, EveryKindOfAnswerEndsAsTheDashboardMeantIt) {
  struct Case {
    json mode;
    const char* error;  // "" accepted, else a part of the message
  };
  auto custom = [](int status, const std::string& body) {
    return json{{"callback", "custom"}, {"status", status}, {"body", body}};
  };
  // A 2xx status alone is not acceptance. An empty body, or an object with neither a message nor a
  // filled errors list, is accepted; a message is a refusal even when it is empty. From an errors
  // list, texts and the message of each object are joined by spaces and other entries are skipped,
  // so {"message":"a"}, "b", {"code":1}, [1] gives "a b". If nothing usable is left, a fixed
  // sentence takes its place.
  const Case cases[] = {
      {custom(200, ""), ""},
      {custom(200, "{}"), ""},
      {custom(201, R"({"errors":[]})"), ""},
      {custom(200, R"({"status":"ok"})"), ""},
      {custom(200, R"({"message":""})"), "refused the API token: The dashboard service gave no error message."},
      {custom(200, R"({"errors":[{"message":"a"},"b",{"code":1},[1]]})"), "refused the API token: a b"},
      {custom(200, R"({"errors":[{"code":1}]})"),
       "refused the API token: The dashboard service gave no error message."},
      {custom(200, R"({"message":"nope"})"), "refused the API token: nope"},
      {custom(200, "[1,2]"), "is not a JSON object"},
      {custom(200, "not json"), "is not a JSON object"},
      {{{"callback", "302"}}, "with a redirect (302 Found)"},
      {{{"callback", "500"}}, "failed with the HTTP status 500 “Internal Server Error”"},
      {{{"callback", "errors"}}, "The server is already linked to another account. Try again later."},
      {custom(404, R"({"message":"no such server"})"), "no such server"},
      {custom(400, R"({"errors":[{"x":1}]})"), "The dashboard service gave no error message."},
      {{{"callback", "echo"}}, "The key ******** is not accepted. ********"},  // the key comes back
      {{{"callback", "echo"}, {"echoStatus", 200}}, "refused the API token: The key ********"},
      {{{"callback", "drop"}}, ""},  // any transport error: checked below
  };
  for (const auto& c : cases) {
    set_mode(c.mode);
    std::string e = send(options());
    // The wording of a dropped connection comes from the transport, so the test asks only for some
    // error. This case is handled before the empty text in its row could be taken to mean
    // acceptance.
    if (c.mode.value("callback", "") == "drop") {
      EXPECT_FALSE(e.empty()) << "a dropped connection must fail";
    } else if (*c.error == '\0') {
      EXPECT_EQ(e, "") << c.mode.dump();
    } else {
      EXPECT_NE(e.find(c.error), std::string::npos) << c.mode.dump() << ": " << e;
    }
    // Checked for every row, but it matters most for the echo rows, where the dashboard's own
    // message contains the key and the client has to mask it with asterisks.
    EXPECT_EQ(e.find("SECRETKEY"), std::string::npos) << e;
  }
  json got = received();
  // Had the client followed the 302, a request with another address would be in this list.
  for (const auto& r : got) EXPECT_EQ(r["url"], "/callback/connect?challenge=a%20b%26c") << "a redirect was followed";
}

TEST_F(ClientE2E, NoAnswerIsANetworkFailure) {
  // The same host on another port, where no dashboard answers. The failure must come back as an
  // error text and not as an empty one, which would mean acceptance.
  std::string e = send(options("https://dashboard.example.net:9/callback"));
  EXPECT_FALSE(e.empty());
  EXPECT_EQ(e.back(), '\n') << "the message ends with the client's end mark";
}

}  // namespace
