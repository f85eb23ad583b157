// Quorix::JSON: the system's one JSON codec (state files, key sets, call-back bodies, template
// data). Text is bytes: strings keep every byte, valid UTF-8 or not; JSON Unicode escapes are
// turned into UTF-8 bytes before parsing.
//
//   Quorix::Value v = Quorix::JSON::Load(text);          // throws Exception::JSONParseError
//   std::string s = Quorix::JSON::canonical_dump(v);     // keys sorted
//   Quorix::Value f = Quorix::JSON::SafeLoadFile(path);  // plain error text when unreadable
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::JSON {

inline constexpr std::size_t MAX_LOAD_LENGTH = 65535;
inline constexpr std::size_t MAX_PRIV_LOAD_LENGTH = 4194304;
inline constexpr std::size_t MAX_LOAD_LENGTH_UNLIMITED = 0;
inline constexpr int DECODE_UTF8 = 1;
inline constexpr int NO_DECODE_UTF8 = 0;
inline constexpr int LOAD_STRICT = 0;
inline constexpr int LOAD_RELAXED = 1;

// Decoding. A document that does not parse throws Exception::JSONParseError with metadata
// "error" (the parser's message, with position), "path" (the path argument or null) and "data".
Value Load(std::string_view text, const Value& path = nullptr);
Value LoadRelaxed(std::string_view text, const Value& path = nullptr);

// Encoding.
std::string Dump(const Value& v);
std::string canonical_dump(const Value& v);
std::string pretty_dump(const Value& v);
std::string pretty_canonical_dump(const Value& v);
std::string SafeDump(const Value& v);

// Files. A path that cannot be opened, or an empty file, throws a plain error text.
Value LoadFile(const std::string& file, const Value& path = nullptr, int decode = NO_DECODE_UTF8);
Value LoadFileRelaxed(const std::string& file, const Value& path = nullptr, int decode = NO_DECODE_UTF8);
Value SafeLoadFile(const std::string& file, const Value& path = nullptr, int decode = NO_DECODE_UTF8);
bool DumpFile(const std::string& file, const Value& data);
bool DumpFileCanonical(const std::string& file, const Value& data);

// 1 when the first non-blank character is [ { " or a digit.
bool looks_like_json(std::string_view text);

}  // namespace Quorix::JSON
