// Quorix::Transaction::File::Base: a state file read, changed in memory and written back under
// its locks.
//
// The constructor opens (and by default creates) the file under its lock file and an exclusive
// kernel lock (Quorix/SafeFile.hpp), and keeps both until the object is closed or destroyed: no
// other writer can interleave, so no update is lost. A save writes a complete new copy beside
// the file, flushes it to disk and renames it over the old one (Quorix/SafeFile/Replace.hpp),
// so readers see the old or the new content, never a part, and a crash leaves one of the two.
// A save at a non-zero offset instead rewrites the open file in place from there, with the
// normally deferred signals held back while it writes.
//
//   Quorix::Transaction::File::JSON txn({.path = path, .permissions = 0600});
//   Quorix::Value& data = txn.get_data();          // null for a new or empty file
//   data["count"] = data.value("count", 0) + 1;
//   txn.save_and_close_or_die();                   // or save_or_die() ... close_or_die()
//
// Destroying a writer without a save keeps the file as it was and releases the locks. The
// non-throwing forms save(), close(), abort() and save_and_close() give {ok, error text}.
// The file format lives in the subclass: the loader _init_data and the save functions.
//
// Errors: an empty path, a lock wait below 30 seconds: plain error texts; the lock not
// obtained or the file not opened: Exception::IO (metadata "path", "error", "immutable",
// "append_only"); lock waits that time out and lock-file failures pass through unchanged; a
// failed close: Quorix::Exception; a save and a close that both fail: Exception::Collection.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Quorix/OrDie.hpp"
#include "Quorix/SafeFile.hpp"
#include "Quorix/Signal/Defer.hpp"
#include "Quorix/Transaction/File/BaseReader.hpp"

namespace Quorix::Transaction::File {

// The lock file wait of a writer's open, in seconds (a setting: tests may lower it).
inline int DEFAULT_TRANSACTION_LOCK_WAIT_TIME = 300;
inline constexpr int MINIMUM_LOCK_WAIT_TIME = 30;
// The error of an open failure when the lock was not obtained (no system error to name).
inline constexpr std::string_view LOCK_NOT_OBTAINED = "The system could not obtain the lock on the file.";

struct Options {
  std::string path;
  std::optional<mode_t> permissions;          // 0600
  std::optional<int> lock_waittime;           // DEFAULT_TRANSACTION_LOCK_WAIT_TIME; >= 30
  std::optional<int> sysopen_flags;           // O_CREAT; the file is always opened read-write
  bool restore_original_permissions = false;  // keep the file's own mode (and owner)
  std::optional<std::pair<uid_t, gid_t>> ownership;
};

class Base;

struct SaveOptions {
  // Writes the data through the object's handle (at the offset); its result is the save's.
  std::function<bool(Base& object, off_t offset)> write_cr;
  off_t offset = 0;
  // Given the new copy's path; false cancels the replacement.
  std::function<bool(const std::string& new_path)> validate_cr;
  std::optional<time_t> mtime;
  std::optional<time_t> minimum_mtime;
  bool signals_already_deferred = false;
  // save_and_close_or_die only: run between save and close with the save's error or null.
  std::function<void(const std::exception* save_error)> do_between;
};

// The result of a non-throwing form: ok with the save's result, or not ok with the error text.
using Outcome = OrDie::MultiReturn<bool>;

class Base : public BaseReader {
 public:
  ~Base() override;

  // Replaces the data (marks it as present).
  void set_data(Value data);
  const std::string& get_path() const noexcept { return _path; }

  // The subclass's save, built on _save_or_die.
  virtual bool save_or_die(const SaveOptions& options = {}) = 0;
  // Releases handle, kernel lock and lock file; 1 also when there was nothing to close.
  bool close_or_die();
  // Save, then close, both always attempted.
  bool save_and_close_or_die(const SaveOptions& options = {});

  // The two-part forms: a result that is dropped would hide a failure, so it must be used.
  [[nodiscard]] Outcome save(const SaveOptions& options = {});
  [[nodiscard]] Outcome close();
  [[nodiscard]] Outcome abort();
  [[nodiscard]] Outcome save_and_close(const SaveOptions& options = {});

  // False only for a missing file opened without O_CREAT (the factories give nothing then),
  // and after a close.
  bool is_open() const noexcept { return _fh.is_open(); }
  const SafeFile::Lock& get_lock() const noexcept { return _lock; }
  FileHandle& _handle() noexcept { return _fh; }

 protected:
  explicit Base(const Options& options);
  bool _save_or_die(SaveOptions options);
  void _set_permissions(FileHandle& fh, mode_t permissions, const std::optional<std::pair<uid_t, gid_t>>& ownership,
                        std::optional<mode_t> current = std::nullopt);
  void _reset_deferred_signals();

  pid_t _original_pid;
  uid_t _original_euid;
  SafeFile::Lock _lock;
  std::optional<std::pair<uid_t, gid_t>> _ownership;
  bool _restore_original_permissions = false;
  mode_t _permissions = 0600;
  mode_t _original_permissions = 0600;
  std::optional<std::pair<uid_t, gid_t>> _original_ownership;
  Options _opts;
  std::unique_ptr<Signal::Defer> _defer;
};

}  // namespace Quorix::Transaction::File
