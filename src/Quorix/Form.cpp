#include "Quorix/Form.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "Quorix/Config/LoadQuConf.hpp"
#include "Quorix/Encoder/Tiny.hpp"
#include "Quorix/Form/MultiPartReader.hpp"
#include "Quorix/HTTP/QueryString/Legacy.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/PwCache.hpp"
#include "Quorix/QUCONF.hpp"
#include "Quorix/QUDATA.hpp"
#include "Quorix/Quota.hpp"
#include "Quorix/Rand.hpp"
#include "Quorix/SV.hpp"
#include "Quorix/Signal/Defer.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/TimeHiRes.hpp"

namespace Quorix::Form {

namespace {

constexpr double MIB = 1048576;
constexpr std::string_view HEADER_TERMINATOR = "\r\n\r\n";

// Phrases shown to the reader.
constexpr std::string_view PH_QUOTA =
    "The system could not save the file “[_1]”: only [numf,_2] bytes of your disk quota are free and an upload "
    "must keep [numf,_3] free.";
constexpr std::string_view PH_TOO_LARGE = "The file “[_1]” is larger than the largest upload this accepts.";
constexpr std::string_view PH_ENDED_EARLY =
    "The system could not save the file “[_1]” because the request ended before the whole file had arrived there.";
constexpr std::string_view PH_BAD_LENGTH =
    "The system did not read the request’s body because its declared length is not a whole number of at most "
    "[_1] bytes.";
constexpr std::string_view PH_BODY_TOO_LARGE =
    "The form data is larger than [numf,_1] bytes: the system did not read the fields after that limit.";
constexpr std::string_view PH_FIELD_TOO_LARGE =
    "The form field “[_1]” is larger than [numf,_2] bytes: the system did not read it.";
constexpr std::string_view PH_FORM_TOO_LARGE =
    "The form holds more than [numf,_1] bytes: the system did not keep the fields after that limit.";
constexpr std::string_view PH_HEADERS_TOO_LARGE =
    "A part of the form has headers longer than [numf,_1] bytes: the system did not read that part.";
constexpr std::string_view PH_FIELD_INCOMPLETE =
    "The system did not read the form field “[_1]” because the request ended before the whole field had arrived.";

// Progress records: the reading page parses them as they come.
constexpr std::string_view REC_START_A = "<upprogress size=\"";
constexpr std::string_view REC_START_B = "\">\n";
constexpr std::string_view REC_FILE_A = "  <file name=\"";
constexpr std::string_view REC_FILE_B = "\" tmppath=\"";
constexpr std::string_view REC_FILE_C = "\">\n";
constexpr std::string_view REC_CHUNK_A = "    <received bytes=\"";
constexpr std::string_view REC_CHUNK_B = "\" bps=\"";
constexpr std::string_view REC_CHUNK_C = "\"></received>\n";
constexpr std::string_view REC_DONE_A = "    <upload-done bytes=\"";
constexpr std::string_view REC_DONE_B = "\" status=\"completed\"></upload-done>\n ";
constexpr std::string_view REC_FILE_CLOSE = "  </file>\n";
constexpr std::string_view REC_CLOSE = "</upprogress>\n";
constexpr std::string_view REC_QUOTA_A = "   <refused reason=\"quota\">Too little free quota is left: the file ";
constexpr std::string_view REC_QUOTA_B = " was not saved: each upload must leave at least ";
constexpr std::string_view REC_QUOTA_C = " bytes of free quota; space left: ";
constexpr std::string_view REC_QUOTA_D = "</refused>\n";
constexpr std::string_view REC_TOO_LARGE =
    "   <refused reason=\"size\">The file exceeds the size of the largest upload.</refused>\n";
constexpr std::string_view REC_ENDED_EARLY =
    "    <refused reason=\"eof\">The request ended before the file had come.</refused>\n";
constexpr std::string_view REC_ENDED_INSIDE = "  <error>The request ended inside a file.</error>";

constexpr std::string_view LOG_REFUSED = "Refused the upload of \"";
constexpr std::string_view LOG_QUOTA_A = "\": it would leave less free quota space than the";
constexpr std::string_view LOG_QUOTA_B = " bytes it must leave; space left ";
constexpr std::string_view LOG_TOO_LARGE = "\": it is larger than the limit.";
constexpr std::string_view LOG_ENDED_EARLY = "\": the request body ended.";

bool is_root() { return ::geteuid() == 0; }

std::string num(double v) {
  if (std::isfinite(v) && std::fabs(v) < 9.2e18 && v == std::trunc(v)) return std::to_string(static_cast<long long>(v));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// A number for a phrase: whole bytes, within what the formatter takes.
Value phrase_number(double v) {
  if (!std::isfinite(v)) return Value(0);
  if (v > 9.2e18) return Value(static_cast<long long>(9.2e18));
  if (v < -9.2e18) return Value(static_cast<long long>(-9.2e18));
  return Value(static_cast<long long>(v));
}

std::string localised(std::string_view phrase, const std::vector<Value>& args) {
  return Locale::lh()->maketext(phrase, args);
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The capture of key="([^"]+)": the first occurrence that has a closing quote after at least one
// character.
std::optional<std::string> quoted_param(std::string_view block, std::string_view key) {
  std::string needle = std::string(key) + "=\"";
  for (std::size_t at = block.find(needle); at != std::string_view::npos; at = block.find(needle, at + 1)) {
    std::size_t start = at + needle.size();
    std::size_t close = block.find('"', start);
    if (close == std::string_view::npos) return std::nullopt;
    if (close > start) return std::string(block.substr(start, close - start));
  }
  return std::nullopt;
}

// The capture of name="(.+)" (within one line, up to the line's last quote).
std::optional<std::string> greedy_name(std::string_view block) {
  constexpr std::string_view needle = "name=\"";
  for (std::size_t at = block.find(needle); at != std::string_view::npos; at = block.find(needle, at + 1)) {
    std::size_t start = at + needle.size();
    std::size_t eol = block.find('\n', start);
    std::string_view rest = block.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    std::size_t last = rest.rfind('"');
    if (last != std::string_view::npos && last > 0) return std::string(rest.substr(0, last));
  }
  return std::nullopt;
}

bool has_control_character(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// The process alarm around reading the body: the caller's earlier alarm keeps its deadline. The
// alarm is deferred meanwhile, so that a parse it ends can first remove what it wrote; then it
// acts as it would have (by default it ends the process).
class BodyAlarm {
 public:
  BodyAlarm() : defer_(Signal::Defer::Options{{"ALRM"}, "reading the request body"}) {
    unsigned before = ::alarm(read_timeout);
    if (before > 0) {
      end_time_ = static_cast<std::int64_t>(::time(nullptr)) + before;
      if (before < read_timeout) ::alarm(before);
    }
  }
  ~BodyAlarm() {
    defer_.restore_original_signal_handlers();
    if (end_time_ == 0) {
      ::alarm(0);
      return;
    }
    std::int64_t left = end_time_ - static_cast<std::int64_t>(::time(nullptr));
    ::alarm(left > 0 ? static_cast<unsigned>(left) : 1);
  }
  BodyAlarm(const BodyAlarm&) = delete;
  BodyAlarm& operator=(const BodyAlarm&) = delete;
  std::int64_t end_time() const { return end_time_; }

  bool fired() const {
    for (const auto& name : defer_.get_deferred())
      if (name == "ALRM") return true;
    return false;
  }
  // The alarm's own effect, once the caller has cleaned up: the handler from before, and when
  // that returns, the default one, since a read that timed out cannot go on.
  [[noreturn]] void end_process() {
    defer_.restore_original_signal_handlers();
    ::raise(SIGALRM);
    ::signal(SIGALRM, SIG_DFL);
    ::raise(SIGALRM);
    ::_exit(128 + SIGALRM);
  }

 private:
  Signal::Defer defer_;
  std::int64_t end_time_ = 0;
};

// CONTENT_LENGTH as a whole number of at most MAX_FILE_SIZE; nothing when unset or empty.
struct ContentLength {
  bool present = false;
  bool valid = false;
  std::uint64_t value = 0;
};

ContentLength content_length() {
  ContentLength cl;
  const char* env = std::getenv("CONTENT_LENGTH");
  if (!env || !*env) return cl;
  cl.present = true;
  std::uint64_t v = 0;
  bool too_large = false;
  for (char c : std::string_view(env)) {
    if (c < '0' || c > '9') return cl;
    // Stops growing past the maximum, so that no number of digits can wrap around.
    if (!too_large) v = v * 10 + static_cast<unsigned>(c - '0');
    too_large = too_large || v > MAX_FILE_SIZE;
  }
  if (too_large) return cl;
  cl.valid = true;
  cl.value = v;
  return cl;
}

// Uploads are possible unless the account is a demo account or uploads are off.
bool uploads_possible() {
  Value& data = QUDATA();
  if (!data.is_object()) data = Value::object();
  if (!truth(member(data, "DEMO"))) data["DEMO"] = "";
  return text(data["DEMO"]) != DEMO_MARKER && file_uploads_allowed;
}

enum class PartType { None, Header, File, Value };

// What one request's form holds, counted against FORM_MAX: past it nothing more is kept, and
// one error says so. Each entry counts its name twice (the map keeps it in its order and in its
// index), its value and FIELD_OVERHEAD.
class FormBudget {
 public:
  explicit FormBudget(IxHash& form) : form_(form) {}
  static std::size_t cost(std::size_t name, std::size_t value) { return 2 * name + value + FIELD_OVERHEAD; }

  // Takes room for bytes more; false once they do not fit (the first time, with the error).
  bool take(std::size_t bytes) {
    if (!full_ && bytes <= FORM_MAX - used_) {
      used_ += bytes;
      return true;
    }
    if (!full_) _add_form_error(form_, localised(PH_FORM_TOO_LARGE, {Value(FORM_MAX)}));
    full_ = true;
    return false;
  }
  void give_back(std::size_t bytes) { used_ -= bytes < used_ ? bytes : used_; }
  bool full() const { return full_; }
  // An error of the parse, kept while there is room for it.
  void error(const std::string& message) {
    if (take(cost(0, message.size()))) _add_form_error(form_, message);
  }

 private:
  IxHash& form_;
  std::size_t used_ = 0;
  bool full_ = false;
};

// One multipart body, read through the reader into the form map.
class MultipartParse {
 public:
  MultipartParse(IxHash& form, AvailableNames& names, FormBudget& budget, MultiPartReader& reader,
                 const ParseformOptions& options, std::string* raw, bool uploads)
      : form_(form), names_(names), budget_(budget), reader_(reader), options_(options), raw_(raw), uploads_(uploads) {}
  MultipartParse(const MultipartParse&) = delete;
  MultipartParse& operator=(const MultipartParse&) = delete;
  ~MultipartParse() {
    if (progress_fd_ >= 0) ::close(progress_fd_);
  }

  void run() {
    while (reader_.has_bytes_left()) {
      if (closed_) take(reader_.read_rest());  // the epilogue: read, never parsed
      else if (reader_.inheaders) header_block();
      else if (reader_.end_of_part) part_ended();
      else part_data();
    }
    finish();
  }

  // For a parse that does not finish: removes every upload it made and closes the progress file.
  void abandon() noexcept {
    if (tmp_) tmp_.close();
    for (const auto& path : written_) ::unlink(path.c_str());
    written_.clear();
    stop_tracking();
  }

 private:
  std::string_view take(std::string_view piece) {
    bytes_read_ += piece.size();
    if (options_.raw_copy_fh >= 0) write_all(options_.raw_copy_fh, piece);
    if (raw_) raw_->append(piece);
    return piece;
  }

  void progress(std::string_view record) {
    if (progress_fd_ >= 0) write_all(progress_fd_, record);
  }

  // Reads a whole header block; a block past the ceiling is dropped piece by piece.
  std::optional<std::string> read_header_block() {
    std::string block(take(reader_.readline(HEADER_TERMINATOR)));
    if (!reader_.line_overflow()) return block;
    block.clear();
    block.shrink_to_fit();
    while (reader_.line_continues()) take(reader_.readline(HEADER_TERMINATOR));
    budget_.error(localised(PH_HEADERS_TOO_LARGE, {Value(HEADER_BLOCK_MAX)}));
    return std::nullopt;
  }

  void header_block() {
    name_.reset();
    type_ = PartType::Header;
    std::optional<std::string> block = read_header_block();
    reader_.inheaders = false;
    if (!block || budget_.full()) return;  // past the ceiling, parts are read and not kept
    if (auto filename = quoted_param(*block, "filename")) {
      if (uploads_) start_file(*filename, quoted_param(*block, "name").value_or(""));
    } else if (auto field = greedy_name(*block)) {
      std::string n = names_.for_value(*field, form_);
      if (!n.starts_with(FILE_PREFIX) && n != ERRORS_KEY && budget_.take(FormBudget::cost(n.size(), 0))) {
        charged_ = FormBudget::cost(n.size(), 0);
        name_ = n;
        type_ = PartType::Value;
        form_.STORE(n, std::string());  // taken, so that the next field of that name is numbered
        value_.clear();
      }
    }
  }

  void start_file(const std::string& filename, const std::string& field) {
    std::string upload = filename.substr(0, filename.find('"'));
    TempUpload tmp = gettmpfile();
    std::string path = SV::untaint(tmp.path);
    std::string name = names_.for_file(upload, form_);
    std::size_t key = FILE_PREFIX.size() + name.size();
    std::size_t cost = FormBudget::cost(key + FILE_KEY_SUFFIX.size(), field.size()) +
                       FormBudget::cost(key, path.size()) + path.size();  // the list of what this parse wrote
    if (!budget_.take(cost)) {
      tmp.handle.close();
      ::unlink(path.c_str());
      return;
    }
    charged_ = cost;
    type_ = PartType::File;
    tmp_path_ = path;
    tmp_ = std::move(tmp.handle);
    written_.push_back(path);
    name_ = std::move(name);
    form_.STORE(std::string(FILE_PREFIX) + *name_ + std::string(FILE_KEY_SUFFIX), field);
    form_.STORE(std::string(FILE_PREFIX) + *name_, tmp_path_);
    if (progress_fd_ >= 0) {
      std::string rec(REC_FILE_A);
      rec += Encoder::Tiny::safe_xml_encode_str(*name_);
      rec += REC_FILE_B;
      rec += Encoder::Tiny::safe_xml_encode_str(tmp_path_);
      rec += REC_FILE_C;
      progress(rec);
      file_element_open_ = true;
    }
    if (!limits_) limits_ = _get_max_upload();
    if (!space_left_ || *space_left_ == 0) space_left_ = _calc_space_left();
    skip_ = false;
    upload_bytes_ = 0;
  }

  void part_ended() {
    PartType finished = type_;
    std::optional<std::string> finished_name = name_;
    bool complete = reader_.boundary_found();
    std::string_view line = take(reader_.next_part());
    // "--" right after the boundary closes the body: what follows is no part of the form.
    const std::size_t b = reader_.bound().size();
    closed_ = complete && line.size() >= b + 2 && line.compare(b, 2, "--") == 0;
    if (reader_.line_overflow()) {
      while (reader_.line_continues()) take(reader_.readline());
      if (!closed_) budget_.error(localised(PH_HEADERS_TOO_LARGE, {Value(HEADER_BLOCK_MAX)}));
    }
    if (finished == PartType::File && uploads_) end_file();
    if (finished == PartType::Value && finished_name) end_value(*finished_name, complete);
    type_ = PartType::None;
  }

  void end_file() {
    std::string rec(REC_DONE_A);
    rec += num(static_cast<double>(upload_bytes_));
    rec += REC_DONE_B;
    progress(rec);
    if (tmp_) tmp_.close();
    if (space_left_) *space_left_ -= static_cast<double>(upload_bytes_);
    stop_tracking();
  }

  void end_value(const std::string& name, bool complete) {
    std::string value = std::move(value_);
    value_.clear();
    if (!complete) {  // the body ended inside the field: what arrived is not the field's value
      drop_value(name);
      budget_.error(localised(PH_FIELD_INCOMPLETE, {Value(name)}));
      return;
    }
    if (value.ends_with("\r\n")) value.resize(value.size() - 2);
    if (name == PROGRESS_FIELD && !is_root() && uploads_) start_tracking(value);
    form_.STORE(name, std::move(value));
  }

  void drop_value(const std::string& name) {
    form_.DELETE(name);
    budget_.give_back(charged_);
    charged_ = 0;
  }

  void start_tracking(const std::string& id) {
    if (has_control_character(id)) return;  // never part of a file name
    if (!home_) home_ = _gethomedir();
    std::string dir = *home_ + std::string(PROGRESS_DIR);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 && ::mkdir(dir.c_str(), 0700) != 0)
      _logger()->warn("Failed to create dir: " + dir + ".");
    std::string clean;
    for (char c : id)
      if (c != '/') clean += c;
    std::string path = *home_ + std::string(PROGRESS_PREFIX) + clean + std::string(PROGRESS_SUFFIX);
    progress_fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (progress_fd_ < 0) return;
    std::string rec(REC_START_A);
    rec += std::to_string(reader_.content_length);
    rec += REC_START_B;
    progress(rec);
  }

  // Every element opened in the progress file is closed, so that a reader can parse the file.
  void stop_tracking() noexcept {
    if (progress_fd_ < 0) return;
    if (file_element_open_) progress(REC_FILE_CLOSE);
    file_element_open_ = false;
    progress(REC_CLOSE);
    ::close(progress_fd_);
    progress_fd_ = -1;
  }

  void part_data() {
    std::string_view chunk = take(reader_.read_part());
    if (reader_.end_of_part) chunk.remove_suffix(chunk.size() < 2 ? chunk.size() : 2);
    if (type_ == PartType::File) file_data(chunk);
    else if (type_ == PartType::Value) value_data(chunk);
  }

  void value_data(std::string_view chunk) {
    if (value_.size() + chunk.size() > VALUE_FIELD_MAX) {
      drop_value(*name_);
      value_.clear();
      value_.shrink_to_fit();
      budget_.error(localised(PH_FIELD_TOO_LARGE, {Value(*name_), Value(VALUE_FIELD_MAX)}));
      type_ = PartType::Header;  // the rest of the part is ignored
      return;
    }
    if (!budget_.take(chunk.size())) {
      drop_value(*name_);
      value_.clear();
      value_.shrink_to_fit();
      type_ = PartType::Header;
      return;
    }
    charged_ += chunk.size();
    value_.append(chunk);
  }

  void file_data(std::string_view chunk) {
    if (skip_ || !uploads_) return;
    std::uint64_t bytes = upload_bytes_ + chunk.size();
    double would_leave = *space_left_ - static_cast<double>(bytes);
    bool ended_early = reader_.early_eof() || (reader_.end_of_part && !reader_.boundary_found());
    if (would_leave < limits_->must_leave) {
      _log_info_with_user(std::string(LOG_REFUSED) + *name_ + std::string(LOG_QUOTA_A) + num(limits_->must_leave) +
                          std::string(LOG_QUOTA_B) + num(*space_left_));
      refuse(localised(PH_QUOTA, {Value(*name_), phrase_number(*space_left_), phrase_number(limits_->must_leave)}),
             std::string(REC_QUOTA_A) + Encoder::Tiny::safe_xml_encode_str(*name_) + std::string(REC_QUOTA_B) +
                 num(limits_->must_leave) + std::string(REC_QUOTA_C) + num(*space_left_) + std::string(REC_QUOTA_D));
    } else if (static_cast<double>(bytes) > limits_->max_upload) {
      _log_info_with_user(std::string(LOG_REFUSED) + *name_ + std::string(LOG_TOO_LARGE));
      refuse(localised(PH_TOO_LARGE, {Value(*name_)}), std::string(REC_TOO_LARGE));
    } else if (ended_early) {
      refuse_ended_early();
    } else if (!chunk.empty()) {
      write_all(tmp_.fileno(), chunk);
      upload_bytes_ = bytes;
      if (progress_fd_ >= 0) measure_speed();
    }
  }

  void refuse_ended_early() {
    _log_info_with_user(std::string(LOG_REFUSED) + *name_ + std::string(LOG_ENDED_EARLY));
    refuse(localised(PH_ENDED_EARLY, {Value(*name_)}), std::string(REC_ENDED_EARLY));
  }

  void refuse(const std::string& message, const std::string& record) {
    std::string key = std::string(FILE_PREFIX) + *name_;
    if (form_.EXISTS(key)) {
      if (tmp_) tmp_.close();
      if (!tmp_path_.empty()) ::unlink(tmp_path_.c_str());
      if (!written_.empty() && written_.back() == tmp_path_) written_.pop_back();
      form_.DELETE(key);
      form_.DELETE(key + std::string(FILE_KEY_SUFFIX));
      budget_.give_back(charged_);
      charged_ = 0;
      budget_.error(message);
    }
    skip_ = true;
    upload_bytes_ = 0;
    progress(record);
  }

  void measure_speed() {
    auto [sec, usec] = TimeHiRes::gettimeofday();
    double elapsed = static_cast<double>(sec - last_sec_) + static_cast<double>(usec - last_usec_) / 1000000 + 0.0001;
    double speed = static_cast<double>(bytes_read_ - last_bytes_) / elapsed;
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "%.2f", speed);
    ReadSettings s = _read_settings_for_speed(std::strtod(formatted, nullptr));
    reader_.read_buffer_size = s.read_buffer_size;
    reader_.read_timeout = s.read_timeout;
    if (measured_) {
      std::string rec(REC_CHUNK_A);
      rec += num(static_cast<double>(upload_bytes_));
      rec += REC_CHUNK_B;
      rec += formatted;
      rec += REC_CHUNK_C;
      progress(rec);
    }
    measured_ = true;
    last_sec_ = sec;
    last_usec_ = usec;
    last_bytes_ = bytes_read_;
  }

