/*
 * Puts Network through its text round trip, its containment test and its ordering. Text enters
 * through parse, which gives an empty result for refused input, and the parsed value is then
 * printed, compared or sorted. Rows that must parse are asserted before the result is
 * dereferenced. Clearing the host bits ties the tests together, because printing and equality both
 * show its effect.
 */
#include "Quorix/IP/Network.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Quorix::IP::Network;

// A prefix may end inside a group: in the /33 row only the top bit of ffff lies within the prefix,
// so the group prints as 8000.
TEST(Network, ParsesAndPrintsCanonicalForms) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
    int version;
  } cases[] = {
      {"10.0.0.5", "10.0.0.5", 4},
      {"10.0.0.5/32", "10.0.0.5", 4},
      {"10.0.0.5/8", "10.0.0.0/8", 4},  // host bits cleared
      {"0.0.0.0/0", "0.0.0.0/0", 4},
      {"192.168.1.130/25", "192.168.1.128/25", 4},
      {"2001:DB8:0:0::1", "2001:db8::1", 6},
      {"2001:db8::1/128", "2001:db8::1", 6},
      {"2001:db8:ffff::/33", "2001:db8:8000::/33", 6},
      {"::ffff:10.0.0.1", "::ffff:10.0.0.1", 6},
      {"10.0.0.5/33", nullptr, 0},
      {"2001:db8::/129", nullptr, 0},
      {"10.0.0.5/", nullptr, 0},
      {"10.0.0.5/-1", nullptr, 0},
      {"10.0.0.5/+8", nullptr, 0},
      {"10.0.0", nullptr, 0},
      {"10.0.0.256", nullptr, 0},
      {" 10.0.0.5", nullptr, 0},
      {"fe80::1%eth0", nullptr, 0},
      {"", nullptr, 0},
      {"example.com", nullptr, 0},
      {"10.0.0.5/8/8", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto n = Network::parse(c.in);
    if (!c.out) {
      EXPECT_FALSE(n) << c.in;
      continue;
    }
    ASSERT_TRUE(n) << c.in;
    EXPECT_EQ(n->to_string(), c.out) << c.in;
    EXPECT_EQ(n->version(), c.version) << c.in;
  }
  // The length 11 counts 8 address characters, the NUL and "/8", so the view reaches past the NUL.
  // A parser that stopped at the NUL would see a good address and accept it.
  EXPECT_FALSE(Network::parse(std::string_view("10.0.0.5\0/8", 11)));
}

TEST(Network, ContainmentIsUndefinedAcrossFamilies) {
  struct Case {
    const char* net;
    const char* addr;
    // An empty optional means the two families cannot be compared; false means the same family but
    // outside the network.
    std::optional<bool> expected;
  } cases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"10.0.0.5", "10.0.0.5", true},
      {"10.0.0.5", "10.0.0.6", false},
      {"192.168.1.128/25", "192.168.1.127", false},
      {"192.168.1.128/25", "192.168.1.200", true},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"2001:db8::/32", "2001:db8:1::5", true},
      {"2001:db8::/32", "2001:db9::5", false},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"10.0.0.0/8", "::ffff:10.0.0.1", std::nullopt},
      {"::/0", "10.0.0.1", std::nullopt},
      {"10.0.0.0/16", "10.0.0.0/8", false},  // a wider network is not inside a narrower one
  };
  for (const auto& c : cases) {
    auto net = Network::parse(c.net);
    auto addr = Network::parse(c.addr);
    ASSERT_TRUE(net && addr) << c.net << " " << c.addr;
    EXPECT_EQ(net->contains(*addr), c.expected) << c.net << " " << c.addr;
  }
}

TEST(Network, OrdersIPv4FirstThenNumerically) {
  std::vector<Network> v;
  for (const char* s : {"2001:db8::1", "10.0.0.5", "9.255.255.255", "10.0.0.0/8", "::1", "10.0.0.5"})
    v.push_back(*Network::parse(s));
  std::sort(v.begin(), v.end());
  std::vector<std::string> out;
  for (const auto& n : v) out.push_back(n.to_string());
  EXPECT_EQ(out,
            (std::vector<std::string>{"9.255.255.255", "10.0.0.0/8", "10.0.0.5", "10.0.0.5", "::1", "2001:db8::1"}));
  EXPECT_EQ(*Network::parse("10.0.0.5/8"), *Network::parse("10.0.0.0/8"));
}

}  // namespace
