/*
 * Parses JSON text into a Value and writes Values out, wrapping nlohmann-json so that bytes that
 * are not UTF-8 can be read and syntax errors carry a position. Loads go through decode, which
 * rewrites escapes, relaxes the text if asked, scans it once for depth, NUL bytes and encoding,
 * and only then parses; malformed text takes a second path through widening and narrowing. File
 * and descriptor loads first gather their input with read_fd. Descriptors passed in by a caller
 * are not closed here. Loads report failure by throwing, dumps by returning false.
 */
#include "Quorix/JSON.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Quorix/Carp.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/FileHandle.hpp"
#include "Quorix/Finally.hpp"
#include "Quorix/JSON/Bytes.hpp"
#include "Quorix/JSON/Unicode.hpp"
#include "Quorix/LoadFile/ReadFast.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/UTF8/Strict.hpp"

namespace Quorix::JSON {
namespace {

// ---- Bytes around the library -------------------------------------------------------------
//
// nlohmann-json insists on well-formed UTF-8 in strings. Well-formed text (the usual case) goes
// to it as it is; other text is widened first and the result narrowed back
// (Quorix/JSON/Bytes.hpp).

struct Scan {
  bool well_formed = true;
  std::size_t too_deep_at = std::string_view::npos;  // offset of the bracket past MAX_DEPTH
  std::size_t nul_at = std::string_view::npos;       // offset of a NUL byte outside strings
};

// One pass over the document: is it well-formed UTF-8, does it nest too deeply, does it hold a
// NUL byte outside strings?
Scan scan(std::string_view text) {
  Scan s;
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  auto* end = p + text.size();
  const auto* begin = p;
  bool in_string = false;
  std::size_t depth = 0;
  while (p < end) {
    unsigned char c = *p;
    if (c >= 0x80) {
      // After the first bad sequence the answer is settled, so later bytes from 0x80 up are
      // stepped over one by one; the scan goes on because depth and NUL bytes still matter.
      std::size_t len = s.well_formed ? UTF8::Strict::sequence_length(text, static_cast<std::size_t>(p - begin)) : 0;
      if (len == 0) {
        s.well_formed = false;
        len = 1;
      }
      p += len;
      continue;
    }
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\' && p + 1 < end && p[1] < 0x80) {
        // Skips the escaped byte, so that an escaped quote does not end the string. A byte from
        // 0x80 up is left for the next round, which checks its encoding.
        ++p;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Only the first bracket past the limit is noted; decode then refuses the text before the
      // parser builds a tree from it.
      if (++depth > MAX_DEPTH && s.too_deep_at == std::string_view::npos) {
        s.too_deep_at = static_cast<std::size_t>(p - begin);
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == 0 && s.nul_at == std::string_view::npos) {
      s.nul_at = static_cast<std::size_t>(p - begin);
    }
    ++p;
  }
  return s;
}

// ---- Parse errors ---------------------------------------------------------------------------

[[noreturn]] void throw_parse_error(std::string error, const Value& path, std::string data) {
  Value meta = {{"error", error}, {"path", path}, {"data", std::move(data)}};
  if (path.is_null()) {
    throw Exception::JSONParseError("The system failed to parse the JSON data: [_1]", {error}, std::move(meta));
  }
  throw Exception::JSONParseError("The system failed to parse the JSON data in “[_1]”: [_2]", {path, error},
                                  std::move(meta));
}

// "parse error at line L, column C (byte B): what", counted in the bytes of text.
std::string describe(std::string_view text, std::size_t byte, std::string_view what) {
  // byte counts from 1 and may lie past the end when the input stops too early. Example: in
  // “[1,\nx]” the x is byte 5; the line feed at offset 3 sets line to 2 and line_start to 4, which
  // gives column 1.
  if (byte > text.size()) byte = text.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i + 1 < byte; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = byte > line_start ? byte - line_start : 1;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
         std::to_string(byte) + "): " + std::string(what);
}

// The parser's own description, without its exception id and position.
std::string library_description(const Value::parse_error& e) {
  std::string_view w = e.what();
  if (auto p = w.find("] "); p != std::string_view::npos) w.remove_prefix(p + 2);
  if (auto col = w.find("column "); col != std::string_view::npos) {
    if (auto p = w.find(": ", col); p != std::string_view::npos) return std::string(w.substr(p + 2));
  }
  if (auto p = w.find(": "); p != std::string_view::npos) return std::string(w.substr(p + 2));
  return std::string(w);
}

// Any other refusal of the library (a number out of range): its message without the id.
std::string library_message(const Value::exception& e) {
  std::string_view w = e.what();
  if (auto p = w.find("] "); p != std::string_view::npos) w.remove_prefix(p + 2);
  return "parse error: " + std::string(w);
}

// ---- Relaxed documents ----------------------------------------------------------------------

std::size_t skip_blank_and_comments(const std::string& s, std::size_t i) {
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else {
      break;
    }
  }
  return i;
}

// Rewrites the relaxed extras into strict JSON: drops '#' comments and commas before a closing
// bracket or brace, escapes literal tabs in strings. Comments keep their line feeds, so lines
// in error positions stay right.
std::string relax(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in_string) {
      if (c == '\\' && i + 1 < s.size()) {
        out += c;
        out += s[++i];
        continue;
      }
      if (c == '"') in_string = false;
      if (c == '\t') {
        out += "\\t";
        continue;
      }
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '#') {
      while (i + 1 < s.size() && s[i + 1] != '\n') ++i;
      continue;
    } else if (c == ',') {
      // Looks past blanks and comments, so in “[1, # last\n]” the comma is dropped. Only the last
      // comma before the bracket goes: “[1,,]” becomes “[1,]”, which the strict parser refuses.
      std::size_t j = skip_blank_and_comments(s, i + 1);
      if (j < s.size() && (s[j] == ']' || s[j] == '}')) continue;
    }
    out += c;
  }
  return out;
}