  void finish() {
    // A last part that the body's end cut off is not what the client sent.
    if (type_ == PartType::Value && name_) end_value(*name_, reader_.boundary_found() && !reader_.early_eof());
    if (tmp_) {
      if (uploads_ && !skip_) refuse_ended_early();
      if (tmp_) {
        *space_left_ -= static_cast<double>(upload_bytes_);
        tmp_.close();
      }
      progress(REC_ENDED_INSIDE);
    }
    stop_tracking();
  }

  IxHash& form_;
  AvailableNames& names_;
  FormBudget& budget_;
  MultiPartReader& reader_;
  const ParseformOptions& options_;
  std::string* raw_;
  const bool uploads_;

  std::optional<std::string> name_;
  PartType type_ = PartType::None;
  std::string value_;        // the current value field, stored when its part ends
  std::size_t charged_ = 0;  // what the current part took of the form's budget
  bool closed_ = false;      // the close delimiter was read
  std::string tmp_path_;
  FileHandle tmp_;
  std::vector<std::string> written_;  // the uploads this parse made
  std::uint64_t upload_bytes_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::optional<double> space_left_;
  std::optional<UploadLimits> limits_;
  bool skip_ = false;
  std::optional<std::string> home_;
  int progress_fd_ = -1;
  bool file_element_open_ = false;
  bool measured_ = false;
  std::int64_t last_sec_ = 0, last_usec_ = 0;
  std::uint64_t last_bytes_ = 0;
};

// Reads until want bytes are in buf or a read returns nothing.
void read_fully(int fh, std::string& buf, std::size_t want, std::int64_t end_time,
                const MultiPartReader::Interrupted& interrupted) {
  while (buf.size() < want) {
    MultiPartReader::set_read_alarm(end_time, read_timeout);
    if (MultiPartReader::read_some(fh, buf, want - buf.size(), interrupted) == 0) return;
  }
}

// The first line of the body when the body is multipart: "--" at its start, CR LF at its end.
std::optional<std::string> multipart_boundary(std::string_view first) {
  std::size_t nl = first.find('\n');
  if (nl == std::string_view::npos || nl < 3 || first[nl - 1] != '\r') return std::nullopt;
  std::string_view line = first.substr(0, nl - 1);
  if (!line.starts_with("--")) return std::nullopt;
  return std::string(line);
}

// A URL-encoded body, up to URLENCODED_MAX bytes; past it, only whole fields before the limit.
void read_urlencoded(int fh, std::string& body, std::uint64_t length, std::int64_t end_time, FormBudget& budget,
                     const MultiPartReader::Interrupted& interrupted) {
  std::size_t want = length > URLENCODED_MAX ? URLENCODED_MAX : static_cast<std::size_t>(length);
  body.reserve(want);
  while (body.size() < want) {
    MultiPartReader::set_read_alarm(end_time, read_timeout);
    std::size_t step = want - body.size() < read_buffer_size ? want - body.size() : read_buffer_size;
    if (MultiPartReader::read_some(fh, body, step, interrupted) == 0) break;
  }
  std::string beyond;
  if (body.size() == URLENCODED_MAX && length > URLENCODED_MAX &&
      MultiPartReader::read_some(fh, beyond, 1, interrupted) > 0) {
    std::size_t amp = body.rfind('&');
    body.resize(amp == std::string::npos ? 0 : amp);
    budget.error(localised(PH_BODY_TOO_LARGE, {Value(URLENCODED_MAX)}));
  }
}

// Query and body fields: the query string first, then a URL-encoded body, numbered as one text
// joined with "&". After a multipart body, each query field takes the next free name of its own
// name, so that it neither replaces a body field nor lands under a name of another family.
void store_query_fields(IxHash& form, AvailableNames& names, FormBudget& budget, const std::string* body,
                        bool after_multipart) {
  std::string_view query, text;
  const char* qs = std::getenv("QUERY_STRING");
  if (qs && *qs && std::string_view(qs) != "0") query = qs;
  if (body && !body->empty() && *body != "0") text = *body;
  auto store = [&](std::string_view name, std::size_t earlier, Value&& value) {
    std::string key = after_multipart ? names.next_free(name, form)
                      : earlier == 0  ? std::string(name)
                                      : std::string(name) + "-" + std::to_string(earlier - 1);
    if (key.starts_with(FILE_PREFIX) || key == ERRORS_KEY) return true;
    std::size_t size = value.is_string() ? value.get_ref<const std::string&>().size() : 0;
    if (!budget.take(FormBudget::cost(key.size(), size))) return false;
    form.STORE(key, std::move(value));
    return true;
  };
  // The texts are read as joined, without a copy of a body that may be large.
  using HTTP::QueryString::Legacy::legacy_parse_query_string_fields;
  if (!query.empty() && !text.empty()) legacy_parse_query_string_fields({query, text}, store);
  else if (!query.empty() || !text.empty()) legacy_parse_query_string_fields({query.empty() ? text : query}, store);
}

Value escape_value(const Value& v) {
  if (v.is_null()) return v;
  if (v.is_array()) {
    Value out = Value::array();
    for (const auto& e : v) out.push_back(escape_value(e));
    return out;
  }
  return Value(Encoder::Tiny::safe_html_encode_str(v.is_string() ? v.get<std::string>() : text(v)));
}

const IxHash* parsed_or_empty() {
  static const IxHash empty;
  const auto& p = Parsed_Form_hr();
  return p ? p.get() : &empty;
}

IxHash& parsed_or_empty_mutable() {
  static IxHash empty;
  auto& p = Parsed_Form_hr();
  if (p) return *p;
  empty.CLEAR();
  return empty;
}

// The position of the first character at or after `i` that is not a digit.
std::size_t skip_digits(std::string_view s, std::size_t i) {
  while (i < s.size() && Text::is_digit(s[i])) ++i;
  return i;
}

}  // namespace

