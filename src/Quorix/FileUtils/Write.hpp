// Quorix::FileUtils::Write: replaces a whole file with new content.
//
//   Quorix::FileUtils::Write::overwrite(path, content, 0640);
//
//   Quorix::FileUtils::Write::overwrite(path, content, 0644, {.tmp_template = dir + "/(saving)"});
//
//   // content that a library writes through a descriptor:
//   Quorix::FileUtils::Write::overwrite(path, 0644, [&](Quorix::FileHandle& fh) {
//     ... write through fh.fileno(), throw to give up ...
//   });
//
// Readers see the old file or the new one, never a part: the content goes to a new file beside
// the target (created with O_EXCL and mode 0600, so nobody reads it before it has its final
// mode), is given its mode, flushed to disk and renamed over the target, and the directory is
// flushed so that the rename survives a power loss. Any failure throws (Exception::TempFile,
// SystemCall or IO, with the path and the system's error text in the metadata "error"; or what
// the writer threw) and leaves the old file as it was, with no stray temporary file; a failed
// flush of the directory only warns.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "Quorix/FileHandle.hpp"

namespace Quorix::FileUtils::Write {

// Writes the new content through the descriptor of the temporary file; throws to give up.
using Writer = std::function<void(FileHandle& fh)>;

// Where the temporary file goes (all in the target's directory, so the rename stays on one
// file system). By default Rand::get_tmp_file_by_name(target): a random name after the target.
struct Options {
  // The template (and suffix) for Rand::get_tmp_file_by_name instead of the target's path.
  std::string tmp_template;
  std::string tmp_suffix;
  // A fixed temporary name instead (one that holds the process id, say). When it exists it is
  // taken as left behind by an earlier writer of the same name: it is removed (a link there is
  // removed, never followed) and created once more, again exclusively.
  std::string tmp_path;
};

void overwrite(const std::string& path, std::string_view content, mode_t mode, const Options& options = {});
void overwrite(const std::string& path, mode_t mode, const Writer& writer, const Options& options = {});

}  // namespace Quorix::FileUtils::Write
