// Lexicon files: finding a language's file (themes, unsafe names), the read-only binding and
// its health check, building files, and a handle reading the installed English and German
// lexicons. Runs in the sandbox, where the staged installation holds the built lexicons.
#include "Quorix/Locale/Utils.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/Locale/Utils/Paths.hpp"
#include "Quorix/QUDATA.hpp"
#include "support/Files.hpp"

using Quorix::CPAN::Locale::HandlePtr;

namespace fs = std::filesystem;
namespace LU = Quorix::Locale::Utils;
using Quorix::Value;
using Quorix::CPAN::Locale::Maketext;

namespace {

using quorix_test::slurp;
using quorix_test::write_file;

const std::string DB = LU::Paths::get_locale_database_root();
const char* LOG = "/usr/local/quorix/logs/error_log";

int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp.") != std::string::npos) out.push_back(e.path());
  return out;
}

class LexiconFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("/usr/local/quorix/logs");
    Quorix::QUDATA() = Value::object();
  }
};

TEST_F(LexiconFiles, InstalledLexiconsAreFoundAndRead) {
  LU::Lexicon lex;
  std::string version, encoding;
  auto path = LU::init_lexicon("de", lex, &version, &encoding);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, DB + "/de.cdb");
  EXPECT_EQ(version, "1");
  EXPECT_EQ(encoding, "utf-8");
  auto text = lex.get("You have [quant,_1,file,files].");
  ASSERT_TRUE(text);
  EXPECT_EQ(std::get<std::string>(*text), "Sie haben [quant,_1,Datei,Dateien].");
  // The English source leaves texts empty; the built file holds the phrase itself.
  LU::Lexicon en;
  std::string kept = "latin1";
  ASSERT_TRUE(LU::init_lexicon("en", en, nullptr, &kept));
  EXPECT_EQ(kept, "latin1");  // an encoding already set is kept
  EXPECT_EQ(std::get<std::string>(*en.get("The limit “[_1]” is not valid.")), "The limit “[_1]” is not valid.");
}

TEST_F(LexiconFiles, ThemesAndTagsThatReachFileNames) {
  fs::create_directories(DB + "/themes/dark");
  ASSERT_TRUE(LU::create_cdb(DB + "/themes/dark/de.cdb", {{"__VERSION", "7"}, {"Hello", "Hallo dunkel"}}));
  struct Case {
    Value theme;
    std::string tag;
    std::optional<std::string> path;
  } cases[] = {
      {"dark", "de", DB + "/themes/dark/de.cdb"},
      {"light", "de", DB + "/de.cdb"},           // no themed file: the plain one
      {"../themes/dark", "de", DB + "/de.cdb"},  // an unsafe theme is never used
      {"dark", "de/../en", std::nullopt},        // nor an unsafe tag
      {"dark", "../de", std::nullopt},
      {"", "zz", std::nullopt},
  };
  for (const auto& c : cases) {
    Quorix::QUDATA()["RS"] = c.theme;
    LU::Lexicon lex;
    EXPECT_EQ(LU::init_lexicon(c.tag, lex, nullptr, nullptr), c.path) << c.theme << " " << c.tag;
  }
  EXPECT_FALSE(LU::is_safe_name(""));
  EXPECT_FALSE(LU::is_safe_name("a-b"));
  EXPECT_TRUE(LU::is_safe_name("pt_BR2"));
}

TEST_F(LexiconFiles, ASourceWithoutABuiltFileIsReportedOnce) {
  write_file(LU::Paths::get_locale_yaml_root() + "/fr.json", "{}");
  LU::Lexicon lex;
  std::string version = "unchanged";
  EXPECT_FALSE(LU::init_lexicon("fr", lex, &version, nullptr));
  EXPECT_EQ(version, "unchanged");
  std::string log = slurp(LOG);
  EXPECT_EQ(count(log, "“fr”"), 1) << log;
  EXPECT_EQ(count(log, "warn"), 0) << log;
}

TEST_F(LexiconFiles, ADamagedFileLeavesTheLexiconEmpty) {
  // A header whose tables point far beyond the end of the file.
  write_file(DB + "/xx.cdb", std::string(3000, '\xff'));
  write_file(DB + "/yy.cdb", "short");
  for (std::string tag : {"xx", "yy"}) {
    LU::Lexicon lex;
    lex.set("kept", std::string("before"));
    auto path = LU::init_lexicon(tag, lex, nullptr, nullptr);
    ASSERT_TRUE(path) << tag;  // the path is still the lexicon's
    EXPECT_EQ(lex.tied(), nullptr);
    EXPECT_FALSE(lex.get("__VERSION"));
  }
  std::string log = slurp(LOG);
  EXPECT_EQ(count(log, DB + "/xx.cdb"), 1) << log;
  EXPECT_EQ(count(log, DB + "/yy.cdb"), 1) << log;
  LU::Lexicon none;
  EXPECT_EQ(LU::get_readonly_tie("", none), nullptr);
  EXPECT_EQ(LU::get_readonly_tie(DB + "/missing.cdb", none), nullptr);
  EXPECT_EQ(count(slurp(LOG), "does not exist: " + DB + "/missing.cdb"), 1);
}

