// Quorix::Form: the form data of a CGI request as one ordered form map: the fields of the query
// string, of a URL-encoded body, and the fields and uploaded files of a multipart body.
//
//   auto [form, raw] = Quorix::Form::parseform();            // standard input, CONTENT_LENGTH
//   std::optional<Quorix::Value> v = form->FETCH("name");     // "name", "name-0", "name-1", ...
//   for (const auto& up : Quorix::Form::get_uploaded_files_ar(*form)) ...   // temporary files
//   for (const auto& e : Quorix::Form::get_errors(*form)) ...              // localised texts
//
// The form map's entries: each field under its name (a repeated name as name, name-0, name-1,
// ...); for each upload "file-<upload name>" (the temporary file's path) and
// "file-<upload name>-key" (the form field that carried it); "_ERRORS_", the list of parse errors
// in the reader's language. Request fields whose names begin with "file-", and fields named
// "_ERRORS_", never reach the map. Upload names are only keys: temporary files are named from a
// random template below the account's home directory (<home>/tmp), and they stay there after
// parsing for the caller to move or remove.
//
// The body is read only when CONTENT_LENGTH is a whole number greater than 1 and at most
// MAX_FILE_SIZE (another value adds an error and reads nothing). It is multipart when its first
// line starts with "--" and ends in CR LF (that line is the boundary); otherwise URL-encoded.
// Memory stays bounded: a multipart body is streamed (file data straight to the temporary file),
// and a URL-encoded body, one value field and one part's header block are held only up to
// URLENCODED_MAX, VALUE_FIELD_MAX and HEADER_BLOCK_MAX bytes, the whole form up to FORM_MAX;
// past that the rest is not held and an error is added, the fields read before it are kept. Only
// the raw body kept on request (keep_raw) is held whole. A multipart body ends at its close
// delimiter: what follows it is read (and copied as raw body) but never parsed.
//
// Uploads: refused (file removed, both keys gone, an error added) when the account's quota
// would keep less free space than file_upload_must_leave_bytes, when one is larger than
// file_upload_max_bytes (configuration values in MiB), or when the body ends before the upload
// does; skipped silently for demo accounts (account data DEMO "1") or while
// file_uploads_allowed is false. A value field named PROGRESS_FIELD, sent before the files,
// makes a process that is not root write a progress file <home>/.upload/upprogress_<value>.xml
// (records for the next file) that another page can read while the upload runs.
//
// Each read is guarded by the process's alarm (read_timeout, at most until an alarm the caller
// had set, which is re-armed afterwards); when it fires the process ends. parseform throws only
// for failures of the system (a temporary file that cannot be made), never for the request's
// content. A parse that does not finish, by an exception or by the alarm (deferred while the body
// is read), first removes every upload it made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Quorix/FileHandle.hpp"
#include "Quorix/IxHash.hpp"
#include "Quorix/Logger.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Form {

// Module settings, for the whole process.
inline std::size_t read_buffer_size = 65536;
inline unsigned read_timeout = 360;
inline bool file_uploads_allowed = true;
// The space left when no quota applies (2 TiB); also the largest CONTENT_LENGTH accepted.
inline constexpr std::uint64_t MAX_FILE_SIZE = 2199023255552;

// What is held at most of hostile input.
inline constexpr std::size_t URLENCODED_MAX = 16 * 1024 * 1024;
inline constexpr std::size_t VALUE_FIELD_MAX = 16 * 1024 * 1024;
inline constexpr std::size_t HEADER_BLOCK_MAX = 64 * 1024;
// What one request's form holds at most as a whole: each field's name (counted twice: the map
// keeps it in its order and in its index), its value and FIELD_OVERHEAD bytes (what the map, the
// name counters and the value's own allocation take per field, measured), the same for each
// upload's two entries, and the error texts. Past it later fields are not kept and one error
// says so; the fields before stay.
inline constexpr std::size_t FORM_MAX = 32 * 1024 * 1024;
inline constexpr std::size_t FIELD_OVERHEAD = 256;

inline constexpr std::string_view ERRORS_KEY = "_ERRORS_";
inline constexpr std::string_view FILE_PREFIX = "file-";
inline constexpr std::string_view FILE_KEY_SUFFIX = "-key";
inline constexpr std::string_view PROGRESS_FIELD = "upload_progress_id";
inline constexpr std::string_view DEMO_MARKER = "1";
inline constexpr std::string_view UNLIMITED = "unlimited";
// Below the home directory: uploads, progress files.
inline constexpr std::string_view UPLOAD_DIR = "/tmp";
inline constexpr std::string_view UPLOAD_TEMPLATE = "/tmp/Quorix.uploadtmp";
inline constexpr std::string_view UPLOAD_SUFFIX = ".upload";
inline constexpr std::string_view PROGRESS_DIR = "/.upload";
inline constexpr std::string_view PROGRESS_PREFIX = "/.upload/upprogress_";
inline constexpr std::string_view PROGRESS_SUFFIX = ".xml";
// Configuration keys (values in MiB) and their defaults (bytes).
inline constexpr std::string_view MUST_LEAVE_KEY = "file_upload_must_leave_bytes";
inline constexpr std::string_view MAX_UPLOAD_KEY = "file_upload_max_bytes";
inline constexpr double DEFAULT_MUST_LEAVE = 5242880;
inline constexpr double MUST_LEAVE_CEILING = 10737418240.0;
inline constexpr double DEFAULT_MAX_UPLOAD = 99999999999999.0;
inline constexpr double UNLIMITED_MAX_UPLOAD = 999999999999999.0 * 1048576;

