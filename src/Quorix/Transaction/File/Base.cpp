/*
 * Holds a state file open under its lock from construction to close, and writes it back either as
 * a complete replacement or in place from an offset. The constructor opens and locks the file and
 * settles its mode; a subclass then supplies the data and calls _save_or_die with a writer
 * callback, which writes through the object's own handle. Closing releases the handle and lock and
 * clears the path. The non-throwing forms wrap the throwing ones, and the destructor closes
 * whatever is still open.
 */
#include "Quorix/Transaction/File/Base.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "Quorix/Autodie.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Destruct.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/FileUtils/Access.hpp"
#include "Quorix/FileUtils/Attr.hpp"
#include "Quorix/FileUtils/Open.hpp"
#include "Quorix/Finally.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/SafeFile/Replace.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::Transaction::File {

namespace {

using Text::errno_text;

// Swaps a handle into place for the length of a scope.
class HandleSwap {
 public:
  // The writer callback knows just the object's handle, so the new copy is put in that slot while
  // it runs.
  HandleSwap(FileHandle& slot, FileHandle& other) : slot_(slot), other_(other) { std::swap(slot_, other_); }
  // Swaps back also when a callback throws, so the object never keeps the handle of an unfinished
  // copy.
  ~HandleSwap() { std::swap(slot_, other_); }
  HandleSwap(const HandleSwap&) = delete;
  HandleSwap& operator=(const HandleSwap&) = delete;

 private:
  FileHandle& slot_;
  FileHandle& other_;
};

// Sets the access time too, and zero nanoseconds, so the file's time equals the whole second
// given.
void set_times(const FileHandle& fh, const std::string& path, time_t t) {
  timespec times[2] = {{t, 0}, {t, 0}};
  if (::futimens(fh.fileno(), times) != 0)
    throw std::runtime_error("The system failed to set the modification time of “" + path + "” to " +
                             std::to_string(t) + ": " + errno_text(errno));
}

}  // namespace

Base::Base(const Options& options) : _original_pid(::getpid()), _original_euid(::geteuid()), _opts(options) {
  if (options.path.empty()) throw std::runtime_error("The option “path” is required and may not be empty.");
  _path = options.path;
  _permissions = options.permissions.value_or(0600);
  int lock_wait = options.lock_waittime.value_or(DEFAULT_TRANSACTION_LOCK_WAIT_TIME);
  if (lock_wait < MINIMUM_LOCK_WAIT_TIME)
    throw std::runtime_error("The lock wait time must be at least " + std::to_string(MINIMUM_LOCK_WAIT_TIME) +
                             " seconds.");
  // Stays the requested mode unless look_up finds an existing file. With 0600 requested and
  // restore_original_permissions set, a file of mode 0644 gives found = 0644 and stays 0644 while
  // open; without the option it is set to 0600.
  mode_t found = _permissions;
  bool keep = false;
  const int flags = options.sysopen_flags.value_or(O_CREAT);
  const bool creating = flags & O_CREAT;
  _ownership = options.ownership;
  _restore_original_permissions = options.restore_original_permissions;

  // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits. A missing
  // file is no cause for a warning, since the open may be about to create it.
  auto look_up = [&](const struct stat* st, int err) {
    if (st) {
      found = st->st_mode & 07777;
      keep = true;
      _original_ownership = std::make_pair(st->st_uid, st->st_gid);
    } else if (err != ENOENT) {
      Debug::log_warn("The system failed to examine “" + _path + "”: " + errno_text(err));
    }
  };

  // This must come before the open: O_CREAT would make a missing file, and its fresh mode and
  // owner would then pass for original ones.
  if (creating && options.restore_original_permissions) {
    struct stat st;
    if (::stat(_path.c_str(), &st) == 0) look_up(&st, 0);
    else look_up(nullptr, errno);
  }

  int open_error = 0;
  {
    KeepErrno keep_errno;
    SafeFile::Local<int> wait(SafeFile::LOCK_WAIT_TIME, lock_wait);
    _lock = SafeFile::safesysopen_no_warn_on_fail(_fh, _path, O_RDWR | flags, _permissions);
    open_error = _lock ? 0 : errno;
    if (!_lock && open_error == EACCES) {
      // No permission: the file's mode may be wrong; mend it through a read-only handle.
      // Only a regular file is mended: never a link's target, never a FIFO waited on.
      FileHandle ro;
      if (FileUtils::Open::open_regular(ro, _path, O_RDONLY)) {
        _set_permissions(ro, _permissions, _ownership);
        ro.close();
        _lock = SafeFile::safesysopen(_fh, _path, O_RDWR | flags, _permissions);
        open_error = _lock ? 0 : errno;
      }
    }
    // The object is left with a closed handle, which is_open() reports, instead of an exception.
    if (!_lock && open_error == ENOENT && !creating) return;
  }

  if (!_lock || !_fh.is_open()) {
    auto attr = FileUtils::Attr::get_file_or_fh_attributes(_path);
    // The phrase becomes an argument of the open failure's phrase, so it is put in the
    // reader's language as plain text here.
    Value error = open_error ? Value(FileUtils::Open::open_regular_error_text(open_error))
                             : Value(Exception::get_string_plain(Exception(std::string(LOCK_NOT_OBTAINED))));
    throw Exception::IO("The system failed to open the file “[_1]” because of an error: [_2]", {_path, error},
                        {{"path", _path},
                         {"error", error},
                         {"errno", open_error},
                         {"immutable", attr.IMMUTABLE ? 1 : 0},
                         {"append_only", attr.APPEND_ONLY ? 1 : 0}});
  }

  // The destructor does not run for an object whose constructor throws: release the locks here.
  try {
    struct stat st;
    if (::fstat(_fh.fileno(), &st) == 0) {
      _original_mtime = st.st_mtime;
      // Without O_CREAT the open cannot have made the file, so its mode and owner can be read from
      // the handle just locked.
      if (!creating && options.restore_original_permissions) look_up(&st, 0);
    } else if (!creating && options.restore_original_permissions) {
      look_up(nullptr, errno);
    }
    _original_permissions = found;
    _set_permissions(_fh, keep ? found : _permissions, _ownership);
  } catch (...) {
    KeepErrno keep_errno;
    SafeFile::safeclose(_fh, _lock);
    throw;
  }
}

