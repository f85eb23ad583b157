#include "Quorix/Form/MultiPartReader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "Quorix/Form.hpp"
#include "Quorix/Logger.hpp"

namespace Quorix::Form {

namespace {

// The first occurrence of needle in hay at or after from, or npos.
std::size_t find_from(std::string_view hay, std::string_view needle, std::size_t from) {
  if (from >= hay.size() || needle.empty()) return std::string_view::npos;
  const void* p = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return p ? static_cast<std::size_t>(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
}

// Where the next search starts after more bytes arrive: a match may begin in the last
// needle-1 bytes already searched.
std::size_t rescan_from(std::size_t held, std::size_t needle) { return held >= needle ? held - needle + 1 : 0; }

}  // namespace

MultiPartReader::MultiPartReader(Options o)
    : read_buffer_size(o.read_buffer_size),
      read_timeout(o.read_timeout ? o.read_timeout : Form::read_timeout),
      end_time(o.end_time),
      content_length(o.content_length),
      bytes_left_to_read(o.content_length > o.formdata.size() ? o.content_length - o.formdata.size() : 0),
      interrupted(std::move(o.interrupted)),
      buf_(std::move(o.formdata)),
      fh_(o.fh),
      max_line_(o.max_line ? o.max_line : DEFAULT_MAX_LINE) {
  if (read_buffer_size == 0) throw std::runtime_error("No read_buffer_size.");
  if (!o.bound) Form::_logger()->panic("The multipart reader was made without the boundary of the body (bound).");
  if (fh_ < 0)
    Form::_logger()->panic(
        "The multipart reader was made without an input handle to read the body from (fh): nothing to read.");
  bound_ = std::move(*o.bound);
}

void MultiPartReader::set_read_alarm(std::int64_t end_time, unsigned read_timeout) {
  if (end_time > 0) {
    std::int64_t left = end_time - static_cast<std::int64_t>(::time(nullptr));
    if (left < static_cast<std::int64_t>(read_timeout)) {
      ::alarm(left < 1 ? 1 : static_cast<unsigned>(left));
      return;
    }
  }
  ::alarm(read_timeout);
}

std::size_t MultiPartReader::read_some(int fh, std::string& out, std::size_t want, const Interrupted& interrupted) {
  // The wait is where a stalled client keeps the process; poll, unlike read, is never restarted
  // after a signal, so a deferred alarm comes back here.
  for (pollfd p{fh, POLLIN, 0}; ::poll(&p, 1, -1) < 0 && errno == EINTR;)
    if (interrupted) interrupted();
  std::size_t old = out.size();
  out.resize(old + want);
  ssize_t n;
  while ((n = ::read(fh, out.data() + old, want)) < 0 && errno == EINTR)
    if (interrupted) interrupted();
  out.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t MultiPartReader::fill() {
  if (pos_ > 0) {  // drop what was handed out, so the buffer never grows past what is held
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  if (bytes_left_to_read == 0) return 0;
  std::size_t want = bytes_left_to_read < read_buffer_size ? bytes_left_to_read : read_buffer_size;
  set_read_alarm(end_time, read_timeout);
  bytes_read = read_some(fh_, buf_, want, interrupted);
  if (bytes_read == 0) {
    early_eof_ = true;
    bytes_left_to_read = 0;
  } else {
    bytes_left_to_read -= bytes_read;
  }
  return bytes_read;
}

std::string_view MultiPartReader::hand_out(std::size_t n) {
  std::string_view out(buf_.data() + pos_, n);
  pos_ += n;
  return out;
}

std::string_view MultiPartReader::readline(std::string_view separator) {
  if (separator.empty()) separator = DEFAULT_SEPARATOR;
  // A shorter limit would hand out pieces that end inside the separator (or no bytes at all).
  if (separator.size() > max_line_)
    throw std::runtime_error("The line limit of " + std::to_string(max_line_) + " bytes cannot hold the separator of " +
                             std::to_string(separator.size()) + " bytes.");
  if (!line_continues_) {
    line_overflow_ = false;
    line_length_ = 0;
  }
  std::size_t from = 0;  // relative to the first byte not handed out
  for (;;) {
    std::string_view held(buf_.data() + pos_, buf_.size() - pos_);
    std::size_t at = find_from(held, separator, from);
    std::size_t n = 0;
    if (at != std::string_view::npos) {
      n = at + separator.size();
      line_continues_ = false;
    } else if (bytes_left_to_read == 0) {
      n = held.size();
      line_continues_ = false;
    } else if (held.size() >= max_line_) {  // hand out all but what may begin the separator
      n = held.size() - (separator.size() - 1);
      line_continues_ = true;
    } else {
      from = rescan_from(held.size(), separator.size());
      fill();
      continue;
    }
    line_length_ += n;
    if (line_length_ > max_line_) line_overflow_ = true;
    return hand_out(n);
  }
}

std::string_view MultiPartReader::read_part() {
  std::size_t from = 0;
  // Read up to a full buffer beyond what is kept back, so every call hands out data.
  const std::size_t target = read_buffer_size + keep_back();
  for (;;) {
    std::string_view held(buf_.data() + pos_, buf_.size() - pos_);
    std::size_t at = find_from(held, bound_, from);
    if (at != std::string_view::npos) {
      end_of_part = true;
      boundary_found_ = true;
      return hand_out(at);
    }
    if (bytes_left_to_read == 0) {
      end_of_part = true;
      boundary_found_ = false;
      return hand_out(held.size());
    }
    if (held.size() >= target) return hand_out(held.size() - keep_back());
    from = rescan_from(held.size(), bound_.size());
    fill();
  }
}

std::string_view MultiPartReader::read_rest() {
  if (pos_ == buf_.size()) fill();
  return hand_out(buf_.size() - pos_);
}

std::string_view MultiPartReader::next_part() {
  end_of_part = false;
  boundary_found_ = false;
  line_continues_ = false;
  inheaders = true;
  return readline(DEFAULT_SEPARATOR);
}

}  // namespace Quorix::Form
