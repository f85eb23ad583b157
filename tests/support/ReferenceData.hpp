// Reference data sets of tests (the JSONTestSuite, the public suffix list's own test file): they
// are not part of the tree, so a test looks for its data set and skips when it is nowhere.
//
//   auto dir = quorix_test::reference_data("the JSONTestSuite's documents",
//                                          {quorix_test::testdata_dir() + "/JSONTestSuite/test_parsing"});
//   if (!dir.found) GTEST_SKIP() << dir.missing;
//   ... read dir.path ...
//
// The first place that exists is taken and named on standard output ("reference data: PATH"), so
// that the test log says which data each test read. When none exists, `missing` says what was
// looked for, where, and how to provide it.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorix_test {

// The directory of the reference data sets: QUORIX_TESTDATA_DIR of the environment when the test
// runs, else the one the build was configured with (../shared/testdata beside the source tree
// unless QUORIX_TESTDATA_DIR named another at configure time).
inline std::string testdata_dir() {
  const char* dir = std::getenv("QUORIX_TESTDATA_DIR");
  return dir && *dir ? dir : QUORIX_TESTDATA_DIR;
}

struct ReferenceData {
  bool found = false;
  std::string path;     // the place taken
  std::string missing;  // the skip message when none was found
};

inline ReferenceData reference_data(const std::string& what, const std::vector<std::string>& places) {
  ReferenceData data;
  for (const auto& place : places) {
    struct stat st;
    if (::stat(place.c_str(), &st) == 0) {
      data.found = true;
      data.path = place;
      std::printf("reference data: %s (%s)\n", place.c_str(), what.c_str());
      std::fflush(stdout);
      return data;
    }
  }
  data.missing = "reference data missing: " + what + " (looked for";
  for (std::size_t i = 0; i < places.size(); ++i) data.missing += (i ? ", " : " ") + places[i];
  data.missing +=
      "); put the reference data sets in ../shared/testdata beside the source tree, or name their "
      "directory in QUORIX_TESTDATA_DIR when configuring or running the tests";
  return data;
}

}  // namespace quorix_test