Base::~Base() {
  // After a fork the child holds a copy of this object; closing it there would release the lock
  // that the parent still relies on.
  if (!_fh.is_open() || Destruct::in_dangerous_global_destruction() || ::getpid() != _original_pid) return;
  KeepErrno keep;
  if (::geteuid() != _original_euid)
    Debug::log_warn("The transaction on “" + _path + "” is closed under the effective user id " +
                    std::to_string(::geteuid()) + ", while it was opened under " + std::to_string(_original_euid) +
                    ".");
  // An exception leaving a destructor would end the process, so a failed close is only logged.
  try {
    close_or_die();
  } catch (const std::exception& e) {
    Debug::log_warn(Exception::get_string(e));
  }
}

void Base::set_data(Value data) {
  _data = std::move(data);
  // Without this mark _save_or_die would take the data as never loaded and leave the file
  // untouched.
  _did_init_data = true;
}

// With an ownership given, mode and owner are set together. Otherwise only the mode is compared
// and changed if it differs; a caller that already knows the current mode passes it to spare the
// stat.
void Base::_set_permissions(FileHandle& fh, mode_t permissions, const std::optional<std::pair<uid_t, gid_t>>& ownership,
                            std::optional<mode_t> current) {
  if (ownership) {
    FileUtils::Access::ensure_mode_and_owner(fh, permissions, ownership->first, ownership->second);
    return;
  }
  mode_t now = current ? *current : (Autodie::stat(fh).st_mode & 07777);
  if (now == (permissions & 07777)) return;
  Autodie::chmod(permissions & 07777, fh);
}

void Base::_reset_deferred_signals() {
  if (!_defer) return;
  // Emptying the member first lets the next save set up a new deferral. The original handlers must
  // be back before the signal is sent again below, so that it reaches them.
  std::unique_ptr<Signal::Defer> defer = std::move(_defer);
  defer->restore_original_signal_handlers();
  bool term = false;
  for (const auto& name : defer->get_deferred()) term = term || name == "TERM";
  defer.reset();
  // A termination request that came in during the write is honoured now that the file is whole.
  if (term) ::kill(::getpid(), SIGTERM);
}

