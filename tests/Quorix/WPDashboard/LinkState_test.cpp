// The link state and its stored object: typed where the member has its type, kept as stored
// where it has not, and given back as it was read.
#include "Quorix/WPDashboard/LinkState.hpp"

#include <gtest/gtest.h>

#include "Quorix/JSON.hpp"

namespace {

using Quorix::Value;
using Quorix::WPDashboard::LinkState;

TEST(LinkState, AStoredObjectComesBackAsItWasRead) {
  const char* stored[] = {
      R"({"token_name":"wp_dashboard_link","connected_at":1631188800,"server_guid":"g-1"})",
      R"({"token_name":"t","connected_at":5,"server_guid":"g","account":"a@x"})",
      R"({"account":"","connection_type":"firstparty","token_name":"t"})",
      R"({"server_guid":7,"connected_at":"1631188800","token_name":null,"account":["a"]})",
      R"({"connected_at":5.5,"connection_type":{"x":1}})",
      R"({"connected_at":99999999999999999})",
      R"({"connected_at":18446744073709551615})",
      R"({"connected_at":-1,"extra":1,"nested":{"a":[1,2]}})",
      R"({})",
  };
  for (const char* text : stored) {
    Value object = Quorix::JSON::Load(text);
    EXPECT_EQ(LinkState::from_json(object).to_json(), object) << text;
  }
}

TEST(LinkState, MembersOfTheirTypeAreTypedAndTheOthersKept) {
  LinkState s = LinkState::from_json(Quorix::JSON::Load(
      R"({"token_name":"t","connected_at":5,"server_guid":7,"account":null,"connection_type":"via_orbital","x":1})"));
  EXPECT_EQ(s.token_name, "t");
  EXPECT_EQ(s.connected_at, 5);
  EXPECT_EQ(s.server_guid, std::nullopt);
  EXPECT_EQ(s.account, std::nullopt);
  EXPECT_EQ(s.connection_type, "via_orbital");
  EXPECT_EQ(s.kept, (Value{{"server_guid", 7}, {"account", nullptr}, {"x", 1}}));

  LinkState t = LinkState::from_json(Quorix::JSON::Load(R"({"connected_at":"yesterday"})"));
  EXPECT_EQ(t.connected_at, std::nullopt);
  EXPECT_EQ(t.connected_at_as_stored(), "yesterday");

  for (const Value& other : {Value::array({1}), Value("x"), Value(nullptr)}) {
    LinkState none = LinkState::from_json(other);
    EXPECT_EQ(none.to_json(), Value::object()) << other.dump();
  }
}

// As status and disconnect read them: the text, or the text form of what is stored.
TEST(LinkState, TheTextOfAMemberWhateverItsStoredType) {
  struct Case {
    const char* stored;
    std::string token_name, server_guid, account;
    Value connected_at;
  };
  const Case cases[] = {
      {R"({"token_name":"t","server_guid":"g","account":"a","connected_at":5})", "t", "g", "a", 5},
      {R"({"token_name":5,"server_guid":[1],"account":true,"connected_at":"x"})", "5", "[1]", "1", "x"},
      {R"({"token_name":null,"account":false,"connected_at":null})", "", "", "", nullptr},
      {R"({})", "", "", "", nullptr},
  };
  for (const auto& c : cases) {
    LinkState s = LinkState::from_json(Quorix::JSON::Load(c.stored));
    EXPECT_EQ(s.text_of(&LinkState::token_name), c.token_name) << c.stored;
    EXPECT_EQ(s.text_of(&LinkState::server_guid), c.server_guid) << c.stored;
    EXPECT_EQ(s.text_of(&LinkState::account), c.account) << c.stored;
    EXPECT_EQ(s.connected_at_as_stored(), c.connected_at) << c.stored;
  }
}

// What an acceptance writes: its members, and an account only when it has one.
TEST(LinkState, AStateMadeHereIsWrittenWithItsMembers) {
  LinkState s{.token_name = "wp_dashboard_link", .connected_at = 1631188800, .server_guid = "g"};
  EXPECT_EQ(s.to_json(),
            (Value{{"token_name", "wp_dashboard_link"}, {"connected_at", 1631188800}, {"server_guid", "g"}}));
  s.account = "a@x";
  EXPECT_EQ(s.to_json()["account"], "a@x");
  // A member set here wins over one kept from a stored object of another type.
  LinkState read = LinkState::from_json(Value{{"server_guid", 7}});
  read.server_guid = "g";
  EXPECT_EQ(read.to_json(), (Value{{"server_guid", "g"}}));
}

}  // namespace
