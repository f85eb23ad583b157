// Quorix::Sys::Hostname::Fallback (stand-in for the product's module): the host's canonical
// name as the resolver knows it, for a host whose kernel node name is not fully qualified.
//
//   std::string name = Quorix::Sys::Hostname::Fallback::get_canonical_hostname();  // "" if none
//
// Only names with a "." count: a resolver that answers with the bare node name knows nothing
// more than the kernel. Never throws.
#pragma once

#include <string>

namespace Quorix::Sys::Hostname::Fallback {

std::string get_canonical_hostname();

}  // namespace Quorix::Sys::Hostname::Fallback
