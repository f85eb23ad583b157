// Quorix::Transaction::File::JSON: a locked read-modify-write transaction on one JSON state
// file (see Quorix/Transaction/File/Base.hpp for the locks, the durable save and the errors).
//
//   Quorix::Transaction::File::JSON txn({.path = path, .permissions = 0600});
//   Quorix::Value& data = txn.get_data();       // null for a missing or empty file
//   data["count"] = data.is_null() ? 1 : data["count"].get<int>() + 1;
//   txn.save_and_close_or_die();
//
//   auto txn = Quorix::Transaction::File::JSON::open({.path = p, .sysopen_flags = 0});
//   if (!txn) ... the file does not exist (and was not to be created) ...
//
// save_or_die writes with Quorix::JSON::Dump, save_canonical_or_die with the keys of every map
// sorted, save_pretty_canonical_or_die indented as well. A file that does not hold valid JSON
// throws from the first get_data (a Quorix::Exception naming the path and the parse error).
#pragma once

#include <memory>

#include "Quorix/Transaction/File/Base.hpp"
#include "Quorix/Transaction/File/Read/JSON.hpp"

namespace Quorix::Transaction::File {

class JSON : public Base {
 public:
  // Opens (creating by default); a missing file opened without O_CREAT throws Exception::IO.
  explicit JSON(const Options& options);
  // As the constructor, but nothing when the file is missing and not to be created.
  static std::unique_ptr<JSON> open(const Options& options);

  bool save_or_die(const SaveOptions& options = {}) override;
  bool save_canonical_or_die();
  bool save_pretty_canonical_or_die();

  static bool _writer(Base& object, off_t offset);
  static bool _writer_canonical(Base& object, off_t offset);
  static bool _writer_pretty_canonical(Base& object, off_t offset);

 protected:
  struct NoThrow {};
  JSON(const Options& options, NoThrow);
  Value _init_data() override { return Read::JSON::_init_data(_fh); }
};

}  // namespace Quorix::Transaction::File
