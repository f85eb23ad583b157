// Quorix::Mkdir: make sure a directory exists with exactly the mode asked for; the one routine
// that makes chains of directories.
//
//   Quorix::Mkdir::ensure_directory_existence_and_mode("/var/quorix/wp_dashboard", 0700);
//   Quorix::Mkdir::make_missing("/var/quorix/acllists", 0755);   // existing ones keep their mode
//
// Missing parents are created too, each with the same mode, whatever the process's file-creation
// mask (the mask is back afterwards). Returns -1 when an existing directory's mode was changed,
// 0 when nothing had to be done, 1 when the directory was made below an existing parent, else
// the number of directories made. Throws Exception::DirectoryCreation (metadata "path", "mode",
// "error", "errno") when a directory cannot be made, for example because a plain file holds
// the name (errno 17), and the checked calls' errors otherwise.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace Quorix::Mkdir {

int ensure_directory_existence_and_mode(const std::string& path, std::optional<mode_t> mode = std::nullopt);

// Makes the directories of path that are missing, each with mode (exactly, whatever the
// file-creation mask, unless respect_umask), and leaves the ones that exist as they are, modes
// included. Returns the number of directories made. Throws Exception::DirectoryCreation as
// above when one cannot be made (also when a plain file holds a name on the way).
//
//   Quorix::Mkdir::make_missing("/var/quorix/acllists", 0755);
int make_missing(const std::string& path, mode_t mode, bool respect_umask = false);

// The steps: make one directory or fix the mode of the one found there (1 made, 0 found);
// mkdir(2) itself (false with errno set); set the mode when it differs (-1 changed, 0 not).
int _mkdir_or_chmod_if_exists_or_die(const std::string& path, std::optional<mode_t> mode);
bool _mkdir(const std::string& path, std::optional<mode_t> mode);
int _chmod_or_die(const std::string& path, std::optional<mode_t> mode);

}  // namespace Quorix::Mkdir
