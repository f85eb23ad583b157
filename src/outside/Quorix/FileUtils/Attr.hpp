// Quorix::FileUtils::Attr (stand-in for the product's module): the file-system attributes that
// explain why a writable-looking file refuses to be opened for writing.
//
//   auto a = Quorix::FileUtils::Attr::get_file_or_fh_attributes(path);
//   if (a.IMMUTABLE) ...
//
// Never throws: attributes that cannot be read (missing file, a file system without them) are
// both false.
#pragma once

#include <string>

#include "Quorix/FileHandle.hpp"

namespace Quorix::FileUtils::Attr {

struct Attributes {
  bool IMMUTABLE = false;
  bool APPEND_ONLY = false;
};

Attributes get_file_or_fh_attributes(const std::string& path) noexcept;
Attributes get_file_or_fh_attributes(const FileHandle& fh) noexcept;

}  // namespace Quorix::FileUtils::Attr
