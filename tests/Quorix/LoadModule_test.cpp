/*
 * Checks how modules are named, registered and loaded by name, and how failures are reported. What
 * has been loaded or has failed is remembered for the process, so the order of calls matters
 * within a test, and each test uses module names of its own. The throwing form, the lazy form and
 * the short-name form treat that memory differently.
 */
#include "Quorix/LoadModule.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "Quorix/Exception.hpp"
#include "Quorix/LoadModule/Lazy.hpp"

namespace {

namespace LM = Quorix::LoadModule;

TEST(LoadModule, NameRules) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"Quorix", true},       {"Quorix::JSON", true},      {"_x::y2", true},
      {"A'B", true},          {"Quorix::Rand::Get", true}, {"", false},
      {"9Quorix", false},     {"Quorix::", false},         {"Quorix::::JSON", false},
      {"Quor-ix", false},     {"::Quorix", false},         {"Quorix:JSON", false},
      {"A'", false},          {"Quorix::JSON\n", false},   {"Quorix JSON", false},
      {"Quorix/JSON", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LM::is_valid_module_name(c.name), c.valid) << c.name;

  EXPECT_EQ(LM::module_path("Quorix::JSON"), "Quorix/JSON.hpp");
  EXPECT_EQ(LM::module_path("Quorix::Rand::Get"), "Quorix/Rand/Get.hpp");
  // A name that already ends in .hpp does not get the ending twice.
  EXPECT_EQ(LM::module_path("Quorix::JSON.hpp"), "Quorix/JSON.hpp");
  EXPECT_EQ(LM::module_path(""), "");
  EXPECT_FALSE(LM::module_is_loaded(""));
}

TEST(LoadModule, LinkedModulesLoadOnceWithTheirImports) {
  // Holds only while nothing earlier in the process has loaded this module.
  EXPECT_FALSE(LM::module_is_loaded("Quorix::JSON"));
  EXPECT_EQ(LM::load_code_module("Quorix::JSON"), "Quorix::JSON");
  EXPECT_TRUE(LM::module_is_loaded("Quorix::JSON"));

  int runs = 0;
  std::vector<std::string> seen;
  // Registering does not run the function; the first load does, and hands it the import list
  // unchanged, including spaces and quotes.
  LM::register_module("Test::Counted", [&](const std::vector<std::string>& imports) {
    ++runs;
    seen = imports;
  });
  EXPECT_FALSE(LM::module_is_loaded("Test::Counted"));
  LM::load_code_module("Test::Counted", {"a b", "it's"});
  LM::load_code_module("Test::Counted", {"other"});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"a b", "it's"})) << "imports of a second load are not applied";
}

TEST(LoadModule, FailuresAndTheirTexts) {
  // A marker value, to show that neither the throwing nor the lazy form disturbs the caller's
  // errno.
  errno = EDOM;
  try {
    LM::load_code_module("No::Such::Module");
    FAIL();
  } catch (const Quorix::Exception::ModuleLoadFailure& e) {
    EXPECT_EQ(Quorix::text(e.get("module")), "No::Such::Module");
    EXPECT_NE(LM::load_error_string(e).find("No/Such/Module.hpp"), std::string::npos);
    EXPECT_EQ(LM::load_error_string(e), Quorix::text(e.get("error")));
  }
  EXPECT_EQ(errno, EDOM);
  // Loading is stricter than the name rules: is_valid_module_name accepts A'B, but an apostrophe
  // here is an invalid parameter.
  EXPECT_THROW(LM::load_code_module("Quorix'JSON"), Quorix::Exception::InvalidParameter);
  EXPECT_THROW(LM::load_code_module("Quorix::Bad-Name"), Quorix::Exception::InvalidParameter);
  EXPECT_EQ(LM::load_error_string(std::runtime_error("plain text")), "plain text");
  Quorix::Exception other("Something else: [_1]", {"x"});
  EXPECT_EQ(LM::load_error_string(other), Quorix::Exception::get_string(other));

  EXPECT_FALSE(LM::lazy_load_module("No::Such::Module"));
  EXPECT_FALSE(LM::lazy_load_module("9bad"));
  EXPECT_EQ(errno, EDOM);
}

TEST(LoadModule, FailedLoadIsRetriedByLazyLoading) {
  int attempts = 0;
  LM::register_module("Test::Flaky", [&](const auto&) {
    // Fails on the first run only, so the attempt count tells a real retry from a remembered
    // failure.
    if (++attempts == 1) throw std::runtime_error("not yet");
  });
  try {
    LM::load_code_module("Test::Flaky");
    FAIL();
  } catch (const Quorix::Exception::ModuleLoadFailure& e) {
    EXPECT_EQ(LM::load_error_string(e), "not yet");
  }
  // A failed module is not silently loaded again by the throwing form ...
  EXPECT_THROW(LM::load_code_module("Test::Flaky"), Quorix::Exception::ModuleLoadFailure);
  // Still 1: the second call threw the remembered failure without running the function.
  EXPECT_EQ(attempts, 1);
  // ... the lazy form forgets the failure and tries afresh.
  EXPECT_FALSE(LM::lazy_load_module("Test::Flaky"));
  EXPECT_EQ(attempts, 1) << "the earlier failure is reported once";
  // The lazy call before this one returned false and cleared the failure, so now the function runs
  // a second time and succeeds.
  EXPECT_TRUE(LM::lazy_load_module("Test::Flaky"));
  EXPECT_EQ(attempts, 2);
  // False from the lazy form therefore means "nothing newly loaded", not necessarily a failure.
  EXPECT_FALSE(LM::lazy_load_module("Test::Flaky")) << "already loaded";
}

TEST(LoadModule, ShortNamesInTheProductNamespace) {
  EXPECT_FALSE(LM::quorix_namespace_module_is_loaded("Rand::Get"));
  EXPECT_TRUE(LM::loadmodule("Rand::Get"));
  EXPECT_TRUE(LM::quorix_namespace_module_is_loaded("Rand::Get"));
  EXPECT_TRUE(LM::module_is_loaded("Quorix::Rand::Get"));
  // Unlike the lazy form, loadmodule answers true for a module that is already loaded.
  EXPECT_TRUE(LM::loadmodule("Rand::Get"));
  EXPECT_FALSE(LM::loadmodule(""));
  EXPECT_FALSE(LM::loadmodule("9x"));
  EXPECT_FALSE(LM::loadmodule("NoSuchThing"));
}

}  // namespace
