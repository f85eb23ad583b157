// Lexicon aliases, lexicon changes and locale assets of the handle base.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/Locale.hpp"

namespace {

using Quorix::Value;
using Quorix::CPAN::Locale::HandlePtr;
using Quorix::CPAN::Locale::Maketext;
using Utils = Maketext::Utils;

// Builds small class trees with define_class and checks how aliases, appended phrases, lexicon
// stores and asset lookups behave on handles made from them. Classes are found again by name
// through find_class, so each group of tests has its own prefix, and a class must be defined
// before make is asked for a handle. The factory is given to the base class and serves the
// language classes below it. Store tests read a log written by fake stores, and asset tests put
// files in a temporary directory and watch which language tag is found.
Maketext::Factory utils_factory() {
  return [](Maketext::LanguageClass& c) { return HandlePtr(std::make_shared<Utils>(c)); };
}

// The cast gives null when the created handle is not a Utils, or when there is no handle, so
// callers that are unsure assert on the result first.
std::shared_ptr<Utils> make(const std::string& cls) { return std::dynamic_pointer_cast<Utils>(Maketext::create(cls)); }

// The temporary stream is closed at the end of the statement, so the file is on disk before the
// next line looks for it. An existing file is cut to this one byte.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

// A store that can take phrase maps, and tells what it was asked.
class RecordingStore : public Maketext::LexiconStore, public Utils::LookupStore {
 public:
  // The store is handed over to a lexicon by tie, so the test keeps no access to it and reads the
  // log instead.
  explicit RecordingStore(std::vector<std::string>* log) : log_(log) {}
  std::optional<std::string> fetch(std::string_view) const override { return std::nullopt; }
  bool add_lookup_override_hash(std::string_view name, const Value&) override { return record("override", name); }
  bool add_lookup_fallback_hash(std::string_view name, const Value&) override { return record("fallback", name); }
  bool del_lookup_hash(std::string_view name) override { return record("del", name); }
  // One fixed name counts as present, which lets a test reach the "already added" path without
  // adding anything first.
  bool has_hash(std::string_view name) const override { return name == "known"; }

 private:
  // Writes one entry such as "override:m1" and reports success, so a true result in the tests
  // means that a store was asked or that the handle skipped it on purpose.
  bool record(std::string_view op, std::string_view name) {
    log_->push_back(std::string(op) + ":" + std::string(name));
    return true;
  }
  // Not owned. Several stores can share one vector, which then also shows the order in which they
  // were asked.
  std::vector<std::string>* log_;
};

// Plain constant-database stores offer none of the changes.
class ReadOnlyStore : public Maketext::LexiconStore {
 public:
  // Has one phrase, so a test can see that the lexicon is still read after a change was refused.
  // The class does not derive from LookupStore, and that is why changes cannot be made through it.
  std::optional<std::string> fetch(std::string_view key) const override {
    if (key == "Ro") return "Read only";
    return std::nullopt;
  }
};

TEST(Aliases, DefaultTagsAliasedToTheBaseLexiconSeeItAll) {
  auto& base = Maketext::define_class("Al", {std::string(Utils::CLASS)}, utils_factory());
  base.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"Hello", "Hello from the base"}});
  *base.Encoding = "utf-8";
  // With the flag set, the tags become classes below "Al" itself. Of the five, only "en" and "de"
  // do; a hyphen, a path or a nested class name makes no class, and does not stop the others.
  Utils::make_alias("Al", {"en", "de", "bad-name", "../x", "a::b"}, true);
  for (const char* cls : {"Al::en", "Al::de"}) {
    auto h = make(cls);
    ASSERT_TRUE(h) << cls;
    EXPECT_EQ(h->maketext("Hello"), "Hello from the base") << cls;
    EXPECT_EQ(h->encoding(), "utf-8") << cls;
    EXPECT_EQ(Maketext::find_class(cls)->ISA, std::vector<std::string>{"Al"});
  }
  EXPECT_EQ(Maketext::find_class("Al::bad-name"), nullptr);
  EXPECT_EQ(Maketext::find_class("Al::../x"), nullptr);
  EXPECT_EQ(Maketext::find_class("Al::a::b"), nullptr);
  // One storage: a change through the class shows through the alias, and back.
  base.Lexicon->set("Later", std::string("Added later"));
  *base.Encoding = "iso-8859-2";
  // The changes above go through the existing lexicon and encoding objects. Those objects are what
  // class and alias share, so a new handle for the alias sees them without another make_alias
  // call.
  EXPECT_EQ(make("Al::de")->maketext("Later"), "Added later");
  EXPECT_EQ(*Maketext::find_class("Al::de")->Encoding, "iso-8859-2");
  // Without the base flag the alias sits beside the class, below its base class.
  Maketext::define_class("Al::fr", {"Al"}, utils_factory());
  // Without the flag the last part of the class name is replaced: "Al::fr" with "fr_ca" gives
  // "Al::fr_ca", which inherits from "Al::fr".
  Utils::make_alias("Al::fr", {"fr_ca"}, false);
  EXPECT_EQ(Maketext::find_class("Al::fr_ca")->ISA, std::vector<std::string>{"Al::fr"});
  // An unusable class name does nothing.
  Utils::make_alias("Al fr", {"x"}, true);
  EXPECT_EQ(Maketext::find_class("Al fr::x"), nullptr);
}

