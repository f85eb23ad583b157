// The compiled form of templates: every construct survives the trip to data and back, and a
// damaged file is refused rather than half-used.
#include "Quorix/Template/Engine/Document.hpp"

#include <dirent.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Quorix/JSON.hpp"
#include "Quorix/Template/Engine/Parser.hpp"
#include "Quorix/Template/TestFiles.hpp"

namespace E = Quorix::Template::Engine;

namespace {

using quorix_test::slurp;

const std::string kCorpus = std::string(QUORIX_SOURCE_DIR) + "/tests/Quorix/Template/reference/corpus";


TEST(CompiledDocument, EveryCorpusTemplateRoundTrips) {
  DIR* d = ::opendir(kCorpus.c_str());
  ASSERT_NE(d, nullptr);
  int n = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() < 4 || name.compare(name.size() - 3, 3, ".tt") != 0) continue;
    const E::Document doc = E::Parser().parse(slurp(kCorpus + "/" + name), name);
    const std::string data = doc.as_compiled_text();
    auto again = E::Document::from_compiled_text(data);
    ASSERT_TRUE(again.has_value()) << name;
    EXPECT_EQ(again->as_compiled_text(), data) << name;
    EXPECT_EQ(again->blocks->size(), doc.blocks->size()) << name;
    ++n;
  }
  ::closedir(d);
  EXPECT_GE(n, 30);
}

TEST(CompiledDocument, DamagedDataIsRefused) {
  E::Document doc = E::Parser().parse("[% BLOCK b %]x[% y %][% END %]a [% IF c %][% INCLUDE b %][% END %] 1.5", "t");
  doc.modtime = 1700000000;
  const std::string data = doc.as_compiled_text();
  std::string why;
  for (std::size_t cut = 0; cut < data.size(); ++cut)
    EXPECT_FALSE(E::Document::from_compiled_text(data.substr(0, cut), &why).has_value()) << cut;
  std::string extra = data + "x";
  EXPECT_FALSE(E::Document::from_compiled_text(extra).has_value());
  std::string version = data;
  version[4] = 99;
  EXPECT_FALSE(E::Document::from_compiled_text(version, &why).has_value());
  EXPECT_EQ(why, "compiled by another version");
  EXPECT_FALSE(E::Document::from_compiled_text("QTTC", &why).has_value());
  auto ok = E::Document::from_compiled_text(data);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->modtime, 1700000000);
  EXPECT_EQ(ok->name, "t");
}

}  // namespace
