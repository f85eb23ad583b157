// Quorix::Server::Type::Profile::Descriptions (stand-in): display texts of the server profiles:
// profile name to {name, description}.
#pragma once

#include "Quorix/Value.hpp"

namespace Quorix::Server::Type::Profile::Descriptions {

const Value& META_();

}  // namespace Quorix::Server::Type::Profile::Descriptions
