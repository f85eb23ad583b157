// Quorix::Transaction::File::Read::JSON: the loader shared by the JSON state-file classes.
//
// An empty file is null; any JSON document is its value (an object, an array, or a single
// string, number, boolean or null). A document that does not parse throws the codec's
// Exception::JSONParseError (the transaction classes wrap it with the file's path).
#pragma once

#include "Quorix/FileHandle.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Transaction::File::Read {

class JSON {
 public:
  static Value _init_data(const FileHandle& fh);
};

}  // namespace Quorix::Transaction::File::Read