bool Base::_save_or_die(SaveOptions options) {
  const off_t offset = options.offset;
  // A validator needs a separate copy to judge, so it forces a full replacement: offset 120 with
  // validate_cr set calls the writer with offset 0.
  const bool in_place = offset != 0 && !options.validate_cr;
  if (!options.write_cr) throw std::runtime_error("A save needs a writer.");
  // A writer that never read or set its data has nothing to write: the file stays as it is,
  // byte for byte, even when it is empty or holds no valid document.
  if (!_did_init_data && _fh.is_open()) return true;

  if (in_place) {
    if (Autodie::seek(_fh, 0, SEEK_CUR) != offset) Autodie::seek(_fh, offset, SEEK_SET);
    // Runs at the end of this block, after the truncation, and also when the writer throws.
    Finally reset;
    if (!options.signals_already_deferred) {
      if (!_defer)
        _defer = std::make_unique<Signal::Defer>(
            Signal::Defer::Options{Signal::NORMALLY_DEFERRED_SIGNALS(), "rewriting " + _path});
      reset.add([this] { _reset_deferred_signals(); });
    }
    bool result = options.write_cr(*this, offset);
    // Cuts off what is left of the old content: if the file had 500 bytes and the writer stops at
    // 300, the last 200 go.
    Autodie::truncate(_fh, Autodie::seek(_fh, 0, SEEK_CUR));
    return result;
  }

  if (!_fh.is_open()) throw Exception::create_raw<Exception::PlainText>("The file handle is not open.");
  bool result = false;
  auto& opts = options;
  FileHandle replaced = SafeFile::Replace::locked_atomic_replace_contents(
      _fh, _lock, [&](FileHandle& out, const std::string& out_path, mode_t old_perms) {
        HandleSwap swap(_fh, out);
        // The copy takes the requested owner, else the one found at opening. It gets the requested
        // mode for now; the file's own mode is put back after the replacement.
        _set_permissions(_fh, _permissions, _ownership ? _ownership : _original_ownership, old_perms);
        result = opts.write_cr(*this, 0);
        // The times are set after the writing, which would itself change them. minimum_mtime only
        // raises: with a minimum of 1000, a copy at 900 becomes 1000 and one at 1200 stays.
        if (opts.mtime) {
          set_times(_fh, out_path, *opts.mtime);
        } else if (opts.minimum_mtime) {
          if (Autodie::stat(_fh).st_mtime < *opts.minimum_mtime) set_times(_fh, out_path, *opts.minimum_mtime);
        }
        // Validation is skipped when the writer has already returned false.
        if (opts.validate_cr) result = result && opts.validate_cr(out_path);
        return result;
      });
  _fh = std::move(replaced);
  if (_restore_original_permissions) _set_permissions(_fh, _original_permissions, std::nullopt);
  return result;
}

bool Base::close_or_die() {
  if (_fh.is_open()) {
    KeepErrno keep;
    if (!SafeFile::safeclose(_fh, _lock)) {
      // errno is copied before any other call can change it, and the path before it is cleared, as
      // the message needs both.
      int err = errno;
      std::string path = _path;
      _path.clear();
      _lock.reset();
      throw Exception("The system failed to close the file “[_1]” and release its lock because of an error: [_2]",
                      {path, errno_text(err)}, {{"path", path}, {"error", errno_text(err)}});
    }
  }
  _path.clear();
  _lock.reset();
  return true;
}

// Errors are held back so that a failed save does not prevent the close and leave the lock held.
bool Base::save_and_close_or_die(const SaveOptions& options) {
  std::exception_ptr save_error, close_error;
  std::string save_text, close_text;
  try {
    save_or_die(options);
  } catch (const std::exception& e) {
    save_error = std::current_exception();
    save_text = Exception::get_string(e);
  }
  if (options.do_between) {
    if (save_error) {
      // Throwing the stored error again gives the callback a pointer to the exception, good only
      // during the call.
      try {
        std::rethrow_exception(save_error);
      } catch (const std::exception& e) {
        options.do_between(&e);
      }
    } else {
      options.do_between(nullptr);
    }
  }
  try {
    close_or_die();
  } catch (const std::exception& e) {
    close_error = std::current_exception();
    close_text = Exception::get_string(e);
  }
  // Two failures are joined into one exception; a single one is thrown again with its own type.
  if (save_error && close_error)
    throw Exception::Collection("The system failed to save and to close the file: [_1]; [_2]", {save_text, close_text},
                                {{"exceptions", Value::array({save_text, close_text})}});
  if (close_error) std::rethrow_exception(close_error);
  if (save_error) std::rethrow_exception(save_error);
  return true;
}

Outcome Base::save(const SaveOptions& options) {
  return OrDie::convert_die_to_multi_return([&] { return save_or_die(options); });
}
Outcome Base::close() {
  return OrDie::convert_die_to_multi_return([&] { return close_or_die(); });
}
// Drops unsaved data by closing without a save; saves already completed stay in the file.
Outcome Base::abort() { return close(); }
Outcome Base::save_and_close(const SaveOptions& options) {
  return OrDie::convert_die_to_multi_return([&] { return save_and_close_or_die(options); });
}

}  // namespace Quorix::Transaction::File
