/*
 * Handles the two self-check arguments of a program and records that the program went through this
 * step. process sets the flag and starts the teardown watch before it looks at the argument, so a
 * normal start has both as well. bincheck and basemem end the process themselves through _Exit,
 * which runs no destructors or exit handlers.
 */
#include "Quorix/BinCheck.hpp"

#include <gnu/libc-version.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Quorix/Destruct.hpp"
#include "Quorix/LoadFile.hpp"
#include "Quorix/LoadModule.hpp"

namespace Quorix::BinCheck {
namespace {

constinit std::atomic<bool> was_processed{false};

// Writes straight to the descriptor because _Exit need not flush stdio buffers. An error ends the
// output silently.
void say(int fd, const std::string& text) {
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

void process(int argc, char** argv) {
  process(argc > 1 && argv[1] ? std::optional<std::string_view>(argv[1]) : std::nullopt);
}

void process(std::optional<std::string_view> first_argument) {
  LoadModule::load_code_module("Quorix::BinCheck");
  was_processed = true;
  Destruct::watch_product_program();
  if (!first_argument) return;
  if (*first_argument == BINCHECK_WORD) bincheck();
  if (*first_argument == BASEMEM_WORD) basemem();
}

bool processed() noexcept { return was_processed; }

void bincheck() {
  // The program is bound to the C library it was built with; a newer one keeps its interfaces.
  const char* running = ::gnu_get_libc_version();
  int major = 0, minor = 0;
  // Built for 2.36, the program accepts 2.36, 2.39 and 3.0 and refuses 2.35; a version text
  // without two numbers is refused too.
  bool ok = std::sscanf(running, "%d.%d", &major, &minor) == 2 &&
            (major > __GLIBC__ || (major == __GLIBC__ && minor >= __GLIBC_MINOR__));
  if (!ok) {
    say(1, "Running on C library " + std::string(running) + ", built for " + std::to_string(__GLIBC__) + "." +
               std::to_string(__GLIBC_MINOR__) + "\n");
    say(2, "Failed.\n");
    std::_Exit(1);
  }
  say(1, "BinCheck ok\n");
  std::_Exit(0);
}

void basemem() {
  std::string text;
  try {
    // Files under /proc report a size of 0: read without the existence check.
    text = LoadFile::loadfile("/proc/" + std::to_string(::getpid()) + "/status", {{"skip_exists_check", 1}});
  } catch (const std::exception&) {
  }
  // If the file could not be read, the text is empty: nothing is printed and the status is still
  // 0.
  std::istringstream status(text);
  std::string line;
  while (std::getline(status, line)) {
    if (line.find("VmRSS:") == std::string::npos) continue;
    auto start = line.find_first_of("0123456789");
    if (start == std::string::npos) continue;
    auto end = line.find_first_not_of("0123456789", start);
    say(1, "Base memory: " + line.substr(start, end - start) + " kB\n");
  }
  std::_Exit(0);
}

}  // namespace Quorix::BinCheck