// ---- Decoding -------------------------------------------------------------------------------

Value decode(std::string_view input, const Value& path, bool relaxed) {
  int saved_errno = errno;
  std::string text(input);
  // From here on, positions and the data in an exception refer to the rewritten text, not to
  // input. Escapes are replaced before the scan, so the bytes they produce are checked for
  // encoding as well.
  Unicode::replace_unicode_escapes_with_utf8(text);
  if (relaxed) text = relax(text);

  Scan s = scan(text);
  if (s.too_deep_at != std::string_view::npos) {
    // Built in a statement of its own: as an argument beside std::move(text) it could be evaluated
    // after the text had been moved from.
    std::string error =
        describe(text, s.too_deep_at + 1, "the document nests deeper than " + std::to_string(MAX_DEPTH) + " levels");
    throw_parse_error(std::move(error), path, std::move(text));
  }
  // The library takes a NUL byte for the end of the input and would ignore what follows.
  if (s.nul_at != std::string_view::npos) {
    std::string error = describe(text, s.nul_at + 1, "a NUL byte is not allowed outside strings");
    throw_parse_error(std::move(error), path, std::move(text));
  }
  if (s.well_formed) {
    try {
      Value v = Value::parse(text);
      errno = saved_errno;
      return v;
    } catch (const Value::parse_error& e) {
      std::string error = describe(text, e.byte, library_description(e));
      throw_parse_error(std::move(error), path, std::move(text));
    } catch (const Value::exception& e) {
      // Not a syntax error but, for example, a number too large for a double, such as 1e999; no
      // position is worked out for it.
      throw_parse_error(library_message(e), path, std::move(text));
    }
  }
  std::string wide = Bytes::widen(text);
  try {
    Value v = Value::parse(wide);
    Bytes::narrow_tree(v);
    errno = saved_errno;
    return v;
  } catch (const Value::parse_error& e) {
    // Count the position in the caller's bytes and show the text read in them.
    std::size_t byte = 0;
    for (std::size_t i = 0; i < e.byte && i < wide.size(); ++i) {
      // Counts the first byte of each widened character and skips continuation bytes, because one
      // such character stands for one byte of text.
      if ((static_cast<unsigned char>(wide[i]) & 0xC0) != 0x80) ++byte;
    }
    std::string what = library_description(e);
    Bytes::narrow(what);
    std::string error = describe(text, byte, what);
    throw_parse_error(std::move(error), path, std::move(text));
  } catch (const Value::exception& e) {
    std::string error = library_message(e);
    Bytes::narrow(error);
    throw_parse_error(std::move(error), path, std::move(text));
  }
}

