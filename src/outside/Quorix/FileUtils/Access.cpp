#include "Quorix/FileUtils/Access.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Quorix/Autodie.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/KeepErrno.hpp"

namespace Quorix::FileUtils::Access {

bool ensure_mode_and_owner(const FileHandle& fh, mode_t permissions, uid_t owner, gid_t group) {
  KeepErrno keep;
  struct stat st = Autodie::stat(fh);
  // Owner first: chown clears the set-id bits, which the chmod then puts back if asked for.
  if (st.st_uid != owner || st.st_gid != group) {
    if (::fchown(fh.fileno(), owner, group) != 0) {
      int err = errno;
      throw Exception::IO("The system failed to change the owner of a file to “[_1]:[_2]” because of an error: [_3]",
                          {owner, group, std::strerror(err)},
                          {{"function", "fchown"}, {"error", std::strerror(err)}, {"errno", err}});
    }
    st = Autodie::stat(fh);
  }
  if ((st.st_mode & 07777) != (permissions & 07777)) Autodie::chmod(permissions & 07777, fh);
  return true;
}

}  // namespace Quorix::FileUtils::Access
