// Stand-in for the product's notification system (outside this program). The real module
// queues a message for the server's contacts; this one appends each notification, as one line
// of JSON, to NOTIFICATION_SPOOL, where a developer (or a test) can read it.
//
//   Quorix::Notify::notification_class({{"class", "Logger::Notify"}, {"application", "Logger"},
//                                       {"constructor_args", {...}}});
#pragma once

#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::Notify {

inline constexpr std::string_view NOTIFICATION_SPOOL = "/var/quorix/notifications.jsonl";

// Records the notification; false when it could not be written.
bool notification_class(const Value& args);

}  // namespace Quorix::Notify
