// Quorix::Transaction::File::JSONReader: a JSON state file read and parsed once, without a lock.
//
//   Quorix::Transaction::File::JSONReader reader({.path = path});
//   const Quorix::Value& data = reader.get_data();    // null for a missing or empty file
//
// Holds no file and no lock once constructed. A file that is not valid JSON throws from the
// constructor (a Quorix::Exception naming the path and the parse error); a file that exists
// but cannot be read throws Exception::IO.
#pragma once

#include "Quorix/Transaction/File/BaseReader.hpp"
#include "Quorix/Transaction/File/Read/JSON.hpp"

namespace Quorix::Transaction::File {

class JSONReader : public BaseReader {
 public:
  explicit JSONReader(const ReaderOptions& options) { _read(options); }

 protected:
  Value _init_data() override { return Read::JSON::_init_data(_fh); }
};

}  // namespace Quorix::Transaction::File
