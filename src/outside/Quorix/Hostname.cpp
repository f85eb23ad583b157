#include "Quorix/Hostname.hpp"

#include "Quorix/Sys/Hostname.hpp"

namespace Quorix::Hostname {

std::string gethostname() { return Sys::Hostname::gethostname(); }

}  // namespace Quorix::Hostname