// ---- Files ----------------------------------------------------------------------------------

std::string errno_text(int e) { return std::strerror(e); }

// Reads from fd until its end, or until max bytes (0: no limit). The descriptor stays the
// caller's.
std::string read_fd(int fd, std::size_t max) {
  FileHandle fh(fd);
  // Declared after fh and therefore destroyed first, on a throw too: it takes the descriptor back
  // before fh's destructor could close it.
  Finally give_back{[&] { fh.release(); }};
  std::string buf;
  if (max == 0) {
    LoadFile::ReadFast::read_all_fast(fh, buf);
    return buf;
  }
  while (buf.size() < max) {
    // One read may bring less than asked, as on a pipe, so it repeats until buf holds max bytes or
    // 0 marks the end. What follows max stays unread.
    if (LoadFile::ReadFast::read_fast(fh, buf, max - buf.size(), buf.size()) == 0) break;
  }
  return buf;
}

Value parse_loaded(std::string& data, const Value& path, int decode_utf8, bool relaxed) {
  // With any other value, malformed bytes reach decode, which handles them by widening.
  if (decode_utf8 == DECODE_UTF8) UTF8::Strict::decode(data);
  return decode(data, path, relaxed);
}

Value load_path(const std::string& file, const Value& path, int decode_utf8, bool relaxed) {
  int saved_errno = errno;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    errno = saved_errno;
    throw std::runtime_error(Carp::safe_longmess("Failed to open “" + file + "”: " + errno_text(e)));
  }
  std::string data;
  try {
    // read_fd leaves the descriptor open even when it throws, so both ways out close it.
    data = read_fd(fd, 0);
  } catch (...) {
    ::close(fd);
    errno = saved_errno;
    throw;
  }
  if (::close(fd) != 0) {
    Debug::log_warn("Failed to close “" + file + "”: " + errno_text(errno));
  }
  errno = saved_errno;
  // load_fd has no such check; there, empty input reaches the parser and ends as a JSONParseError.
  if (data.empty()) throw std::runtime_error(Carp::safe_longmess("“" + file + "” is empty."));
  return parse_loaded(data, path.is_null() ? Value(file) : path, decode_utf8, relaxed);
}

Value load_fd(int fd, std::size_t max, const Value& path, int decode_utf8, bool relaxed) {
  int saved_errno = errno;
  std::string data = read_fd(fd, max);
  errno = saved_errno;
  return parse_loaded(data, path, decode_utf8, relaxed);
}

bool write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, since looping on it might never end. A short write
    // goes on from done.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool dump_path(const std::string& file, const Value& data, bool pretty) {
  // Encode before the file is opened, so that a failure cannot leave it truncated.
  std::string out;
  try {
    out = pretty ? pretty_dump(data) : Dump(data);
  } catch (const std::exception&) {
    return false;
  }
  int saved_errno = errno;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    errno = saved_errno;
    return false;
  }
  bool ok = write_all(fd, out);
  // close stands first so that it runs even after a failed write; its result counts because some
  // file systems report a write error only there.
  ok = (::close(fd) == 0) && ok;
  errno = saved_errno;
  return ok;
}

