// libFuzzer target: the JSON decoder, strict and relaxed. A document either loads or is refused
// with the decoder's own errors; what loads dumps to a text that loads to the same dump.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "Quorix/Exception.hpp"
#include "Quorix/JSON.hpp"

namespace {

void round_trip(Quorix::Value (*load)(std::string_view, const Quorix::Value&), std::string_view text) {
  Quorix::Value v;
  try {
    v = load(text, nullptr);
  } catch (const Quorix::Exception&) {
    return;  // not a document
  } catch (const std::runtime_error&) {
    return;  // a malformed surrogate escape
  }
  std::string once = Quorix::JSON::Dump(v);
  std::string twice = Quorix::JSON::Dump(Quorix::JSON::Load(once));
  if (once != twice) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip(Quorix::JSON::Load, text);
  round_trip(Quorix::JSON::LoadRelaxed, text);
  return 0;
}
