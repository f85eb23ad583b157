// The wrap of every program's main (the build links with -Wl,--wrap=main): the program's start
// begins with the first of its initialisers and ends when main is entered. Kept in an object
// of its own, which only the wrapped _start pulls into a program.
#include "Quorix/Autodie.hpp"

extern "C" int __real_main(int argc, char** argv, char** envp);
extern "C" int __wrap_main(int argc, char** argv, char** envp);

namespace {

[[gnu::constructor(101)]] void begin_start() { Quorix::Autodie::Start::begin(); }

}  // namespace

int __wrap_main(int argc, char** argv, char** envp) {
  Quorix::Autodie::Start::end();
  return __real_main(argc, argv, envp);
}
