// Quorix::WPDashboard::CLI: the link between this server and the dashboard service.
//
//   if (Quorix::WPDashboard::CLI::connected_via_handshake()) ...   // the link state file exists
#pragma once

namespace Quorix::WPDashboard::CLI {

// 1 when the link state file exists (any kind of file), else 0. Takes no lock.
bool connected_via_handshake();

}  // namespace Quorix::WPDashboard::CLI
