#include "Brelmont/ACLS/Data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Quorix/Server/Type.hpp"

namespace {

using Quorix::Value;
namespace Data = Brelmont::ACLS::Data;

std::set<std::string> names_where(const Value& acls, const char* attr, int value) {
  std::set<std::string> out;
  for (const auto& [name, a] : acls.items())
    if (a.contains(attr) && a[attr] == value) out.insert(name);
  return out;
}

TEST(Catalogue, CountsAndFlags) {
  const Value acls = Data::ACLS();
  EXPECT_EQ(acls.size(), 64u);
  EXPECT_EQ(names_where(acls, "zonedesk", 1).size(), 17u);
  EXPECT_EQ(names_where(acls, "warning_manage_tokens_only", 1),
            (std::set<std::string>{"create-user-session", "manage-api-tokens", "passwd", "quorix-api"}));
  EXPECT_EQ(names_where(acls, "default", 0), (std::set<std::string>{"file-restore"}));
  EXPECT_EQ(names_where(acls, "description_is_warning", 0),
            (std::set<std::string>{"assign-root-account-enhancements", "rearrange-accts", "viewglobalpackages"}));
  EXPECT_EQ(names_where(acls, "description_is_warning", 1).size(), 13u);
  std::size_t described = 0;
  for (const auto& [name, a] : acls.items()) {
    described += a.contains("description");
    EXPECT_EQ(a["title"][0], "Quorix::LocaleString") << name;
    EXPECT_FALSE(a["title"][1].get<std::string>().empty()) << name;
    EXPECT_TRUE(Data::SUB_CATEGORIES().contains(a["subcategory"].get<std::string>())) << name;
  }
  EXPECT_EQ(described, 16u);

  const auto defaults = Data::get_default_acls();
  EXPECT_EQ(defaults.size(), 20u);
  EXPECT_TRUE(std::is_sorted(defaults.begin(), defaults.end()));
  const Value sub = Data::SUB_CATEGORIES();
  EXPECT_EQ(std::set<std::string>(defaults.begin(), defaults.end()),
            sub["essentials"]["acls"].get<std::set<std::string>>());
}

TEST(Catalogue, DisplayListsShowEveryRightOnce) {
  const Value sub = Data::SUB_CATEGORIES();
  const Value cats = Data::CATEGORIES_METADATA();
  std::multiset<std::string> shown;
  for (auto cat : Data::ORDERED_CATEGORIES)
    for (const auto& key : cats[std::string(cat)]["subcategories"])
      for (const auto& name : sub[key.get<std::string>()]["acls"]) shown.insert(name.get<std::string>());
  EXPECT_EQ(shown.size(), 64u);
  const Value acls = Data::ACLS();
  for (const auto& [name, a] : acls.items()) EXPECT_EQ(shown.count(name), 1u) << name;
  EXPECT_EQ(cats.size(), 7u);
  for (const auto& [key, c] : cats.items())
    EXPECT_EQ(c.contains("description"), key != Data::ADDITIONAL_CATEGORY && key != "super-privileges") << key;
}

TEST(Catalogue, ZonedeskServerOffersOnlyItsRights) {
  Quorix::Server::Type::ZONEDESK_MODE() = 1;
  const Value acls = Data::ACLS();
  EXPECT_EQ(acls.size(), 17u);
  for (const auto& [name, a] : acls.items()) EXPECT_EQ(a["zonedesk"], 1) << name;
  EXPECT_EQ(Data::get_default_acls(),
            (std::vector<std::string>{"basic-bmt-functions", "basic-system-info", "create-user-session",
                                      "manage-api-tokens", "manage-dns-records", "manage-styles", "ns-config",
                                      "ssl-info"}));
  Data::add_additional({{"title", "Backups"}, {"acls", {{{"key", "software-backup"}, {"title", "Backup"}}}}});
  EXPECT_EQ(Data::ACLS().size(), 18u);
}

TEST(Catalogue, TheMarkerFileMakesAZonedeskServer) {
  EXPECT_EQ(Quorix::Server::Type::is_zonedesk(), 0);
  std::filesystem::create_directories("/var/quorix");
  std::ofstream(std::string(Quorix::Server::Type::ZONEDESK_MARKER_FILE)) << "";
  EXPECT_EQ(Quorix::Server::Type::is_zonedesk(), 1);
  EXPECT_EQ(Data::ACLS().size(), 17u);
  std::filesystem::remove(std::string(Quorix::Server::Type::ZONEDESK_MARKER_FILE));
  EXPECT_EQ(Quorix::Server::Type::is_zonedesk(), 0);  // not cached
  Quorix::Server::Type::ZONEDESK_MODE() = 1;
  EXPECT_EQ(Quorix::Server::Type::is_zonedesk(), 1);
}

TEST(Catalogue, AdditionalRights) {
  EXPECT_THROW(Data::add_additional({{"title", "X"}, {"acls", Value::array()}}), std::runtime_error);
  EXPECT_THROW(Data::add_additional({{"acls", {{{"key", "k"}, {"title", "t"}}}}}), std::runtime_error);
  try {
    Data::add_additional({{"title", "X"}, {"acls", {{{"key", "a"}, {"title", "A"}}, {{"key", "b"}}}}});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("title"), std::string::npos);
  }
  EXPECT_EQ(Data::ACLS().size(), 64u);  // nothing of the failed call was recorded

  Data::add_additional({{"title", "Zeta Tools"}, {"acls", {{{"key", "software-z2"}, {"title", "Z2"}},
                                                           {{"key", "software-z1"}, {"title", "Z1"}}}}});
  Data::add_additional({{"title", "Alpha Tools"}, {"acls", {{{"key", "software-a"}, {"title", "A"}}}}});
  Data::add_additional({{"title", "Alpha Tools"}, {"acls", {{{"key", "software-a"}, {"title", "A again"}}}}});
  Value acls = Data::ACLS();
  EXPECT_EQ(acls.size(), 67u);
  EXPECT_EQ(acls["software-a"], (Value{{"category", "additional-software"}, {"subcategory", "Alpha Tools"},
                                       {"title", {"Quorix::LocaleString::Raw", "A again"}}}));
  EXPECT_EQ(Data::CATEGORIES_METADATA()["additional-software"]["subcategories"], (Value{"Alpha Tools", "Zeta Tools"}));
  EXPECT_EQ(Data::SUB_CATEGORIES()["Zeta Tools"]["acls"], (Value{"software-z1", "software-z2"}));

  // Every call gives a new map.
  acls.erase("software-a");
  EXPECT_TRUE(Data::ACLS().contains("software-a"));
  Data::_reset_additional();
  EXPECT_EQ(Data::ACLS().size(), 64u);
}

}  // namespace