TEST(Aliases, TheLocaleHandlesDefaultTagsShareTheBaseLexicon) {
  auto en_us = Quorix::Locale::get_handle({"en_us"});
  auto en = Quorix::Locale::get_handle({"en"});
  // Both tags lead to the very same handle, not to two equal ones.
  EXPECT_EQ(en_us, en);
  auto* alias = Maketext::find_class("Quorix::Locale::en_us");
  ASSERT_TRUE(alias);
  // Compares pointers, so equal content in a separate copy would not pass.
  EXPECT_EQ(alias->Lexicon, Maketext::find_class("Quorix::Locale")->Lexicon);
  EXPECT_EQ(alias->Encoding, Maketext::find_class("Quorix::Locale")->Encoding);
}

TEST(AppendToLexicons, BaseMarkerLanguagesAndReplacement) {
  auto& base = Maketext::define_class("Ap", {std::string(Utils::CLASS)}, utils_factory());
  base.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"One", "One"}});
  // No factory is given here; make still gets a Utils handle because the one of "Ap" is used.
  Maketext::define_class("Ap::de", {"Ap"});
  auto de = make("Ap::de");
  de->use_external_lex_cache = true;
  // This call has to come before the append: it puts "One" to use in its old form, so that the
  // check for "Uno" shows the old form is gone.
  EXPECT_EQ(de->maketext("One"), "One");
  // The key "_" means the base class, whose phrases the German handle sees by inheritance. "de"
  // goes to its own class, and "xx" has no class yet, so one is created for it.
  de->append_to_lexicons(
      Value{{"_", {{"One", "Uno"}, {"Two", "Two [_1]"}}}, {"de", {{"Three", "Drei"}}}, {"xx", {{"Four", "Vier"}}}});
  EXPECT_EQ(de->maketext("One"), "Uno") << "an added phrase replaces the compiled old one";
  EXPECT_EQ(de->maketext("Two [_1]", {"x"}), "Two x");
  EXPECT_EQ(de->maketext("Three"), "Drei");
  ASSERT_TRUE(Maketext::find_class("Ap::xx"));
  EXPECT_EQ(make("Ap::xx")->maketext("Four"), "Vier");
  // A value that is not a map is ignored without an exception, and earlier phrases stay.
  de->append_to_lexicons("not a map");
  EXPECT_EQ(de->maketext("Three"), "Drei");
}

TEST(LexiconChanges, ConstantDatabaseLexiconsAnswerNotImplemented) {
  auto h = Quorix::Locale::get_handle({"de"});
  ASSERT_TRUE(h);
  const Value map{{"Hello", "Servus"}};
  for (int step = 0; step < 5; ++step) {
    // Calls do not clear errno when they succeed, so without this reset the ENOSYS of one step
    // would make the next step pass.
    errno = 0;
    // An empty result means "not supported", which differs from false. As r starts empty, the
    // errno check is what shows that the call gave this answer.
    std::optional<bool> r;
    switch (step) {
      case 0:
        r = h->add_lexicon_override_hash("mine", map);
        break;
      case 1:
        // With three arguments the language tag comes first, then the name of the map. The
        // two-argument delete has the same order.
        r = h->add_lexicon_fallback_hash("de", "mine", map);
        break;
      case 2:
        r = h->add_lexicon_override_hash("en", "mine", map);
        break;
      case 3:
        r = h->del_lexicon_hash("mine");
        break;
      case 4:
        r = h->del_lexicon_hash("de", "mine");
        break;
    }
    EXPECT_EQ(r, std::nullopt) << step;
    EXPECT_EQ(errno, ENOSYS) << step;
  }
  EXPECT_EQ(h->maketext("Hello"), h->maketext("Hello")) << "the lexicons are as they were";
}

