// The compiled form of templates: every construct survives the trip to data and back, and a
// damaged file is refused rather than half-used.
#include "Quorix/Template/Engine/Document.hpp"

#include <dirent.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Quorix/JSON.hpp"
#include "Quorix/Template/Engine/Parser.hpp"
#include "support/Files.hpp"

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

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16)));
  return out;
}

// Files that are whole and correctly framed but hold a node without the children its kind
// needs: each crashed or read out of bounds when rendered, so the loader refuses them.
TEST(CompiledDocument, NodesOfTheWrongShapeAreRefused) {
  const struct {
    const char* what;
    const char* hex;
  } cases[] = {
      {"a Get node without children", "515454430100000120010300000d"},
      {"FOREACH without a body", "515454430100000120010720011420010e08010014"},
      {"a binary operator with one operand", "5154544301000001200103200117210b010e08010015"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(E::Document::from_compiled_text(from_hex(c.hex), &why).has_value()) << c.what;
    EXPECT_EQ(why, "damaged compiled template") << c.what;
  }
  // The same frame with the shapes the parser makes is accepted: only the shape was wrong.
  const std::string good = E::Parser().parse("[% FOREACH x = [1] %][% x + 1 %][% END %]", "").as_compiled_text();
  EXPECT_TRUE(E::Document::from_compiled_text(good).has_value());
}

// A template compiled by an earlier build, kept as its bytes: stored files must stay readable,
// and the same source must still compile to the same bytes.
const char* const kStoredSource =
    "[% BLOCK b %]<[% y %]>[% END %]Hi [% USE d = Dumper %][% SET n = -7 %][% x = 2.5 %]"
    "[% FOREACH i IN [1, 'two'] %][% i _ \"-$n\" %][% END %][% IF a.b(3) || !c %][% INCLUDE b y = 1 %][% END %]"
    "[% FILTER html %]&[% END %]";
const char* const kStoredHex =
    "515454430109676f6c64656e2e747480e2cfaa060120070202034869200b0601640644756d7065720520021120011202"
    "016e182111010e0807052002112001120201780f10000000000000044007220169021420020e08010d020374776f0120"
    "0103200117210a02112001120201691020020d02012d1120011202016e06200217210102112002120201611223010162"
    "010e080318210301112001120201630120010a20020d020162052002112001120201790e08010c200201200102020126"
    "12020468746d6c0101620120030202013c032001112001120201790202013edf01";

const E::Node* first_of_kind(const E::Node& n, E::Kind kind) {
  if (n.kind == kind) return &n;
  for (const auto& k : n.kids)
    if (const E::Node* found = first_of_kind(k, kind)) return found;
  return nullptr;
}

TEST(CompiledDocument, AFileStoredByAnEarlierBuildLoadsAndCompilesTheSame) {
  const std::string stored = from_hex(kStoredHex);
  auto doc = E::Document::from_compiled_text(stored);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->name, "golden.tt");
  EXPECT_EQ(doc->modtime, 1700000000);
  EXPECT_EQ(doc->as_compiled_text(), stored);
  E::Document fresh = E::Parser().parse(kStoredSource, "golden.tt");
  fresh.modtime = 1700000000;
  EXPECT_EQ(fresh.as_compiled_text(), stored);

  // Each stored field lands where the renderer reads it.
  const struct {
    E::Kind kind;
    std::string text, callee;
    std::int64_t integer;
    double number;
  } cases[] = {
      {E::Kind::Text, "Hi ", "", 0, 0}, {E::Kind::Use, "d", "Dumper", 0, 0}, {E::Kind::Int, "", "", 7, 0},
      {E::Kind::Num, "", "", 0, 2.5},   {E::Kind::Foreach, "i", "", 0, 0},   {E::Kind::Str, "two", "", 0, 0},
      {E::Kind::Seg, "n", "", 0, 0},
  };
  for (const auto& c : cases) {
    const E::Node* n = first_of_kind(doc->root, c.kind);
    ASSERT_NE(n, nullptr) << static_cast<int>(c.kind);
    EXPECT_EQ(n->text, c.text) << static_cast<int>(c.kind);
    EXPECT_EQ(n->callee, c.callee) << static_cast<int>(c.kind);
    EXPECT_EQ(n->integer, c.integer) << static_cast<int>(c.kind);
    EXPECT_EQ(n->number, c.number) << static_cast<int>(c.kind);
  }
  ASSERT_EQ(doc->blocks->count("b"), 1u);
  EXPECT_EQ(first_of_kind(doc->blocks->at("b"), E::Kind::Text)->text, "<");
}

// The parser and the loader share one bound: what the one makes, the other loads.
TEST(CompiledDocument, TheDeepestTemplateTheParserTakesLoadsAgain) {
  auto nested_ifs = [](int n) {
    std::string t;
    for (int k = 0; k < n; ++k) t += "[% IF a %]";
    t += "x";
    for (int k = 0; k < n; ++k) t += "[% END %]";
    return t;
  };
  int deepest = 0;
  for (int n = 1; n < E::MAX_NESTING; ++n) {
    try {
      const E::Document doc = E::Parser().parse(nested_ifs(n), "t");
      ASSERT_TRUE(E::Document::from_compiled_text(doc.as_compiled_text()).has_value()) << n;
      deepest = n;
    } catch (const E::ParseError& e) {
      EXPECT_NE(std::string(e.what()).find("nested more than"), std::string::npos) << e.what();
      break;
    }
  }
  EXPECT_GT(deepest, 50);
  EXPECT_THROW(E::Parser().parse(nested_ifs(1000), "t"), E::ParseError);
}

}  // namespace