struct ParseformOptions {
  int fh = 0;             // the body's input (standard input)
  bool escape = false;    // every key and value HTML-escaped
  int raw_copy_fh = -1;   // receives every body byte as it is consumed
  bool keep_raw = false;  // the raw body is returned too
};

struct ParseformResult {
  std::shared_ptr<IxHash> form;
  std::optional<std::string> raw;  // with keep_raw
};

// Parses the request (see above) and makes the form map the one of Parsed_Form_hr.
ParseformResult parseform(const ParseformOptions& options = {});
// The form map of the last parseform; null before the first.
std::shared_ptr<IxHash>& Parsed_Form_hr();

// The texts under _ERRORS_ (none when there are none).
std::vector<std::string> get_errors(const IxHash& form);
std::vector<std::string> get_errors();
// Appends the message to _ERRORS_ and returns it.
const std::string& _add_form_error(IxHash& form, const std::string& message);

struct UploadedFile {
  std::string filename;  // the upload name (the key after "file-")
  std::string formname;  // the form field that carried it
  std::string tempfile;  // the temporary file
};
bool has_uploaded_files(const IxHash& form);
bool has_uploaded_files();
std::vector<UploadedFile> get_uploaded_files_ar(const IxHash& form);
std::vector<UploadedFile> get_uploaded_files_ar();
// The first upload carried by the field: (upload name, temporary path).
std::optional<std::pair<std::string, std::string>> get_upload_name_and_path(std::string_view field, IxHash& form);
std::optional<std::pair<std::string, std::string>> get_upload_name_and_path(std::string_view field);
std::optional<std::string> get_uploaded_file_temp_path(std::string_view field, IxHash& form);
std::optional<std::string> get_uploaded_file_temp_path(std::string_view field);
// A read descriptor on the upload's temporary file; empty when the field is unknown or the file
// cannot be opened.
FileHandle open_uploaded_file(std::optional<std::string_view> field, IxHash& form);
FileHandle open_uploaded_file(std::optional<std::string_view> field);
// The upload name of a "file-<name>-key" key whose upload is in the map.
std::optional<std::string> _get_file_name(const IxHash& form, std::string_view key);

// Every key and value HTML-escaped, in the map's order (a list value element by element).
IxHash::Pairs html_encode_form(const IxHash& form);
std::string cleanfield(std::string_view text);
std::string getranddata(std::size_t length = 0);

// Uploads.
struct UploadLimits {
  double must_leave;  // bytes of quota an upload must leave free
  double max_upload;  // bytes of the largest single upload
};
struct TempUpload {
  std::string path;
  FileHandle handle;
};
TempUpload gettmpfile(std::optional<std::string> homedir = std::nullopt);
UploadLimits _get_max_upload();
double _calc_space_left();
std::string _get_available_name_for_value(std::string_view name, const IxHash& form);
std::string _get_available_name_for_file(std::string_view name, const IxHash& form);

// The same free names as the two functions above, for one parse: each base name's search starts
// at the counter where its last one ended, so that many fields of one name take time linear in
// their number. A key may be removed from the map only right after the call that gave it out
// (that puts the map back as it was, so no counter ever passes a free name).
class AvailableNames {
 public:
  std::string for_value(std::string_view name, const IxHash& form);
  std::string for_file(std::string_view name, const IxHash& form);
  // The first free one of name, name-0, name-1, ... (the name taken as it is).
  std::string next_free(std::string_view name, const IxHash& form);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Counters = std::unordered_map<std::string, unsigned, Hash, std::equal_to<>>;
  // Counter to try first per base (0: the base itself); only bases found taken have one.
  Counters value_next_;
  Counters file_next_;  // key: stem, NUL, extension
};

// The read buffer and read timeout for a measured client speed (bytes per second).
struct ReadSettings {
  std::size_t read_buffer_size;
  unsigned read_timeout;
};
ReadSettings _read_settings_for_speed(double speed);
// The whole-number part of a text read as a number (0 when it does not begin with one).
double _whole_number_part(std::string_view text);

// Helpers.
std::string _gethomedir(std::optional<std::string> account_home = std::nullopt);
std::string _get_username();
void _log_info_with_user(std::string_view message);
std::shared_ptr<Logger> _logger();
void _load_module_light(std::string_view name);

}  // namespace Quorix::Form
