// Quorix::Transaction::File::BaseReader: a state file read once, without any lock.
//
// The base of the readers (Quorix::Transaction::File::JSONReader) and of the writer
// (Quorix::Transaction::File::Base). A subclass supplies the loader _init_data, which gets
// _fh open at the start of the file and returns the data. A missing file reads as null (no
// file is created). Readers rely on writers replacing the file by rename, so they see either
// the old or the new content, never a part of it.
//
//   Quorix::Transaction::File::JSONReader r({.path = path});   // loads in the constructor
//   const Quorix::Value& data = r.get_data();
//
// A loader failure is rethrown as a Quorix::Exception naming the path and the failure; a file
// that exists but cannot be opened or examined throws the checked calls' Exception::IO.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "Quorix/FileHandle.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Transaction::File {

struct ReaderOptions {
  std::string path;
};

class BaseReader {
 public:
  virtual ~BaseReader() = default;
  BaseReader(const BaseReader&) = delete;
  BaseReader& operator=(const BaseReader&) = delete;

  // The data, loaded at first use.
  Value& get_data();
  Value& _get_data() { return get_data(); }

  const FileHandle& get_fh() const noexcept { return _fh; }
  // Modification time of the open file (nothing when no file is open).
  std::optional<time_t> get_mtime() const;
  // The file's modification time when it was read or opened, and whether the path's file has
  // another one now (a checked status query: a missing file throws).
  std::optional<time_t> get_original_mtime() const noexcept { return _original_mtime; }
  bool path_is_newer() const;

 protected:
  BaseReader() = default;
  // The reader's constructor: existence test, open, load, close.
  void _read(const ReaderOptions& options);
  // Runs _init_data and wraps its failure in an exception naming the path.
  Value _init_data_with_catch();
  virtual Value _init_data() = 0;

  std::string _path;
  FileHandle _fh;
  Value _data;
  bool _did_init_data = false;
  std::optional<time_t> _original_mtime;
};

}  // namespace Quorix::Transaction::File
