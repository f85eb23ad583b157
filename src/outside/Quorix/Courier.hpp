// Stand-in for the product's direct-message module (outside this program). The real module
// sends one message to the server's contacts at once, without the notification system's
// queue; this one appends it, as one line of JSON of class COURIER_CLASS, to the spool of the
// notification stand-in (Quorix/Notify.hpp), where a developer (or a test) can read it.
//
//   Quorix::Courier::send_message({{"origin", service}, {"subject", subject}, {"text", report}});
//
// Throws std::runtime_error when the message cannot be written. errno survives the call.
#pragma once

#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::Courier {

inline constexpr std::string_view COURIER_CLASS = "Courier::Message";

void send_message(const Value& args);

}  // namespace Quorix::Courier