TEST_F(LexiconFiles, CreateReplacesTheTargetAtomically) {
  const std::string target = DB + "/built.cdb";
  ASSERT_TRUE(LU::create_cdb(target, {{"__VERSION", "1"}, {"a", "1"}}));
  ASSERT_TRUE(LU::create_cdb(target, {{"__VERSION", "2"}, {"b", std::string("x\0y", 3)}}));
  LU::Lexicon lex;
  ASSERT_TRUE(LU::get_readonly_tie(target, lex));
  EXPECT_FALSE(lex.get("a"));
  EXPECT_EQ(std::get<std::string>(*lex.get("b")), std::string("x\0y", 3));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(leftovers(DB).empty());
}

TEST_F(LexiconFiles, CreateFailuresLeaveNothingBehind) {
  // The target is a directory: the rename fails after the file was written.
  fs::create_directories(DB + "/adir.cdb");
  EXPECT_FALSE(LU::create_cdb(DB + "/adir.cdb", {{"a", "b"}}));
  EXPECT_TRUE(fs::is_directory(DB + "/adir.cdb"));
  EXPECT_TRUE(leftovers(DB).empty());
  // A missing directory: nothing can be created.
  EXPECT_FALSE(LU::create_cdb(DB + "/nodir/x.cdb", {{"a", "b"}}));
  EXPECT_FALSE(LU::create_cdb("", {{"a", "b"}}));
  // A link planted at the temporary name is replaced, never followed.
  write_file("/var/quorix/victim", "precious");
  const std::string target = DB + "/linked.cdb";
  fs::create_symlink("/var/quorix/victim", target + ".tmp." + std::to_string(::getpid()));
  EXPECT_TRUE(LU::create_cdb(target, {{"a", "b"}}));
  EXPECT_EQ(slurp("/var/quorix/victim"), "precious");
  EXPECT_TRUE(leftovers(DB).empty());
  try {
    LU::get_writable_tie(target);
    ADD_FAILURE() << "get_writable_tie returned";
  } catch (const std::runtime_error& e) {
    // The message and the call stack that asked.
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("Lexicon files are read-only.\n\t", 0), 0u) << what;
    EXPECT_NE(what.find("TestBody"), std::string::npos) << what;
  }
}

TEST_F(LexiconFiles, HandlesReadTheBuiltLexiconsThroughTheirChain) {
  Maketext::define_class("LX", {std::string(Maketext::Utils::CLASS)});
  LU::init_package("LX");  // the base language: en.cdb
  Maketext::define_class("LX::de", {"LX"});
  LU::init_package("LX::de");
  auto* de = Maketext::find_class("LX::de");
  EXPECT_EQ(de->CDB_File_Path, DB + "/de.cdb");
  EXPECT_EQ(de->VERSION, "1");
  EXPECT_EQ(*de->Encoding, "utf-8");
  auto h = Maketext::Utils::get_handle("LX", {"de_DE"});
  ASSERT_TRUE(h);
  h->use_external_lex_cache = true;
  EXPECT_EQ(h->maketext("You have [quant,_1,file,files].", {3}), "Sie haben 3 Dateien.");
  EXPECT_EQ(h->maketext("The “[_1]” parameter is invalid.", {"x"}), "Der Parameter „x“ ist ungültig.");
  EXPECT_EQ(h->maketext("Not in any lexicon: [_1]", {"x"}), "Not in any lexicon: x");
  EXPECT_EQ(h->encoding(), "utf-8");
  // A handle that keeps compiled phrases in its lexicons keeps them beside a bound file.
  HandlePtr in = Maketext::create("LX::de");
  EXPECT_EQ(in->maketext("You have [quant,_1,file,files].", {1}), "Sie haben 1 Datei.");
  EXPECT_TRUE(std::holds_alternative<Maketext::CompiledPtr>(*de->Lexicon->get("You have [quant,_1,file,files].")));
  EXPECT_TRUE(de->Lexicon->untie());
  EXPECT_FALSE(de->Lexicon->get("You have [quant,_1,file,files]."));
}

}  // namespace
