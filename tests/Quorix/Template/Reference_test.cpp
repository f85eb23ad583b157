// Renders every template of the reference corpus with our engine and with the reference engine
// (Debian's libtemplate-perl) under the same options, filters and plugins, and requires
// byte-identical output.
#include <dirent.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Quorix/JSON.hpp"
#include "Quorix/Template.hpp"
#include "Quorix/Template/Plugin/VarCache.hpp"
#include "support/Files.hpp"

namespace {

using quorix_test::slurp;

// The path is built from the source directory given at compile time, so the tests do not depend on
// the directory they are started in.
const std::string kDir = std::string(QUORIX_SOURCE_DIR) + "/tests/Quorix/Template/reference";

// Only names that begin with a digit and end in .tt become cases, so other files can lie beside
// them without being rendered on their own. If the directory cannot be opened the list is empty,
// which the size test at the end reports.
std::vector<std::string> corpus() {
  std::vector<std::string> names;
  if (DIR* d = ::opendir((kDir + "/corpus").c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 3 && n[0] >= '0' && n[0] <= '9' && n.compare(n.size() - 3, 3, ".tt") == 0) names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir promises no order; sorting keeps the order of the cases the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::string reference_output(const std::string& name) {
  char dir[] = "/tmp/tt_ref.XXXXXX";
  if (!::mkdtemp(dir)) return "mkdtemp failed";
  const std::string cmd = "perl '" + kDir + "/render.pl' '" + kDir + "/corpus' '" + kDir + "/vars.json' '" +
                          std::string(dir) + "' '" + name + "' 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  // Failures are returned as text, so they show up in the comparison as a difference from our
  // output.
  if (rc != 0) return "the reference engine failed: " + std::to_string(rc);
  std::string out = slurp(std::string(dir) + "/" + name + ".out");
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  return out;
}

std::string our_output(const std::string& name) {
  Quorix::Value input = Quorix::JSON::Load(slurp(kDir + "/vars.json"));
  input["template_file"] = name;
  input["print"] = 0;
  // The pages of this service load no plugins of their own: the corpus USEs what it needs.
  Quorix::Value options = {{"include_path", kDir + "/corpus"}};
  // The reference engine starts in a new process for each template, while this map lives on from
  // case to case; without the clearing, values stored by one template would show in the next.
  qVC::clear();
  auto r = Quorix::Template::process_template("minimal_corpus", input, &options);
  if (!r.ok()) return "ERROR: " + r.text + "\n";
  return r.text;
}

class ReferenceCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceCorpus, SameBytesAsTheReferenceEngine) {
  const std::string ours = our_output(GetParam());
  const std::string theirs = reference_output(GetParam());
  // Without this check, two engines failing with the same error text would count as agreement.
  EXPECT_EQ(theirs.rfind("ERROR", 0), std::string::npos) << theirs;
  EXPECT_EQ(ours, theirs);
}

// Test names may hold only letters, digits and underscores, so the .tt suffix is cut and the rest
// is replaced: 01-if.tt becomes 01_if. Two files that differ only in such characters would get the
// same name, which the test library refuses.
INSTANTIATE_TEST_SUITE_P(Corpus, ReferenceCorpus, ::testing::ValuesIn(corpus()), [](const auto& info) {
  std::string n = info.param.substr(0, info.param.size() - 3);
  for (auto& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST(ReferenceCorpusSize, AtLeastThirtyTemplates) { EXPECT_GE(corpus().size(), 30u); }

}  // namespace
