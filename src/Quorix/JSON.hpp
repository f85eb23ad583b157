// Quorix::JSON: the system's one JSON codec (state files, key sets, call-back bodies, template
// data), over nlohmann-json with fixed options.
//
//   Quorix::Value v = Quorix::JSON::Load(text);          // throws Exception::JSONParseError
//   std::string s = Quorix::JSON::canonical_dump(v);     // keys sorted
//   Quorix::Value f = Quorix::JSON::SafeLoadFile(path);  // plain error text when unreadable
//
// Text is bytes. Strings keep every byte through Load and Dump, valid UTF-8 or not; before a
// document is parsed its Unicode escapes are turned into UTF-8 bytes (Quorix/JSON/Unicode.hpp),
// so "caf\u00e9" and "café" load as the same bytes. Any document value may stand alone (a
// string, number, boolean or null); the document null loads as a null Value.
//
// Errors:
//   - a document that does not parse (or nests deeper than MAX_DEPTH) throws
//     Exception::JSONParseError; its metadata holds "error" (the parser's description with the
//     line, column and byte offset of the fault and the text last read), "path" (the path
//     argument, or null) and "data" (the text that was parsed, escapes rewritten);
//   - a malformed surrogate escape throws a plain error text (std::runtime_error);
//   - a file that cannot be opened, cannot be read or is empty throws a plain error text with a
//     trace; the DumpFile family returns false instead of throwing.
// Nothing is ever printed. Load keeps errno as the caller had it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Quorix/JSON/Encode.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::JSON {

inline constexpr std::size_t MAX_LOAD_LENGTH = 65535;
inline constexpr std::size_t MAX_PRIV_LOAD_LENGTH = 4194304;
inline constexpr std::size_t MAX_LOAD_LENGTH_UNLIMITED = 0;
inline constexpr int DECODE_UTF8 = 1;
inline constexpr int NO_DECODE_UTF8 = 0;
inline constexpr int LOAD_STRICT = 0;
inline constexpr int LOAD_RELAXED = 1;
// Deeper documents are refused, so that nothing that walks a loaded value recursively (the
// serialiser, the template engine) can run out of stack.
inline constexpr std::size_t MAX_DEPTH = 512;

// Decoding. Relaxed decoding also accepts a comma before a closing bracket or brace, '#'
// comments to the end of the line and literal tabs inside strings. Strings are bytes here
// whatever the form, so the NoSetUTF8 forms are the same functions under the names callers use.
Value Load(std::string_view text, const Value& path = nullptr);
Value LoadRelaxed(std::string_view text, const Value& path = nullptr);
Value LoadNoSetUTF8(std::string_view text, const Value& path = nullptr);
Value LoadNoSetUTF8Relaxed(std::string_view text, const Value& path = nullptr);

// Encoding (Dump, canonical_dump, pretty_dump, pretty_canonical_dump, SafeDump): see
// Quorix/JSON/Encode.hpp, included here.

// Files, by path or by open file descriptor. path names the document in parse errors (default:
// the file). decode DECODE_UTF8 refuses a file that is not well-formed UTF-8. From a
// descriptor, SafeLoadFile reads at most MAX_LOAD_LENGTH bytes and LoadFileNoSetUTF8 at most
// max (0: no limit); a path is always read whole.
Value LoadFile(const std::string& file, const Value& path = nullptr, int decode = NO_DECODE_UTF8);
Value LoadFile(int fd, const Value& path = nullptr, int decode = NO_DECODE_UTF8);
Value LoadFileRelaxed(const std::string& file, const Value& path = nullptr, int decode = NO_DECODE_UTF8);
Value LoadFileRelaxed(int fd, const Value& path = nullptr, int decode = NO_DECODE_UTF8);
Value SafeLoadFile(const std::string& file, const Value& path = nullptr, int decode = NO_DECODE_UTF8);
Value SafeLoadFile(int fd, const Value& path = nullptr, int decode = NO_DECODE_UTF8);
Value LoadFileNoSetUTF8(const std::string& file, std::size_t max = 0, const Value& path = nullptr);
Value LoadFileNoSetUTF8(int fd, std::size_t max = 0, const Value& path = nullptr);

// Writes the encoded data to a path (created or truncated) or to an open descriptor at its
// position; true on success, false when the file cannot be opened or the write fails.
bool DumpFile(const std::string& file, const Value& data);
bool DumpFile(int fd, const Value& data);
bool DumpFilePretty(const std::string& file, const Value& data);
bool DumpFilePretty(int fd, const Value& data);
bool DumpFileCanonical(const std::string& file, const Value& data);
bool DumpFileCanonical(int fd, const Value& data);
bool DumpFilePrettyCanonical(const std::string& file, const Value& data);
bool DumpFilePrettyCanonical(int fd, const Value& data);

// True when the first non-blank character is [ { " or a digit. On a descriptor it reads only
// the leading blanks and that character, then seeks back so that the caller reads from where
// it was; a read or seek failure throws a plain error text.
bool looks_like_json(std::string_view text);
bool looks_like_json(int fd);

// Booleans: one boolean type serves every JSON value here.
inline Value true_() { return Value(true); }
inline Value false_() { return Value(false); }
// The word "false" is false; any other value has its usual truth.
bool to_bool(const Value& v);

}  // namespace Quorix::JSON
