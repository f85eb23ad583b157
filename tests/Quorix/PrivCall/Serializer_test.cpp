/*
 * Compares the strict, default and never-throwing ways of reading JSON on the same kinds of input,
 * then checks clone. Input files are written into a temporary directory made for each test and
 * removed afterwards.
 */
#include "Quorix/PrivCall/Serializer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Quorix/Exception.hpp"

namespace {

namespace S = Quorix::PrivCall::Serializer;
using Quorix::Value;

struct SerializerTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this must be a writable array.
    char tmpl[] = "/tmp/serializer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name, const std::string& content) {
    std::string p = dir + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when its path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
};

TEST_F(SerializerTest, SafeReadingRefusesWhatOtherReadersAccept) {
  std::string big = "[\"" + std::string(70000, 'x') + "\"]";
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
  std::string bad_utf8 = "[\"\xC3\x28\"]";
  std::string p_big = file("big", big), p_bad = file("bad", bad_utf8), p_ok = file("ok", R"({"a":[1,"é"]})");

  EXPECT_EQ(S::SafeLoadFile(p_ok), (Value{{"a", {1, "é"}}}));
  EXPECT_ANY_THROW(S::SafeLoadFile(p_big)) << "more than MAX_LOAD_LENGTH bytes";
  EXPECT_ANY_THROW(S::SafeLoadFile(p_bad)) << "not UTF-8";
  EXPECT_ANY_THROW(S::SafeLoadFile(dir + "/missing"));

  EXPECT_EQ(S::LoadFile(p_big)[0].get<std::string>().size(), 70000u) << "no limit by default";
  EXPECT_EQ(S::SafeLoad(bad_utf8)[0], "\xC3\x28") << "text that is not UTF-8 is parsed as bytes";
}

TEST_F(SerializerTest, FailOKNeverThrows) {
  EXPECT_TRUE(S::FailOK::LoadModule());
  EXPECT_TRUE(S::FailOK::LoadFile(dir + "/missing").is_null());
  EXPECT_TRUE(S::FailOK::LoadFile(file("garbage", "{not json")).is_null());
  EXPECT_TRUE(S::FailOK::LoadFile(file("empty", "")).is_null());
  EXPECT_EQ(S::FailOK::LoadFile(file("good", R"({"VERSION":1})")), (Value{{"VERSION", 1}}));
}

TEST_F(SerializerTest, CloneIsADeepCopy) {
  // The 0xFF byte is not valid UTF-8, so clone has to carry raw bytes through unchanged.
  Value v = {{"list", {1, 2, {{"k", "v"}}}}, {"s", "\xFF"}};
  Value c = S::clone(v);
  EXPECT_EQ(c, v);
  // Changes the innermost object; a shallow copy would show the change in v too.
  c["list"][2]["k"] = "changed";
  EXPECT_EQ(v["list"][2]["k"], "v");
  EXPECT_TRUE(S::looks_like_serialized_data(" {\"a\":1}"));
  EXPECT_FALSE(S::looks_like_serialized_data("a: 1"));
}

}  // namespace
