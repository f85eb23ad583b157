// Quorix::PrivCall::Serializer: the serialiser of the product's administrative programs, here
// used for cache files. It is the JSON codec (Quorix/JSON.hpp) under the names those programs
// use, with stricter reading where data may have been left by another process.
//
//   std::string text = Quorix::PrivCall::Serializer::Dump(value);
//   Value v = Quorix::PrivCall::Serializer::SafeLoadFile(path);    // at most 65535 bytes, UTF-8
//                                                                  // (a path too, not only a handle)
//   Value copy = Quorix::PrivCall::Serializer::clone(v);
//
//   // Never throws: null when the file is missing, unreadable or not JSON.
//   Value cached = Quorix::PrivCall::Serializer::FailOK::LoadFile(path);
//
// Errors: as the codec's (Exception::JSONParseError for a document that does not parse, a
// plain error text for a file that cannot be read or is not well-formed UTF-8); DumpFile
// returns false. FailOK swallows every failure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::PrivCall::Serializer {

inline constexpr std::size_t MAX_LOAD_LENGTH = 65535;
inline constexpr std::size_t MAX_PRIV_LOAD_LENGTH = 4194304;

std::string Dump(const Value& v);
std::string SafeDump(const Value& v);
bool DumpFile(const std::string& file, const Value& data);
Value Load(std::string_view text, const Value& path = nullptr);
// The whole file, or at most max bytes of it (0: no limit); it must be well-formed UTF-8.
Value LoadFile(const std::string& file, std::size_t max = 0, const Value& path = nullptr);
Value LoadFile(int fd, std::size_t max = 0, const Value& path = nullptr);
// At most MAX_LOAD_LENGTH bytes, well-formed UTF-8 and strict JSON only.
Value SafeLoadFile(const std::string& file, const Value& path = nullptr);
Value SafeLoadFile(int fd, const Value& path = nullptr);
// Text that is not well-formed UTF-8 is parsed as the bytes it is.
Value SafeLoad(std::string_view text, const Value& path = nullptr);
bool looks_like_serialized_data(std::string_view text);
// A deep copy made through the text form.
Value clone(const Value& v);

namespace FailOK {

// True when the serialiser is available (loads it on first use); a failure is reported only
// by installed programs run outside the product's own build (QUORIX_BASE_INSTALL unset).
bool LoadModule();
// The data of the file, read whole; null when anything fails.
Value LoadFile(const std::string& file, const Value& path = nullptr) noexcept;
Value LoadFile(int fd, const Value& path = nullptr) noexcept;

}  // namespace FailOK
}  // namespace Quorix::PrivCall::Serializer