std::shared_ptr<IxHash>& Parsed_Form_hr() {
  static std::shared_ptr<IxHash> form;
  return form;
}

ParseformResult parseform(const ParseformOptions& options) {
  auto form = std::make_shared<IxHash>();
  AvailableNames names;
  FormBudget budget(*form);
  std::optional<std::string> raw;
  if (options.keep_raw) raw.emplace();
  std::string body;
  bool multipart = false;
  ContentLength cl = content_length();
  bool uploads = uploads_possible();
  if (cl.present && !cl.valid) {
    budget.error(localised(PH_BAD_LENGTH, {Value(std::to_string(MAX_FILE_SIZE))}));
  } else if (cl.valid && cl.value > 1) {
    BodyAlarm alarm;
    MultiPartReader::Interrupted end_on_alarm = [&alarm] {
      if (alarm.fired()) alarm.end_process();
    };
    int fh = options.fh >= 0 ? options.fh : 0;
    std::string first;
    read_fully(fh, first, cl.value < read_buffer_size ? static_cast<std::size_t>(cl.value) : read_buffer_size,
               alarm.end_time(), end_on_alarm);
    if (auto bound = multipart_boundary(first)) {
      multipart = true;
      MultiPartReader reader({.formdata = std::move(first),
                              .fh = fh,
                              .bound = std::move(bound),
                              .content_length = cl.value,
                              .read_buffer_size = read_buffer_size,
                              .read_timeout = read_timeout,
                              .end_time = alarm.end_time(),
                              .max_line = HEADER_BLOCK_MAX});
      MultipartParse parse(*form, names, budget, reader, options, raw ? &*raw : nullptr, uploads);
      auto end_unfinished = [&] {
        parse.abandon();
        alarm.end_process();
      };
      reader.interrupted = [&] {
        if (alarm.fired()) end_unfinished();
      };
      try {
        parse.run();
      } catch (...) {
        parse.abandon();  // no caller would learn of the uploads made so far
        throw;
      }
      if (alarm.fired()) end_unfinished();
    } else {
      body = std::move(first);
      read_urlencoded(fh, body, cl.value, alarm.end_time(), budget, end_on_alarm);
      if (options.raw_copy_fh >= 0) write_all(options.raw_copy_fh, body);
      if (raw) *raw = body;
    }
  }
  store_query_fields(*form, names, budget, multipart ? nullptr : &body, multipart);
  if (options.escape) {
    IxHash escaped(html_encode_form(*form));
    *form = std::move(escaped);
  }
  Parsed_Form_hr() = form;
  return {form, std::move(raw)};
}

