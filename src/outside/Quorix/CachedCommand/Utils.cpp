#include "Quorix/CachedCommand/Utils.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Quorix/Exception.hpp"

namespace Quorix::CachedCommand::Utils {

std::string get_datastore_filename(std::string_view class_name, std::string_view name) {
  std::string dir = DATASTORE_DIR;
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    int err = errno;
    throw Exception::DirectoryCreation("The system could not create the directory “[_1]”: [_2]",
                                       {dir, std::strerror(err)}, {{"path", dir}, {"error", std::strerror(err)}});
  }
  std::string file = dir + "/";
  for (std::size_t i = 0; i < class_name.size(); ++i) {
    if (class_name.compare(i, 2, "::") == 0) {
      file += "__";
      ++i;
    } else {
      file += class_name[i];
    }
  }
  file += "_";
  file += name;
  return file;
}

}  // namespace Quorix::CachedCommand::Utils
