// Where the key may go, and how an address or a secret appears in a message. No request is
// made: the end-to-end tests talk to the simulated dashboard.
#include "Quorix/WPDashboard/Client.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Quorix::WPDashboard::Client;

TEST(ClientCallbackAddress, OnlyTheDashboardsOwnHttpsAddressesMayReceiveTheKey) {
  struct Case {
    const char* url;
    const char* refusal;  // nullptr: allowed; "": refused for whichever reason
  };
  const Case cases[] = {
      {"https://dashboard.example.net/callback", nullptr},
      {"HTTPS://Dashboard.Example.NET:8443/callback?x=1", nullptr},
      {"https://callback.example.net/x", nullptr},
      {"https://a.b.example.net/x", nullptr},
      {"https://example.net/x", nullptr},
      {"http://dashboard.example.net/callback", "must begin with “https://”"},
      {"ftp://dashboard.example.net/callback", "must begin with “https://”"},
      {"https://example.net.evil.org/x", "is neither dashboard.example.net nor"},
      {"https://evil.org/x", "is neither"},
      {"https://xexample.net/x", "is neither"},
      {"https://net/x", "is neither"},
      {"https://dashboard.example.net./x", "is neither"},
      {"https://127.0.0.1/x", "IP address"},
      {"https://0x7f.1/x", "IP address"},
      {"https://[::1]/x", "IP address"},
      {"https://user:pw@dashboard.example.net/x", "user information"},
      {"https://user@dashboard.example.net/x", "user information"},
      {"https://@dashboard.example.net/x", "user information"},
      {"https://evil.org\\@dashboard.example.net/x", ""},
      {"https://dashboard.example.net/x#frag", "fragment"},
      {"https://dashboard.example.net/x?a=1#", "fragment"},
      {"https://dash%62oard.example.net/x", nullptr},  // the name libcurl connects to is the dashboard's
      {"https://evil%2Eorg/x", "is neither"},
      {"https:///x", ""},
  };
  for (const auto& c : cases) {
    std::optional<std::string> refusal = Client::_callback_url_refusal(c.url);
    if (!c.refusal) {
      EXPECT_FALSE(refusal.has_value()) << c.url << ": " << refusal.value_or("");
      continue;
    }
    ASSERT_TRUE(refusal.has_value()) << c.url;
    EXPECT_NE(refusal->find(c.refusal), std::string::npos) << c.url << ": " << *refusal;
    EXPECT_EQ(refusal->find("pw@"), std::string::npos) << "user information is masked: " << *refusal;
  }
}

TEST(ClientMessages, AddressesAreMaskedAndEscaped) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://dashboard.example.net/cb", "https://dashboard.example.net/cb"},
      {"https://u:p@h.example/cb?challenge=c", "https://********@h.example/cb?********"},
      {"https://h.example?x", "https://h.example?********"},
      {"https://h.example/a#frag", "https://h.example/a#********"},
      {"https://h.example/a@b", "https://h.example/a@b"},
      {"https://h.example/\n?q", "https://h.example/\\x0A?********"},
      {"not a url", "not a url"},
  };
  for (const auto& [url, masked] : cases) EXPECT_EQ(Client::_masked_url(url), masked) << url;

  const std::string url = "https://h.example/cb?challenge=secret";
  EXPECT_EQ(Client::_mask_url_in("to “" + url + "” and “" + url + "”", url),
            "to “https://h.example/cb?********” and “https://h.example/cb?********”");
}

TEST(ClientMessages, SecretsAreMaskedWhereverTheyAppear) {
  EXPECT_EQ(Client::_mask_secret("a SECRET123 b SECRET123", "SECRET123"), "a ******** b ********");
  EXPECT_EQ(Client::_mask_secret("keep short", "short"), "keep short") << "too short to be a secret";
  EXPECT_EQ(Client::_mask_secret("nothing", "SECRET123"), "nothing");
}

}  // namespace
