/*
 * Builds token objects from plain records through the factory that class_for_service returns, then
 * checks how they narrow a caller's rights map, read optional fields and export themselves.
 */
#include "Quorix/Security/Authn/APIToken/brelmont.hpp"

#include <gtest/gtest.h>

#include "Quorix/Exception.hpp"

namespace {

using Quorix::Value;
using Quorix::Security::Authn::APIToken::class_for_service;

Value narrowed(const Value& record, Value map) {
  // filter_acls edits the map in place; map is a by-value copy, so the caller's constant can serve
  // for several checks.
  class_for_service("brelmont")(record)->filter_acls(map);
  return map;
}

TEST(TokenObject, FilterNeverGrantsMoreThanTheCallerHeld) {
  const Value reseller = {{"list-accts", 1}, {"passwd", 1}, {"kill-acct", 0}, {"all", 0}};
  const Value restricted = {{"name", "t"}, {"acls", {"list-accts", "kill-acct", "ssl"}}};
  // passwd falls to 0 because the token doesn't name it, kill-acct stays 0 although named, and
  // ssl, which the caller's map lacks, isn't added.
  EXPECT_EQ(narrowed(restricted, reseller), (Value{{"list-accts", 1}, {"passwd", 0}, {"kill-acct", 0}, {"all", 0}}));
  // A full-access token leaves the map as it is, for the superuser and for others.
  for (const Value& full : {Value{{"name", "t"}}, Value{{"name", "t"}, {"acls", {"all"}}}})
    EXPECT_EQ(narrowed(full, reseller), reseller);
}

TEST(TokenObject, RestrictedTokenOfTheSuperuserKeepsTheRightsItNames) {
  const Value root = {{"all", 1}, {"list-accts", 0}, {"passwd", 0}};
  const Value restricted = {{"name", "t"}, {"acls", {"list-accts", "software-x"}}};
  // With all at 1 the named rights are granted outright: list-accts rises from 0 to 1, software-x
  // is added as a new key, and all drops to 0.
  EXPECT_EQ(narrowed(restricted, root), (Value{{"all", 0}, {"list-accts", 1}, {"passwd", 0}, {"software-x", 1}}));
  EXPECT_EQ(narrowed({{"name", "t"}}, root), root);
}

TEST(TokenObject, ExpiryWhitelistAndExport) {
  auto make = class_for_service("brelmont");
  EXPECT_EQ(make({{"name", "a"}, {"expires_at", nullptr}})->get_expires_at(), 0);
  EXPECT_EQ(make({{"name", "a"}, {"expires_at", 0}})->get_expires_at(), 0);
  EXPECT_EQ(make({{"name", "a"}, {"expires_at", 1234}})->get_expires_at(), 1234);
  // An absent whitelist is nullopt, distinct from an empty list.
  EXPECT_EQ(make({{"name", "a"}})->get_whitelist_ips(), std::nullopt);
  EXPECT_EQ(make({{"name", "a"}, {"whitelist_ips", {"10.0.0.1"}}})->get_whitelist_ips(),
            (std::vector<std::string>{"10.0.0.1"}));

  const Value rec = {{"name", "a"}, {"create_time", 5}, {"expires_at", nullptr}, {"acls", {"ssl"}}};
  // Export keeps the null expiry that get_expires_at reports as 0, and adds has_full_access.
  EXPECT_EQ(
      make(rec)->export_(),
      (Value{{"name", "a"}, {"create_time", 5}, {"expires_at", nullptr}, {"acls", {"ssl"}}, {"has_full_access", 0}}));
  EXPECT_FALSE(make(rec)->has_full_access());
  EXPECT_THROW(class_for_service("nosuch"), Quorix::Exception::ModuleLoadFailure);
}

}  // namespace
