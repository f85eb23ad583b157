// libFuzzer target: the bracket-notation formatter. Any phrase either formats or is refused with
// a plain error text naming it; formatting it a second time (from the compiled cache) gives the
// same text.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Quorix/CPAN/Locale/Maketext.hpp"
#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/Value.hpp"

using Quorix::CPAN::Locale::HandlePtr;
using Quorix::CPAN::Locale::Maketext;

namespace {

// A handle class whose lexicon takes every phrase as its own text.
Maketext::LanguageClass& fuzz_class() {
  static Maketext::LanguageClass& cls = [&]() -> Maketext::LanguageClass& {
    auto& c = Maketext::define_class("Fuzz::Auto", {std::string(Maketext::CLASS)},
                                     [](Maketext::LanguageClass& lc) { return std::make_shared<Maketext::Utils>(lc); });
    c.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"_AUTO", "1"}});
    return c;
  }();
  return cls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_class();
  // A fresh handle per input: the phrase cache of one handle would grow without end.
  HandlePtr h = Maketext::create("Fuzz::Auto");
  std::string phrase(reinterpret_cast<const char*>(data), size);
  const std::vector<Quorix::Value> args = {3, "x<y>", -1234.5, "1e400", nullptr, Quorix::Value::array({1, 2})};
  std::string first;
  try {
    first = h->maketext(phrase, args);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (h->maketext(phrase, args) != first) std::abort();
  return 0;
}
