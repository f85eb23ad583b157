#include "Quorix/Syscall.hpp"

#include <cstring>
#include <stdexcept>

#include "Quorix/Exception.hpp"

namespace Quorix::Syscall {

long name_to_number(std::string_view name) {
  for (const auto& e : NAME_TO_NUMBER)
    if (e.name == name) return e.number;
  throw std::runtime_error("Unknown system call: “" + std::string(name) + "”");
}

namespace detail {

void fail(std::string_view name, int error, Value arguments) {
  std::string text = std::strerror(error);
  throw Exception::SystemCall(
      "The system call “[_1]” failed: [_2]", {std::string(name), text},
      {{"name", std::string(name)}, {"error", text}, {"errno", error}, {"arguments", std::move(arguments)}});
}

}  // namespace detail
}  // namespace Quorix::Syscall
