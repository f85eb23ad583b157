#include "Quorix/DataStore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/KeepErrno.hpp"

namespace Quorix::DataStore {

Value fetch_ref(const std::string& path) {
  KeepErrno keep;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return Value();
  Value data;
  try {
    data = JSON::LoadFile(fd, path);
  } catch (const std::exception& e) {
    Debug::log_warn("The data file “" + path + "” could not be read: " + Exception::get_string_no_id(e));
  }
  ::close(fd);
  return data.is_object() ? data : Value();
}

}  // namespace Quorix::DataStore
