// Quorix::EncoderObj: the object templates get from [% USE Encoder %]: HTML escaping and base64.
//
//   [% USE Encoder %][% Encoder.safe_html_encode_str(a, b) %][% Encoder.base64_encode_str(data) %]
//
// base64 is standard (RFC 4648) on one line, without any line break.
#pragma once

#include <string>
#include <string_view>

#include "Quorix/Template/Engine/Stash.hpp"

namespace Quorix {

class EncoderObj : public Template::Engine::Object {
 public:
  EncoderObj() = default;
  std::string class_name() const override { return "Quorix::EncoderObj"; }
  std::optional<Template::Engine::Var> method(Template::Engine::Context& context, std::string_view name,
                                              std::vector<Template::Engine::Var>& args) override;

  static std::string base64_encode_str(std::string_view data);
};

}  // namespace Quorix