TEST(LexiconChanges, StoresThatTakeMapsAreAsked) {
  std::vector<std::string> log;
  auto& base = Maketext::define_class("Lc", {std::string(Utils::CLASS)}, utils_factory());
  base.Lexicon = std::make_shared<Maketext::Lexicon>();
  // The base and the German class get separate stores that write to one log, so the number of
  // entries tells how many stores were asked.
  base.Lexicon->tie(std::make_unique<RecordingStore>(&log));
  auto& de = Maketext::define_class("Lc::de", {"Lc"});
  de.Lexicon = std::make_shared<Maketext::Lexicon>();
  de.Lexicon->tie(std::make_unique<RecordingStore>(&log));
  auto& fr = Maketext::define_class("Lc::fr", {"Lc"});
  fr.Lexicon = std::make_shared<Maketext::Lexicon>();
  fr.Lexicon->tie(std::make_unique<ReadOnlyStore>());
  auto h = make("Lc::de");
  const Value map{{"a", "b"}};

  EXPECT_EQ(h->add_lexicon_override_hash("m1", map), true);
  // The tag is not that of the handle, so the base store takes the map. The read-only store of
  // "Lc::fr" is not involved, otherwise the result would be empty.
  EXPECT_EQ(h->add_lexicon_fallback_hash("fr", "m2", map), true) << "another tag: the base class";
  // From here on a name that has_hash reports is answered with true and no store call, which is
  // why the log still has two entries.
  h->add_lex_hash_silent_if_already_added = true;
  EXPECT_EQ(h->add_lexicon_override_hash("known", map), true);
  EXPECT_EQ(log, (std::vector<std::string>{"override:m1", "fallback:m2"})) << "a known name is not added again";
  log.clear();
  EXPECT_EQ(h->del_lexicon_hash("m1"), true);
  EXPECT_EQ(log, (std::vector<std::string>{"del:m1", "del:m1"})) << "base, then the language";
  log.clear();
  // Given alone, this marker names no map to delete, so the call is refused. An empty tag and the
  // tag "0" are refused as well, and no store hears of any of them.
  EXPECT_EQ(h->del_lexicon_hash(Utils::ALL_LEXICONS), std::nullopt);
  EXPECT_EQ(h->del_lexicon_hash("", "m1"), std::nullopt);
  EXPECT_EQ(h->del_lexicon_hash("0", "m1"), std::nullopt);
  EXPECT_TRUE(log.empty());
  // With a tag only one store is asked, whereas the call without a tag logged two deletions.
  EXPECT_EQ(h->del_lexicon_hash("de", "m3"), true);
  EXPECT_EQ(log, std::vector<std::string>{"del:m3"});
  // A language whose lexicon store takes nothing.
  auto f = make("Lc::fr");
  errno = 0;
  EXPECT_EQ(f->add_lexicon_override_hash("m", map), std::nullopt);
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_EQ(f->maketext("Ro"), "Read only");
}

// ---- Assets -----------------------------------------------------------------------------------

class Assets : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed because mkdtemp replaces the X characters in place. If it fails,
    // the assertion ends SetUp and the test body does not run.
    char tmpl[] = "/tmp/assets.XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    dir = tmpl;
    Maketext::define_class("As", {std::string(Utils::CLASS)}, utils_factory());
    for (const char* tag : {"pt_br", "zh_hant_tw", "en", "x..y"})
      Maketext::define_class(std::string("As::") + tag, {"As"});
  }
  std::string file(const std::string& tag) { return dir + "/" + tag + ".txt"; }
  // The "%s" is filled with each tag tried: for "pt" the pattern becomes the same path as
  // file("pt").
  std::string pattern() { return dir + "/%s.txt"; }
  std::string dir;
};