std::vector<std::string> get_errors(const IxHash& form) {
  std::vector<std::string> out;
  const Value* errors = form.stored(ERRORS_KEY);
  if (errors && errors->is_array())
    for (const auto& e : *errors) out.push_back(text(e));
  return out;
}
std::vector<std::string> get_errors() { return get_errors(*parsed_or_empty()); }

const std::string& _add_form_error(IxHash& form, const std::string& message) {
  Value* errors = form.stored(ERRORS_KEY);
  if (!errors || !errors->is_array()) {
    form.STORE(ERRORS_KEY, Value::array());
    errors = form.stored(ERRORS_KEY);
  }
  errors->push_back(message);  // in place: a form with many errors is not copied for each
  return message;
}

std::optional<std::string> _get_file_name(const IxHash& form, std::string_view key) {
  if (!key.starts_with(FILE_PREFIX) || !key.ends_with(FILE_KEY_SUFFIX) ||
      key.size() < FILE_PREFIX.size() + FILE_KEY_SUFFIX.size())
    return std::nullopt;
  std::string name(key.substr(FILE_PREFIX.size(), key.size() - FILE_PREFIX.size() - FILE_KEY_SUFFIX.size()));
  if (!form.EXISTS(std::string(FILE_PREFIX) + name)) return std::nullopt;
  return name;
}

