// Quorix::FileUtils::Open: open(2) whose created file gets exactly the permissions asked for,
// whatever the process's file-creation mask.
//
//   Quorix::FileHandle fh;
//   if (!Quorix::FileUtils::Open::sysopen_with_real_perms(fh, path, O_WRONLY | O_CREAT, 0600))
//     ... errno says why ...
//   sysopen_with_real_perms(fh, log, "O_WRONLY|O_APPEND|O_CREAT", 0600);   // flags by name
//
// Only the low nine permission bits are used; without permissions a new file gets 0666 under
// the current mask. Every descriptor is opened close-on-exec. A failure returns false with
// errno set (a path holding a NUL byte fails with EINVAL); an unknown flag name throws.
//
// A file that someone else may have put in place (a state file, a lock file, a list in a shared
// directory) is opened with open_regular instead: it neither follows a symbolic link at the
// path nor waits on a FIFO or device there, and keeps the file only when it is a regular file:
//
//   if (!Quorix::FileUtils::Open::open_regular(fh, path, O_RDWR | O_CREAT, 0600))
//     log("…: " + Quorix::FileUtils::Open::open_regular_error_text(errno));
//
// Its refusals are errno values of their own: ELOOP (a symbolic link, dangling or not, which is
// neither followed nor made to create its target), EISDIR (a directory) and EBADFD (a FIFO,
// socket or device, opened without blocking and closed again). Directories above the last
// component are still followed. O_NONBLOCK is cleared again once the file is known to be
// regular, unless the caller asked for it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "Quorix/FileHandle.hpp"

namespace Quorix::FileUtils::Open {

bool sysopen_with_real_perms(FileHandle& slot, const std::string& path, int flags,
                             std::optional<mode_t> permissions = std::nullopt);
// Flags as text: names joined by '|' when the text starts with 'O', else a decimal number.
bool sysopen_with_real_perms(FileHandle& slot, const std::string& path, std::string_view flags,
                             std::optional<mode_t> permissions = std::nullopt);

bool open_regular(FileHandle& slot, const std::string& path, int flags,
                  std::optional<mode_t> permissions = std::nullopt);
// What a failure of open_regular means, in words: the refusals name what is at the path, any
// other errno is the system's text.
std::string open_regular_error_text(int err);

}  // namespace Quorix::FileUtils::Open
