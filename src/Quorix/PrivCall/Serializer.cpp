/*
 * Passes serialization calls on to Quorix::JSON, so that callers depend on this namespace and not
 * on the format behind it. The functions at the top let errors through as exceptions, while those
 * in FailOK first make sure the module is loaded and turn a failure into a null value.
 */
#include "Quorix/PrivCall/Serializer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Quorix/Exception.hpp"
#include "Quorix/FileHandle.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/LoadModule.hpp"

namespace Quorix::PrivCall::Serializer {

std::string Dump(const Value& v) { return JSON::Dump(v); }
std::string SafeDump(const Value& v) { return JSON::SafeDump(v); }
bool DumpFile(const std::string& file, const Value& data) { return JSON::DumpFile(file, data); }
Value Load(std::string_view text, const Value& path) { return JSON::Load(text, path); }
Value LoadFile(const std::string& file, std::size_t max, const Value& path) {
  return JSON::LoadFileNoSetUTF8(file, max, path);
}
Value LoadFile(int fd, std::size_t max, const Value& path) { return JSON::LoadFileNoSetUTF8(fd, max, path); }

Value SafeLoadFile(const std::string& file, const Value& path) {
  // Through a descriptor, so that the length limit holds for a path too.
  FileHandle fh(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fh) throw std::runtime_error("The system failed to open “" + file + "”: " + std::strerror(errno));
  // Without a path from the caller the file name takes its place.
  return JSON::SafeLoadFile(fh.fileno(), path.is_null() ? Value(file) : path, JSON::DECODE_UTF8);
}
Value SafeLoadFile(int fd, const Value& path) { return JSON::SafeLoadFile(fd, path, JSON::DECODE_UTF8); }

Value SafeLoad(std::string_view text, const Value& path) { return JSON::LoadNoSetUTF8(text, path); }
bool looks_like_serialized_data(std::string_view text) { return JSON::looks_like_json(text); }
// Copies by writing the value as text and parsing that again, so the result shares no data with v.
Value clone(const Value& v) { return JSON::LoadNoSetUTF8(JSON::Dump(v)); }

namespace FailOK {

bool LoadModule() {
  if (LoadModule::module_is_loaded("Quorix::PrivCall::Serializer")) return true;
  try {
    LoadModule::load_code_module("Quorix::PrivCall::Serializer");
    return true;
  } catch (const std::exception& e) {
    char exe[4096];
    // readlink(2) adds no terminating NUL, so the string is built from the returned length; a
    // failure leaves the program name empty and nothing is printed.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string program = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    // The message appears only for programs whose path starts with /usr/local/quorix, and not
    // while QUORIX_BASE_INSTALL is set.
    if (!std::getenv("QUORIX_BASE_INSTALL") && program.rfind("/usr/local/quorix", 0) == 0) {
      std::string line = "The serializer could not be loaded: " + LoadModule::load_error_string(e) + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return false;
  }
}

// Null stands for a failure as well as for a file that holds a JSON null; a caller that must tell
// them apart needs the throwing LoadFile().
Value LoadFile(const std::string& file, const Value& path) noexcept {
  try {
    if (!LoadModule()) return nullptr;
    return Serializer::LoadFile(file, 0, path);
  } catch (...) {
    return nullptr;
  }
}

Value LoadFile(int fd, const Value& path) noexcept {
  try {
    if (!LoadModule()) return nullptr;
    return Serializer::LoadFile(fd, 0, path);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace FailOK
}  // namespace Quorix::PrivCall::Serializer
