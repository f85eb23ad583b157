// Quorix::DataStore (stand-in): small data files of the product read as one value.
//
//   Quorix::Value v = Quorix::DataStore::fetch_ref(path);   // a map, or null
//
// A file holds one JSON map. A missing, unreadable or malformed file, or one that holds
// something else, gives null (a damaged file also a warning). Never throws.
#pragma once

#include <string>

#include "Quorix/Value.hpp"

namespace Quorix::DataStore {

Value fetch_ref(const std::string& path);

}  // namespace Quorix::DataStore