bool has_uploaded_files(const IxHash& form) {
  for (const auto& key : form.keys())
    if (_get_file_name(form, key)) return true;
  return false;
}
bool has_uploaded_files() { return has_uploaded_files(*parsed_or_empty()); }

// Stored values are read as they are: the map's output filter never changes a path.
std::vector<UploadedFile> get_uploaded_files_ar(const IxHash& form) {
  std::vector<UploadedFile> out;
  for (const auto& key : form.keys()) {
    auto name = _get_file_name(form, key);
    if (!name) continue;
    out.push_back({*name, text(*form.stored(key)), text(*form.stored(std::string(FILE_PREFIX) + *name))});
  }
  return out;
}
std::vector<UploadedFile> get_uploaded_files_ar() { return get_uploaded_files_ar(*parsed_or_empty()); }

std::optional<std::pair<std::string, std::string>> get_upload_name_and_path(std::string_view field, IxHash& form) {
  std::optional<std::pair<std::string, std::string>> found;
  for (const auto& up : get_uploaded_files_ar(form))
    if (up.formname == field) {
      found.emplace(up.filename, up.tempfile);
      break;
    }
  form.FIRSTKEY();  // the next walk over the map starts at its beginning
  return found;
}
std::optional<std::pair<std::string, std::string>> get_upload_name_and_path(std::string_view field) {
  return get_upload_name_and_path(field, parsed_or_empty_mutable());
}

