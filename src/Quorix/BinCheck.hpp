// Quorix::BinCheck: the start-up self-check of the product's programs.
//
//   int main(int argc, char** argv) {
//     Quorix::BinCheck::process(argc, argv);     // first thing; returns for a normal start
//     ...
//   }
//
// "--bincheck" as the first argument checks that the program runs on the C library it was
// built against (or a newer one), prints the verdict and ends the process (status 0 when it
// does, 1 with an error text on standard error when not). "--basemem" prints the process's
// resident memory from /proc and ends with status 0. Any other first argument, or none, returns
// at once. process() also marks this module loaded: the marker of a product program that the
// teardown checks look for (Quorix/Destruct.hpp).
#pragma once

#include <optional>
#include <string_view>

namespace Quorix::BinCheck {

inline constexpr std::string_view BINCHECK_WORD = "--bincheck";
inline constexpr std::string_view BASEMEM_WORD = "--basemem";

void process(int argc, char** argv);
// True once process() ran: this is one of the product's programs. Safe to ask at any time,
// also in teardown.
bool processed() noexcept;
void process(std::optional<std::string_view> first_argument);
[[noreturn]] void bincheck();
[[noreturn]] void basemem();

}  // namespace Quorix::BinCheck
