// Quorix::SafeFile::Replace: replace the whole content of a locked file so that no reader ever
// sees a partly written file, and a crash leaves either the old or the new content.
//
//   FileHandle fh;  auto lock = Quorix::SafeFile::safesysopen(fh, path, O_RDWR | O_CREAT, 0600);
//   fh = Quorix::SafeFile::Replace::locked_atomic_replace_contents(fh, lock,
//       [&](FileHandle& out, const std::string& out_path, mode_t perms) {
//         Quorix::Autodie::print(out, text);
//         return true;                      // false cancels the replacement
//       });
//   fh = Quorix::SafeFile::Replace::safe_replace_content(fh, lock, {part1, part2});
//
// The new content goes to a fresh file beside the old one with the old file's permission bits,
// is flushed to disk, and is renamed over the path; then the directory is flushed too. The
// caller continues with the returned handle of the new file, which holds an exclusive kernel
// lock (so a process that opens the path after the rename and asks for the kernel lock waits
// for the writer). The given handle must be exclusively lockable without waiting.
//
// Every failure throws and leaves the path's content as it was: the path changes only through
// the one rename, and until that rename succeeds the new file is removed on every way out,
// including a writer that throws.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/FileHandle.hpp"
#include "Quorix/SafeFile.hpp"
#include "Quorix/SafeFileLock.hpp"

namespace Quorix::SafeFile::Replace {

inline constexpr int WRONLY_CREAT_EXCL = O_WRONLY | O_CREAT | O_EXCL;

using Writer = std::function<bool(FileHandle& fh, const std::string& path, mode_t permissions)>;

FileHandle locked_atomic_replace_contents(FileHandle& fh, const Lock& lock, const Writer& writer);
FileHandle locked_atomic_replace_contents(FileHandle& fh, const SafeFileLock& lock, const Writer& writer);

// Flushes the directory of path to disk, so that a rename into it survives a power loss. A
// failure only warns: the new content is in place by then, only its durability is in doubt.
void sync_directory_of(const std::string& path);

FileHandle safe_replace_content(FileHandle& fh, const Lock& lock, const std::vector<std::string>& content);
FileHandle safe_replace_content(FileHandle& fh, const Lock& lock, std::initializer_list<std::string_view> content);

}  // namespace Quorix::SafeFile::Replace
