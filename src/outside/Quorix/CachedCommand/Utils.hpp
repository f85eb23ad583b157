// Quorix::CachedCommand::Utils (stand-in): where a module keeps its data-store files.
//
//   std::string path = Quorix::CachedCommand::Utils::get_datastore_filename("Quorix::PublicSuffix", "psldata");
//
// The product's data store is one directory, DATASTORE_DIR, created (0755) when first asked for;
// a file's name joins the class name ("::" written as "__") and the short name. Failing to create
// the directory throws Exception::DirectoryCreation.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::CachedCommand::Utils {

inline constexpr const char* DATASTORE_DIR = "/var/quorix/datastore";

std::string get_datastore_filename(std::string_view class_name, std::string_view name);

}  // namespace Quorix::CachedCommand::Utils
