#include "Quorix/Transaction/File/BaseReader.hpp"

#include <unistd.h>

#include <stdexcept>

#include "Quorix/Autodie.hpp"
#include "Quorix/Exception.hpp"

namespace Quorix::Transaction::File {

Value& BaseReader::get_data() {
  if (!_did_init_data) {
    if (_fh.is_open()) ::lseek(_fh.fileno(), 0, SEEK_SET);
    _data = _init_data_with_catch();
    _did_init_data = true;
  }
  return _data;
}

std::optional<time_t> BaseReader::get_mtime() const {
  if (!_fh.is_open()) return std::nullopt;
  return Autodie::stat(_fh).st_mtime;
}

bool BaseReader::path_is_newer() const { return Autodie::stat(_path).st_mtime != _original_mtime.value_or(0); }

void BaseReader::_read(const ReaderOptions& options) {
  if (options.path.empty()) throw std::runtime_error("The option “path” is required and may not be empty.");
  _path = options.path;
  if (!Autodie::exists(_path)) {
    _data = nullptr;
    _did_init_data = true;
    return;
  }
  Autodie::open(_fh, "<", _path);
  _original_mtime = Autodie::stat(_fh).st_mtime;
  _data = _init_data_with_catch();
  _did_init_data = true;
  Autodie::close(_fh, _path);
}

Value BaseReader::_init_data_with_catch() {
  try {
    return _init_data();
  } catch (const std::exception& e) {
    throw Exception("The system failed to load the data from the file “[_1]” because of an error: [_2]",
                    {_path, Exception::get_string_plain(e, true)}, {{"path", _path}});
  }
}

}  // namespace Quorix::Transaction::File