std::optional<std::string> get_uploaded_file_temp_path(std::string_view field, IxHash& form) {
  auto found = get_upload_name_and_path(field, form);
  if (!found) return std::nullopt;
  return found->second;
}
std::optional<std::string> get_uploaded_file_temp_path(std::string_view field) {
  return get_uploaded_file_temp_path(field, parsed_or_empty_mutable());
}

FileHandle open_uploaded_file(std::optional<std::string_view> field, IxHash& form) {
  if (!field) return {};
  auto path = get_uploaded_file_temp_path(*field, form);
  if (!path) return {};
  KeepErrno keep;
  return FileHandle(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
}
FileHandle open_uploaded_file(std::optional<std::string_view> field) {
  return open_uploaded_file(field, parsed_or_empty_mutable());
}

IxHash::Pairs html_encode_form(const IxHash& form) {
  IxHash::Pairs out;
  out.reserve(form.size());
  for (const auto& key : form.keys())
    out.emplace_back(Encoder::Tiny::safe_html_encode_str(key), escape_value(*form.stored(key)));
  return out;
}

std::string cleanfield(std::string_view text) { return Encoder::Tiny::safe_html_encode_str(text); }

std::string getranddata(std::size_t length) { return Rand::getranddata(length); }

TempUpload gettmpfile(std::optional<std::string> homedir) {
  std::string home = homedir ? *homedir : _gethomedir();
  std::string dir = home + std::string(UPLOAD_DIR);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    KeepErrno keep;
    ::mkdir(dir.c_str(), 0755);  // a failure shows when the file cannot be made
  }
  Rand::TmpFile tmp = Rand::get_tmp_file_by_name(home + std::string(UPLOAD_TEMPLATE), UPLOAD_SUFFIX);
  return {std::move(tmp.path), std::move(tmp.handle)};
}

