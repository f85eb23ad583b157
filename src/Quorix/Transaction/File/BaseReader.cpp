#include "Quorix/Transaction/File/BaseReader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "Quorix/Autodie.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/FileUtils/Open.hpp"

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
  // Read only as a regular file: a link would make this read another file, a FIFO would
  // block the reader for as long as nobody writes to it.
  if (!FileUtils::Open::open_regular(_fh, _path, O_RDONLY)) {
    int err = errno;
    std::string why = FileUtils::Open::open_regular_error_text(err);
    throw Exception::IO::FileOpenError(
        "The system failed to open the file “[_1]” (mode “[_2]”) because of an error: [_3]", {_path, "<", why},
        {{"function", "open"}, {"mode", "<"}, {"path", _path}, {"error", why}, {"errno", err}});
  }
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
