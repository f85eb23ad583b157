// Quorix::Form::MultiPartReader: a buffered reader of a multipart form-data body, as the form
// parser consumes it: boundary lines, header blocks and the data of each part, chunk by chunk,
// each read guarded by the process's alarm.
//
//   MultiPartReader r({.formdata = first_bytes, .fh = 0, .bound = "--xyz",
//                      .content_length = n, .read_buffer_size = 65536});
//   while (r.has_bytes_left()) {
//     if (r.inheaders) block = r.readline("\r\n\r\n");            // one part's headers
//     else if (r.end_of_part) r.next_part();                       // the boundary line
//     else chunk = r.read_part();                                  // data, up to the boundary
//   }
//
// Every text handed out is a view into the reader's buffer, valid until the next call. Data is
// never handed out while it might be the start of a boundary that the next read completes:
// read_part keeps back the last bytes of a buffer that holds no boundary. readline never holds
// more than max_line bytes: a longer line comes out in pieces, flagged by line_overflow().
//
// Before each read the alarm is set to read_timeout seconds, or to the time left until end_time
// when that comes sooner (at least 1 second); when the alarm fires, the process ends. A read that
// returns nothing (or fails) ends the body; early_eof() tells whether bytes were still expected.
// Each read first waits until the input is readable; a signal that interrupts the wait calls
// `interrupted` (when set), which may end the process, so that an owner that defers the alarm
// can clean up first. read_rest hands out the bytes after the last part as they come.
//
// Errors: a zero read_buffer_size, and a readline separator longer than max_line, throw a plain
// error text; a reader without a boundary or an input descriptor is a programming error, logged
// at panic level, which ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Quorix::Form {

class MultiPartReader {
 public:
  static constexpr std::string_view DEFAULT_SEPARATOR = "\n";
  static constexpr std::size_t DEFAULT_MAX_LINE = 64 * 1024;

  // Called when a signal interrupts a wait for input; returns to go on waiting.
  using Interrupted = std::function<void()>;

  struct Options {
    std::string formdata;  // bytes already read from fh
    int fh = -1;
    std::optional<std::string> bound;
    std::uint64_t content_length = 0;
    std::size_t read_buffer_size = 0;
    unsigned read_timeout = 0;  // 0: the form parser's read_timeout
    std::int64_t end_time = 0;  // epoch seconds; 0: no deadline
    std::size_t max_line = DEFAULT_MAX_LINE;
    Interrupted interrupted;
  };

  explicit MultiPartReader(Options options);

  bool has_bytes_left() const noexcept { return bytes_left_to_read > 0 || pos_ < buf_.size(); }
  bool early_eof() const noexcept { return early_eof_; }
  // The line of the last readline is longer than max_line; line_continues() while the piece
  // handed out is not its end (the next readline hands out more of it).
  bool line_overflow() const noexcept { return line_overflow_; }
  bool line_continues() const noexcept { return line_continues_; }
  // The current part ended at its boundary (false: the body ended inside it).
  bool boundary_found() const noexcept { return boundary_found_; }

  std::string_view readline(std::string_view separator = DEFAULT_SEPARATOR);
  std::string_view read_part();
  std::string_view next_part();
  // What is buffered, else what one read brings (empty at the end of the body).
  std::string_view read_rest();

  const std::string& bound() const noexcept { return bound_; }
  std::size_t buffered() const noexcept { return buf_.size() - pos_; }

  // Sets the alarm for one read: read_timeout, or the time left until end_time when that is
  // shorter (at least 1 second).
  static void set_read_alarm(std::int64_t end_time, unsigned read_timeout);
  // One read of at most want bytes into out (appended), once the input is readable; a signal
  // calls `interrupted` and the wait goes on; a failure reads 0.
  static std::size_t read_some(int fh, std::string& out, std::size_t want, const Interrupted& interrupted = {});

  // Changed by the form parser while an upload runs.
  std::size_t read_buffer_size;
  unsigned read_timeout;
  std::int64_t end_time;
  std::uint64_t content_length;
  std::uint64_t bytes_left_to_read;
  std::size_t bytes_read = 0;  // the byte count of the last read
  bool inheaders = false;
  bool end_of_part = true;
  Interrupted interrupted;

 private:
  std::size_t fill();
  std::string_view hand_out(std::size_t n);
  std::size_t keep_back() const noexcept { return bound_.size() + 1; }

  std::string buf_;
  std::size_t pos_ = 0;  // start of the bytes not yet handed out
  int fh_;
  std::string bound_;
  std::size_t max_line_;
  bool early_eof_ = false;
  bool line_overflow_ = false;
  bool line_continues_ = false;
  std::size_t line_length_ = 0;
  bool boundary_found_ = false;
};

}  // namespace Quorix::Form
