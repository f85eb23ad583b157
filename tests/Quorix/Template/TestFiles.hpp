// Small file helpers shared by the template tests: write a file (making its directory) and read
// one whole.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace quorix_test {

inline void write_file(const std::string& path, const std::string& text) {
  const std::string dir = path.substr(0, path.find_last_of('/'));
  if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0) return;
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace quorix_test