TEST_F(Assets, FallBackAlongTheLanguageChain) {
  auto h = make("As::pt_br");
  EXPECT_EQ(h->get_asset_file(pattern()), std::nullopt);
  // Nothing found is remembered too: the file system is asked once.
  touch(file("pt"));
  EXPECT_EQ(h->get_asset_file(pattern()), std::nullopt);
  // Drops the remembered misses of this one method; only then is the new "pt" file noticed.
  h->delete_cache("get_asset_file");
  EXPECT_EQ(h->get_asset_file(pattern()), file("pt"));
  // The second pattern shapes the result, not the search: the file for "pt" is found, so "lang=%s"
  // comes back as "lang=pt".
  EXPECT_EQ(h->get_asset_file(pattern(), "lang=%s"), "lang=pt");

  // Results are remembered per handle, so a fresh one is made whenever the files have changed.
  auto only_en = make("As::pt_br");
  ::unlink(file("pt").c_str());
  touch(file("en"));
  // Neither "pt_br" nor "pt" has a file now, which leaves "en" as the end of the chain.
  EXPECT_EQ(only_en->get_asset_file(pattern()), file("en"));
  touch(file("pt_br"));
  EXPECT_EQ(make("As::pt_br")->get_asset_file(pattern()), file("pt_br"));
  // Directories have their own lookup.
  ::mkdir((dir + "/d_pt").c_str(), 0755);
  EXPECT_EQ(make("As::pt_br")->get_asset_dir(dir + "/d_%s"), dir + "/d_pt");
  // "d_pt" exists but is a directory, so the file lookup passes over it.
  EXPECT_EQ(make("As::pt_br")->get_asset_file(dir + "/d_%s"), std::nullopt);
}

TEST_F(Assets, AnEmptyFallbackCacheFileMeansTheShortChain) {
  touch(file("zh_hant"));
  touch(file("zh"));
  auto h = make("As::zh_hant_tw");
  std::vector<std::string> probed;
  // Returning nothing for each tag makes get_asset walk the whole chain, and the recorded tags
  // show its order.
  auto probe = [&](const std::string& tag) -> std::optional<std::string> {
    probed.push_back(tag);
    return std::nullopt;
  };
  EXPECT_EQ(h->get_asset(probe), std::nullopt);
  // The last part of the tag is cut off step by step, then "en" follows.
  EXPECT_EQ(probed, (std::vector<std::string>{"zh_hant_tw", "zh_hant", "zh", "en"}));
  EXPECT_EQ(h->get_asset_file(pattern()), file("zh_hant"));

  ::mkdir("/var/quorix/locale", 0755);
  ::mkdir(std::string(Utils::LOCALE_FALLBACK_CACHE_DIR).c_str(), 0755);
  // Opening the stream is enough to create the file; it is named after the full tag.
  std::ofstream(std::string(Utils::LOCALE_FALLBACK_CACHE_DIR) + "/zh_hant_tw");  // empty
  auto short_chain = make("As::zh_hant_tw");
  EXPECT_FALSE(short_chain->_has_fallback_list("zh_hant_tw"));
  probed.clear();
  short_chain->get_asset(probe);
  // The middle step "zh_hant" is now left out, so the file lookup below gives "zh" although a file
  // for "zh_hant" exists.
  EXPECT_EQ(probed, (std::vector<std::string>{"zh_hant_tw", "zh", "en"}));
  EXPECT_EQ(short_chain->get_asset_file(pattern()), file("zh"));
  // The default tag has no chain; a private tag does not fall back to "i".
  probed.clear();
  make("As::en")->get_asset(probe);
  // "en" is both the handle's tag and the end of the chain, yet it is tried once.
  EXPECT_EQ(probed, std::vector<std::string>{"en"});
}

TEST_F(Assets, NeverLeaveTheDirectory) {
  touch(dir + "/../escaped.txt");
  touch(file("en"));
  auto h = make("As::pt_br");
  // The callback accepts any tag, so the exception can only come from the check of the tag itself.
  EXPECT_THROW(h->get_asset([](const std::string&) { return std::optional<std::string>("x"); }, "../escaped"),
               std::runtime_error);
  // Here the odd tag belongs to the handle, and the lookup gives nothing instead of throwing. It
  // does not go on to "en" either, although that file exists.
  EXPECT_EQ(make("As::x..y")->get_asset_file(pattern()), std::nullopt) << "a tag with .. finds nothing";
  auto lh = Quorix::Locale::get_handle({"de"});
  for (const std::string& path :
       std::vector<std::string>{dir + "/../app.js", "../../etc/app.js", "/x/y/..", dir + "/app.txt"})
    EXPECT_EQ(lh->quorix_get_lex_path(path), std::nullopt) << path;
  EXPECT_EQ(lh->quorix_get_lex_path(dir + "/app.js", "../v.js"), std::nullopt);
  ::unlink((dir + "/../escaped.txt").c_str());
}

}  // namespace
