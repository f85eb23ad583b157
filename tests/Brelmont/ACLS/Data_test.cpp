/*
 * Pins the catalogue of rights: its size, flags and defaults, how the display lists cover it, what
 * a Zonedesk server leaves of it, and how rights added at run time join it. Fixed counts such as
 * 64 and 17 have to change with the catalogue. The tests set process-wide state, namely the
 * Zonedesk mode and the added rights, and do not always put it back, so each one relies on a fresh
 * start.
 */
#include "Brelmont/ACLS/Data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>

#include "Quorix/Server/Type.hpp"

namespace {

using Quorix::Value;
namespace Data = Brelmont::ACLS::Data;

// Returns the names rather than a count, so that a failed comparison prints which rights differ.
std::set<std::string> names_where(const Data::Catalogue& acls, const std::function<bool(const Data::Right&)>& pred) {
  std::set<std::string> out;
  for (const auto& [name, r] : acls)
    if (pred(r)) out.insert(name);
  return out;
}

TEST(Catalogue, CountsAndFlags) {
  const auto acls = Data::ACLS();
  EXPECT_EQ(acls.size(), 64u);
  EXPECT_EQ(names_where(acls, [](const auto& r) { return r.zonedesk; }).size(), 17u);
  EXPECT_EQ(names_where(acls, [](const auto& r) { return r.warning_manage_tokens_only; }),
            (std::set<std::string>{"create-user-session", "manage-api-tokens", "passwd", "quorix-api"}));
  EXPECT_EQ(names_where(acls, [](const auto& r) { return r.default_ == 0; }), (std::set<std::string>{"file-restore"}));
  // 0 and 1 are checked apart because a right may hold neither: 3 have 0, 13 have 1, and the other
  // 48 compare equal to neither.
  EXPECT_EQ(names_where(acls, [](const auto& r) { return r.description_is_warning == 0; }),
            (std::set<std::string>{"assign-root-account-enhancements", "rearrange-accts", "viewglobalpackages"}));
  EXPECT_EQ(names_where(acls, [](const auto& r) { return r.description_is_warning == 1; }).size(), 13u);
  const auto sub = Data::SUB_CATEGORIES();
  std::size_t described = 0;
  for (const auto& [name, a] : acls) {
    described += a.description != nullptr;
    // ASSERT stops the test here, as the next lines dereference title.
    ASSERT_TRUE(a.title) << name;
    EXPECT_EQ(a.title->class_name(), Quorix::LocaleString::CLASS) << name;
    EXPECT_FALSE(a.title->phrase().empty()) << name;
    EXPECT_TRUE(sub.contains(a.subcategory)) << name;
  }
  EXPECT_EQ(described, 16u);

  const auto defaults = Data::get_default_acls();
  EXPECT_EQ(defaults.size(), 20u);
  // Order is checked on its own, because the set comparison below loses it.
  EXPECT_TRUE(std::is_sorted(defaults.begin(), defaults.end()));
  const auto& essentials = sub.at("essentials");
  EXPECT_EQ(std::set<std::string>(defaults.begin(), defaults.end()),
            std::set<std::string>(essentials.acls.begin(), essentials.acls.end()));
  EXPECT_TRUE(essentials.basic);
}

TEST(Catalogue, DisplayListsShowEveryRightOnce) {
  const auto sub = Data::SUB_CATEGORIES();
  const auto cats = Data::CATEGORIES_METADATA();
  // A multiset keeps repeats: 64 entries in total and exactly one for each catalogue name together
  // prove that no right is missing, shown twice or unknown.
  std::multiset<std::string> shown;
  for (auto cat : Data::ORDERED_CATEGORIES)
    for (const auto& key : cats.at(std::string(cat)).subcategories)
      for (const auto& name : sub.at(key).acls) shown.insert(name);
  EXPECT_EQ(shown.size(), 64u);
  for (const auto& [name, a] : Data::ACLS()) EXPECT_EQ(shown.count(name), 1u) << name;
  EXPECT_EQ(cats.size(), 7u);
  // Checked both ways: these two categories must have no description, and the others must have
  // one.
  for (const auto& [key, c] : cats)
    EXPECT_EQ(c.description != nullptr, key != Data::ADDITIONAL_CATEGORY && key != "super-privileges") << key;
}

TEST(Catalogue, ZonedeskServerOffersOnlyItsRights) {
  Quorix::Server::Type::ZONEDESK_MODE() = 1;
  const auto acls = Data::ACLS();
  EXPECT_EQ(acls.size(), 17u);
  for (const auto& [name, a] : acls) EXPECT_TRUE(a.zonedesk) << name;
  EXPECT_EQ(
      Data::get_default_acls(),
      (std::vector<std::string>{"basic-bmt-functions", "basic-system-info", "create-user-session", "manage-api-tokens",
                                "manage-dns-records", "manage-styles", "ns-config", "ssl-info"}));
  // An added right is offered in Zonedesk mode too, though nothing here marks it for that: 17 + 1
  // = 18.
  Data::add_additional({{"title", "Backups"}, {"acls", {{{"key", "software-backup"}, {"title", "Backup"}}}}});
  EXPECT_EQ(Data::ACLS().size(), 18u);
}

TEST(Catalogue, TheMarkerFileMakesAZonedeskServer) {
  EXPECT_EQ(Quorix::Server::Type::is_zonedesk(), 0);
  // ofstream creates the file but not its directory. An empty file is enough to switch the answer
  // to 1.
  std::filesystem::create_directories("/var/quorix");
  std::ofstream(std::string(Quorix::Server::Type::ZONEDESK_MARKER_FILE)) << "";
  EXPECT_EQ(Quorix::Server::Type::is_zonedesk(), 1);
  EXPECT_EQ(Data::ACLS().size(), 17u);
  std::filesystem::remove(std::string(Quorix::Server::Type::ZONEDESK_MARKER_FILE));
  EXPECT_EQ(Quorix::Server::Type::is_zonedesk(), 0);  // not cached
  // With the marker gone, the mode alone must give 1.
  Quorix::Server::Type::ZONEDESK_MODE() = 1;
  EXPECT_EQ(Quorix::Server::Type::is_zonedesk(), 1);
}

TEST(Catalogue, AdditionalRights) {
  EXPECT_THROW(Data::add_additional({{"title", "X"}, {"acls", Value::array()}}), std::runtime_error);
  EXPECT_THROW(Data::add_additional({{"acls", {{{"key", "k"}, {"title", "t"}}}}}), std::runtime_error);
  try {
    // The first right is well formed and the second has no title, so this shows that one bad entry
    // undoes the entire call.
    Data::add_additional({{"title", "X"}, {"acls", {{{"key", "a"}, {"title", "A"}}, {{"key", "b"}}}}});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("title"), std::string::npos);
  }
  EXPECT_EQ(Data::ACLS().size(), 64u);  // nothing of the failed call was recorded

