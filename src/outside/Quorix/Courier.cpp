#include "Quorix/Courier.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Quorix/JSON/Encode.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/Notify.hpp"

namespace Quorix::Courier {

void send_message(const Value& args) {
  KeepErrno keep;
  std::string line = JSON::Dump(Value{{"class", COURIER_CLASS}, {"message", args}}) + "\n";
  const std::string spool(Notify::NOTIFICATION_SPOOL);
  int fd = ::open(spool.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("The message could not be queued in “" + spool + "”: " + std::strerror(errno));
  ssize_t n = ::write(fd, line.data(), line.size());
  int err = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("The message could not be written to “" + spool +
                             "”: " + (n < 0 ? std::strerror(err) : "short write"));
}

}  // namespace Quorix::Courier
