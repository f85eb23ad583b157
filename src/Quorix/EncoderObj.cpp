/*
 * Lets templates call two encoders by name: method() compares the name, converts the arguments and
 * wraps the result, and any other name gives nullopt.
 */
#include "Quorix/EncoderObj.hpp"

#include <openssl/evp.h>

#include "Quorix/Encoder/Tiny.hpp"

namespace Quorix {

std::string EncoderObj::base64_encode_str(std::string_view data) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes: 5 bytes need 4 * 2 + 1 = 9.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  // n does not count the NUL, so this cuts it off.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<Template::Engine::Var> EncoderObj::method(Template::Engine::Context&, std::string_view name,
                                                        std::vector<Template::Engine::Var>& args) {
  if (name == "safe_html_encode_str") {
    std::vector<Value> values;
    for (const auto& a : args) values.push_back(a.v);
    return Template::Engine::Var(Encoder::Tiny::safe_html_encode_str(values));
  }
  if (name == "base64_encode_str") {
    return Template::Engine::Var(
        Value(base64_encode_str(args.empty() ? std::string() : Template::Engine::text_of(args[0]))));
  }
  return std::nullopt;
}

}  // namespace Quorix
