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

}  // namespace Quorix::FileUtils::Open