double _whole_number_part(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f')) ++i;
  std::size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = i;
  i = skip_digits(s, i);
  bool whole = i > digits;
  if (i < s.size() && s[i] == '.') {
    std::size_t f = ++i;
    i = skip_digits(s, i);
    if (!whole && i == f) return 0;
  } else if (!whole) {
    return 0;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t e = i + 1;
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
    std::size_t d = e;
    e = skip_digits(s, e);
    if (e > d) i = e;
  }
  return std::trunc(std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr));
}

UploadLimits _get_max_upload() {
  const Value& conf = CONF().is_object() && !CONF().empty() ? CONF() : Config::LoadQuConf::loadConfig();
  UploadLimits limits{DEFAULT_MUST_LEAVE, DEFAULT_MAX_UPLOAD};
  const Value& leave = member(conf, MUST_LEAVE_KEY);
  if (!leave.is_null() && text(leave) != "") {
    limits.must_leave = text(leave) == UNLIMITED ? 0 : _whole_number_part(text(leave)) * MIB;
    if (limits.must_leave > MUST_LEAVE_CEILING) limits.must_leave = DEFAULT_MUST_LEAVE;
  }
  const Value& max = member(conf, MAX_UPLOAD_KEY);
  if (!max.is_null() && !text(max).empty())
    limits.max_upload = text(max) == UNLIMITED ? UNLIMITED_MAX_UPLOAD : _whole_number_part(text(max)) * MIB;
  return limits;
}