  // Added out of order at both levels, so that the sorted results below cannot come from the order
  // of the calls.
  Data::add_additional(
      {{"title", "Zeta Tools"},
       {"acls", {{{"key", "software-z2"}, {"title", "Z2"}}, {{"key", "software-z1"}, {"title", "Z1"}}}}});
  Data::add_additional({{"title", "Alpha Tools"}, {"acls", {{{"key", "software-a"}, {"title", "A"}}}}});
  // The same key again replaces the right: 64 + 3 = 67, and the later title wins.
  Data::add_additional({{"title", "Alpha Tools"}, {"acls", {{{"key", "software-a"}, {"title", "A again"}}}}});
  auto acls = Data::ACLS();
  EXPECT_EQ(acls.size(), 67u);
  // The component's own words, shown as they are in every language.
  const Data::Right& a = acls.at("software-a");
  EXPECT_EQ(a.title->class_name(), Quorix::LocaleString::Raw::CLASS);
  EXPECT_EQ(a.title->to_string(), "A again");
  {
    // While frozen is alive, a title is written as its class and text; once the block ends, it is
    // written as plain text again.
    auto frozen = Quorix::LocaleString::set_json_to_freeze();
    EXPECT_EQ(Value(a), (Value{{"category", "additional-software"},
                               {"subcategory", "Alpha Tools"},
                               {"title", {"Quorix::LocaleString::Raw", "A again"}}}));
  }
  EXPECT_EQ(Value(a)["title"], "A again");
  EXPECT_EQ(Data::CATEGORIES_METADATA().at("additional-software").subcategories,
            (std::vector<std::string>{"Alpha Tools", "Zeta Tools"}));
  const auto zeta = Data::SUB_CATEGORIES().at("Zeta Tools");
  EXPECT_EQ(zeta.acls, (std::vector<std::string>{"software-z1", "software-z2"}));
  EXPECT_EQ(zeta.title->class_name(), Quorix::LocaleString::Raw::CLASS);

  // Every call gives a new map.
  acls.erase("software-a");
  // The erase above ended what a referred to, so a must not be used from here on.
  EXPECT_TRUE(Data::ACLS().contains("software-a"));
  Data::_reset_additional();
  EXPECT_EQ(Data::ACLS().size(), 64u);
}

}  // namespace
