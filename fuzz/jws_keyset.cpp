// libFuzzer target: a compact JWS checked against a key set, both from the input. The input is
// the token, a line feed, then the key set's JSON text; the check either gives the claims or
// refuses with a plain error text (a key set that is not JSON with the decoder's error).
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "Quorix/Exception.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/WPDashboard/JWT.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\n');
  std::string_view token = input.substr(0, cut);
  std::string_view keys = cut == std::string_view::npos ? std::string_view("{\"keys\":[]}") : input.substr(cut + 1);
  try {
    Quorix::Value jwks = Quorix::JSON::Load(keys);
    Quorix::WPDashboard::JWT::_decode(token, jwks, 1800000000);
  } catch (const Quorix::Exception&) {
  } catch (const std::runtime_error&) {
  }
  return 0;
}