bool dump_fd(int fd, const Value& data, bool pretty) {
  try {
    // Output starts at the descriptor's current offset; nothing is truncated and the descriptor
    // stays open. A false can come after part of the text was written.
    return write_all(fd, pretty ? pretty_dump(data) : Dump(data));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// The NoSetUTF8 forms run the same code as their namesakes; only the Relaxed ones pass a different
// flag.
Value Load(std::string_view text, const Value& path) { return decode(text, path, false); }
Value LoadRelaxed(std::string_view text, const Value& path) { return decode(text, path, true); }
Value LoadNoSetUTF8(std::string_view text, const Value& path) { return decode(text, path, false); }
Value LoadNoSetUTF8Relaxed(std::string_view text, const Value& path) { return decode(text, path, true); }

Value LoadFile(const std::string& file, const Value& path, int d) { return load_path(file, path, d, false); }
Value LoadFile(int fd, const Value& path, int d) { return load_fd(fd, 0, path, d, false); }
Value LoadFileRelaxed(const std::string& file, const Value& path, int d) { return load_path(file, path, d, true); }
Value LoadFileRelaxed(int fd, const Value& path, int d) { return load_fd(fd, 0, path, d, true); }
Value SafeLoadFile(const std::string& file, const Value& path, int d) { return load_path(file, path, d, false); }
Value SafeLoadFile(int fd, const Value& path, int d) { return load_fd(fd, MAX_LOAD_LENGTH, path, d, false); }
Value LoadFileNoSetUTF8(const std::string& file, std::size_t, const Value& path) {
  return load_path(file, path, DECODE_UTF8, false);
}
Value LoadFileNoSetUTF8(int fd, std::size_t max, const Value& path) {
  return load_fd(fd, max, path, DECODE_UTF8, false);
}

bool DumpFile(const std::string& file, const Value& data) { return dump_path(file, data, false); }
bool DumpFile(int fd, const Value& data) { return dump_fd(fd, data, false); }
bool DumpFilePretty(const std::string& file, const Value& data) { return dump_path(file, data, true); }
bool DumpFilePretty(int fd, const Value& data) { return dump_fd(fd, data, true); }
// Same call as DumpFile: the canonical forms add no step of their own, here and in the pretty pair
// below.
bool DumpFileCanonical(const std::string& file, const Value& data) { return dump_path(file, data, false); }
bool DumpFileCanonical(int fd, const Value& data) { return dump_fd(fd, data, false); }
bool DumpFilePrettyCanonical(const std::string& file, const Value& data) { return dump_path(file, data, true); }
bool DumpFilePrettyCanonical(int fd, const Value& data) { return dump_fd(fd, data, true); }

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// A test on one byte alone: “-1” and “true” give false, while “[oops” gives true.
bool starts_json(char c) { return c == '[' || c == '{' || c == '"' || Text::is_digit(c); }
}  // namespace

bool looks_like_json(std::string_view text) {
  for (char c : text) {
    if (!is_blank(c)) return starts_json(c);
  }
  return false;
}

bool looks_like_json(int fd) {
  int saved_errno = errno;
  std::string seen;
  for (;;) {
    char c;
    // One byte at a time, so that nothing past the first non-blank byte is taken. For two spaces
    // and a “{” it reads three bytes and later seeks back three.
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      errno = saved_errno;
      throw std::runtime_error("Failed to read: " + errno_text(e));
    }
    if (n == 0) break;
    seen += c;
    if (!is_blank(c)) break;
  }
  // Puts the descriptor back where it was, so that a load can follow. This needs a seekable
  // descriptor: on a pipe the seek fails and the function throws, with the bytes already taken.
  // Empty input skips the seek and gives false.
  if (!seen.empty() && ::lseek(fd, -static_cast<off_t>(seen.size()), SEEK_CUR) < 0) {
    int e = errno;
    errno = saved_errno;
    throw std::runtime_error("Failed to seek: " + errno_text(e));
  }
  errno = saved_errno;
  return looks_like_json(seen);
}

bool to_bool(const Value& v) {
  // The text “false” counts as false in this exact spelling; other values are left to truth.
  if (v.is_string() && v.get_ref<const std::string&>() == "false") return false;
  return truth(v);
}

}  // namespace Quorix::JSON
