/*
 * Shows which file wins when a service template or a branding template can be found in several
 * places. Candidate files are created one at a time, and the lookup is repeated after each to see
 * the answer change. The files go into the real template directories and stay there afterwards, so
 * each test has a service name of its own and expects to start without files for it.
 */
#include "Quorix/Template/Files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include "support/Files.hpp"

using Quorix::Value;
namespace F = Quorix::Template::Files;

namespace {

using quorix_test::slurp;
using quorix_test::write_file;

const std::string kLog = "/usr/local/quorix/logs/error_log";

// Overlapping matches count as well, because the search goes on one character after the last hit:
// "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t k = text.find(what); k != std::string::npos; k = text.find(what, k + 1)) ++n;
  return n;
}

TEST(TemplateFiles, LocalThenStandardThenSource) {
  ::mkdir("/usr/local/quorix/logs", 0755);
  const std::string local = std::string(F::tmpl_dir) + "/svc/main.local";
  const std::string standard = std::string(F::tmpl_dir) + "/svc/main.default";
  const std::string source = std::string(F::tmpl_source_dir) + "/svc/main.default";
  // The files appear from the lowest rank to the highest, so each lookup shows the new file
  // displacing the one before it. With the local file written first, the other two steps would
  // prove nothing.
  write_file(source, "s");
  auto r = F::get_service_template_file("svc");
  EXPECT_EQ(r.path, source);
  write_file(standard, "d");
  EXPECT_EQ(F::get_service_template_file("svc").path, standard);
  write_file(local, "l");
  EXPECT_EQ(F::get_service_template_file("svc").path, local);
  // The whole log is searched, so a line for the same path left by an earlier run would be counted
  // too.
  EXPECT_EQ(count(slurp(kLog), "Using local template file " + local + "."), 1u);
  // With skip_local the standard one is chosen and nothing more is logged.
  EXPECT_EQ(F::get_service_template_file("svc", true).path, standard);
  EXPECT_EQ(count(slurp(kLog), "Using local template file"), 1u);
  // Another template name of the same service.
  write_file(std::string(F::tmpl_dir) + "/svc/other.default", "o");
  EXPECT_EQ(F::get_service_template_file("svc", false, "other").path, std::string(F::tmpl_dir) + "/svc/other.default");
}

TEST(TemplateFiles, NothingFoundAndNoService) {
  auto r = F::get_service_template_file("none");
  // The searched flag tells a lookup that found nothing from one that never began for want of a
  // service name; path is unset in both.
  EXPECT_TRUE(r.searched);
  EXPECT_FALSE(r.path);
  EXPECT_EQ(r.message, "No template for “none” was found.");
  r = F::get_service_template_file("");
  EXPECT_FALSE(r.searched);
  EXPECT_FALSE(r.path);
}

TEST(TemplateFiles, Branding) {
  const Value opts = {{"branding", "acme"}, {"template", "login.tmpl"}};
  // Nothing anywhere: the shipped path, untested.
  EXPECT_EQ(F::get_branding_template_file("svc2", opts), std::string(F::tmpl_source_dir) + "/svc2/login.tmpl");
  write_file(std::string(F::tmpl_dir) + "/svc2/login.tmpl", "i");
  EXPECT_EQ(F::get_branding_template_file("svc2", opts), std::string(F::tmpl_dir) + "/svc2/login.tmpl");
  const std::string own =
      std::string(F::BRANDING_PREFIX) + "acme" + std::string(F::BRANDING_MIDDLE) + "svc2/login.tmpl";
  write_file(own, "b");
  EXPECT_EQ(F::get_branding_template_file("svc2", opts), own);
  EXPECT_FALSE(F::get_branding_template_file("", opts));
}

}  // namespace
