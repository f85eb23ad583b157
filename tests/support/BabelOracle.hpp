// Asks Babel (Debian's python3-babel, an independent CLDR implementation) for the answers to a
// list of formatting requests; see babel_oracle.py beside this file for the request kinds.
//
//   auto answers = quorix_test::babel({{{"kind", "decimal"}, {"locale", "de"}, {"number", "1.5"}}});
//
// One batch is one interpreter start. A missing interpreter or Babel fails the test that asks.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Quorix/Value.hpp"

namespace quorix_test {

inline constexpr const char* BABEL_PYTHON = "/usr/bin/python3";

inline std::vector<Quorix::Value> babel(const std::vector<Quorix::Value>& requests) {
  char path[] = "/tmp/babel-requests-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "no temporary file for the Babel requests";
    return {};
  }
  close(fd);
  {
    std::ofstream out(path);
    out << Quorix::Value(requests).dump();
  }
  std::string command = std::string(BABEL_PYTHON) + " " QUORIX_SOURCE_DIR "/tests/support/babel_oracle.py < " + path;
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    int status = pclose(p);
    if (status != 0) ADD_FAILURE() << "the Babel oracle failed (is python3-babel installed?): " << output;
  }
  unlink(path);
  Quorix::Value answers = Quorix::Value::parse(output, nullptr, false);
  if (!answers.is_array() || answers.size() != requests.size()) {
    ADD_FAILURE() << "the Babel oracle gave no usable answer: " << output;
    return std::vector<Quorix::Value>(requests.size());
  }
  return answers.get<std::vector<Quorix::Value>>();
}

}  // namespace quorix_test