double _calc_space_left() {
  constexpr double max = static_cast<double>(MAX_FILE_SIZE);
  if (is_root()) return max;
  if (!LoadModule::module_is_loaded("Quorix::Quota")) {
    try {
      LoadModule::load_code_module("Quorix::Quota");
    } catch (const std::exception& e) {
      std::string msg = "The quota module could not be loaded: " + LoadModule::load_error_string(e) + "\n";
      std::fwrite(msg.data(), 1, msg.size(), stderr);
      return max;
    }
  }
  Quota::Answer q = Quota::query(_get_username());
  if (q.status == Quota::QUOTA_NOT_ENABLED_STRING) return max;
  std::string_view left = q.left;
  std::size_t i = left.starts_with('-') ? 1 : 0, d = i;
  i = skip_digits(left, i);
  bool ok = i > d;
  if (ok && i < left.size() && left[i] == '.') {
    std::size_t f = ++i;
    i = skip_digits(left, i);
    ok = i > f;
  }
  if (!ok || i != left.size()) return max;
  double bytes = std::strtod(q.left.c_str(), nullptr) * MIB;
  if (bytes > max || _whole_number_part(q.limit) == 0) return max;
  return bytes;
}

std::string _get_available_name_for_value(std::string_view name, const IxHash& form) {
  return AvailableNames().for_value(name, form);
}

std::string _get_available_name_for_file(std::string_view name, const IxHash& form) {
  return AvailableNames().for_file(name, form);
}

namespace {

// Candidate k of a value's base: the base itself, then base-0, base-1, ...
std::string value_candidate(std::string_view base, unsigned k) {
  std::string c(base);
  if (k > 0) c += "-" + std::to_string(k - 1);
  return c;
}

// Candidate k of an upload name: stem.ext, then stem-2.ext, stem-3.ext, ...
std::string file_candidate(std::string_view stem, std::string_view ext, unsigned k) {
  std::string c(stem);
  if (k > 0) c += "-" + std::to_string(k + 1);
  c += ext;
  return c;
}

}  // namespace

std::string AvailableNames::next_free(std::string_view base, const IxHash& form) {
  auto it = value_next_.find(base);
  unsigned k = it == value_next_.end() ? 0 : it->second;
  std::string candidate = value_candidate(base, k);
  while (form.EXISTS(candidate)) candidate = value_candidate(base, ++k);
  // The name given out is kept as the start: the caller may not store it.
  if (k > 0) {
    if (it == value_next_.end()) value_next_.emplace(std::string(base), k);
    else it->second = k;
  }
  return candidate;
}

std::string AvailableNames::for_value(std::string_view name, const IxHash& form) {
  return next_free(name.substr(0, name.find('"')), form);
}

std::string AvailableNames::for_file(std::string_view name, const IxHash& form) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    std::size_t dot = name.find('.', start);
    pieces.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  std::string stem, ext;
  if (pieces.size() >= 2) {
    ext = "." + std::string(pieces.back());
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      if (i) stem += '.';
      stem += pieces[i];
    }
  } else if (!pieces.empty()) {
    stem = pieces.front();
  }
  auto taken = [&](const std::string& c) {
    std::string key = std::string(FILE_PREFIX) + c;
    return form.EXISTS(key) || form.EXISTS(key + std::string(FILE_KEY_SUFFIX));
  };
  std::string memo = stem + '\0' + ext;
  auto it = file_next_.find(memo);
  unsigned k = it == file_next_.end() ? 0 : it->second;
  std::string candidate = file_candidate(stem, ext, k);
  while (taken(candidate)) candidate = file_candidate(stem, ext, ++k);
  if (k > 0) {
    if (it == file_next_.end()) file_next_.emplace(std::move(memo), k);
    else it->second = k;
  }
  return candidate;
}

ReadSettings _read_settings_for_speed(double speed) {
  std::size_t size = speed > 2097120   ? 2097120
                     : speed > 1048560 ? 1048560
                     : speed >= 524280 ? 524280
                     : speed >= 262140 ? 262140
                     : speed >= 131070 ? 131070
                                       : 65535;
  return {size, speed > 131070 ? 720u : 360u};
}

std::string _gethomedir(std::optional<std::string> account_home) {
  if (const auto& h = homedir(); h && !h->empty()) return *h;
  if (account_home && !account_home->empty()) return *account_home;
  // The password database answers whether or not its cache was loaded before.
  return PwCache::gethomedir(::geteuid());
}

std::string _get_username() {
  if (const auto& u = user(); u && !u->empty()) return *u;
  return PwCache::getusername(::geteuid());
}

void _log_info_with_user(std::string_view message) {
  _logger()->info("user " + _get_username() + ": " + std::string(message));
}

std::shared_ptr<Logger> _logger() {
  static std::shared_ptr<Logger> logger = Logger::create();
  return logger;
}

namespace {

// A word of letters, digits and "_", then "::word" pieces; the first word starts with no digit.
bool is_light_module_name(std::string_view name) {
  if (name.empty() || Text::is_digit(name[0])) return false;
  for (std::size_t i = 0;;) {
    std::size_t end = name.find("::", i);
    std::string_view piece = name.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (piece.empty()) return false;
    for (char c : piece)
      if (!Text::is_word(c)) return false;
    if (end == std::string_view::npos) return true;
    i = end + 2;
  }
}

}  // namespace

void _load_module_light(std::string_view name) {
  if (!is_light_module_name(name)) throw std::runtime_error("The module name is not valid, given " + std::string(name));
  try {
    LoadModule::load_code_module(name);
  } catch (const std::exception& e) {
    throw std::runtime_error("The system could not load module “" + std::string(name) + "” as " +
                             LoadModule::load_error_string(e));
  }
}

}  // namespace Quorix::Form
