/*
 * Builds exceptions that carry a phrase, its arguments, metadata, a short identifier and the call
 * stack of their construction, and renders them as text on demand. The create functions look a
 * type name up in the role table and return an exception_ptr of the matching class, without
 * throwing it. Text goes through format(), which prefers the installed phrase formatter and falls
 * back to basic_format(). The formatter, the two static flags and the count of trace suppressors
 * are shared by the whole process.
 */
#include "Quorix/Exception.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "Quorix/Carp.hpp"

namespace Quorix {

bool Exception::IN_EXCEPTION_CREATION = false;
// While false, format() passes over the installed formatter and uses basic_format().
bool Exception::LOCALIZE_STRINGS = true;

namespace {

// A static inside the function exists as soon as it is first asked for, even during the start-up
// of other static objects. It begins empty, which format() takes as no formatter.
Exception::PhraseFormatter& formatter() {
  static Exception::PhraseFormatter f;
  return f;
}

// Identifiers only tell one report from another in the logs; they are not secrets.
std::string new_id() {
  // Sets apart exceptions made within the same clock tick; the process number does so for
  // processes that run side by side.
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Six characters out of 36 allow 36^6 = 2176782336 identifiers, so a repeat is possible and
  // nothing may rely on uniqueness. The 36 below must match the length of the alphabet.
  std::string id(6, 'a');
  for (auto& c : id) {
    c = alphabet[x % 36];
    x /= 36;
  }
  return id;
}

// Marks the time in which a message is being formatted. The former value is put back, not false,
// so a nested format() leaves the flag set for the outer one; the destructor also does this when
// formatting throws.
struct CreationFlag {
  bool previous;
  CreationFlag() : previous(Exception::IN_EXCEPTION_CREATION) { Exception::IN_EXCEPTION_CREATION = true; }
  ~CreationFlag() { Exception::IN_EXCEPTION_CREATION = previous; }
};

}  // namespace

// A count and not a flag, so that suppressors may overlap: traces are recorded again when the last
// one is gone.
static int& trace_suppressors() {
  static int count = 0;
  return count;
}

Exception::Exception(std::string phrase, std::vector<Value> args, Value metadata)
    : phrase_(std::move(phrase)), args_(std::move(args)), metadata_(std::move(metadata)), id_(new_id()) {
  // Anything but an object, null included, becomes an empty object, so that set() can index it by
  // key.
  if (!metadata_.is_object()) metadata_ = Value::object();
  if (trace_suppressors() == 0) {
    // Only raw addresses are taken here, at most 48 with the constructor's own, which leaves up to
    // 47 in frames_. While a suppressor is alive frames_ stays empty.
    void* frames[48];
    int n = ::backtrace(frames, 48);
    if (n > 1) frames_.assign(frames + 1, frames + n);  // without the constructor's own frame
  }
}

Exception::TraceSuppressor::TraceSuppressor() : pid_(::getpid()) { ++trace_suppressors(); }

// The count is not raised again, and pid 0 makes the source's destructor do nothing, so a moved
// guard is still counted down once.
Exception::TraceSuppressor::TraceSuppressor(TraceSuppressor&& other) noexcept : pid_(other.pid_) { other.pid_ = 0; }

Exception::TraceSuppressor::~TraceSuppressor() {
  // Only the process that raised the count lowers it: a guard copied into a child by fork has
  // another pid there.
  if (pid_ != 0 && pid_ == ::getpid()) --trace_suppressors();
}

// The caller must keep the result in a variable; a discarded one is destroyed at once and
// suppresses nothing.
Exception::TraceSuppressor Exception::get_stack_trace_suppressor() { return TraceSuppressor(); }

// Uses the frames stored at construction, so the trace shows where the exception was made and not
// where this is called.
std::string Exception::longmess() const {
  Carp::mark_internal("Quorix::Exception::");
  return Carp::safe_longmess_of(to_locale_string(), frames_.data(), static_cast<int>(frames_.size()));
}

namespace {

// One function per class, all with the same signature, so that the table can hold them as plain
// pointers. The object is built as T itself, so after a rethrow a handler for that class catches
// it.
template <class T>
std::exception_ptr make(std::string phrase, std::vector<Value> args, Value metadata) {
  return std::make_exception_ptr(T(std::move(phrase), std::move(args), std::move(metadata)));
}

using Maker = std::exception_ptr (*)(std::string, std::vector<Value>, Value);

struct Role {
  std::string_view name;
  Maker make;
  std::string_view phrase;  // for metadata-only creation; [_1] is the metadata's "name"
};

// Every role of the tree by its type() name.
constexpr Role kRoles[] = {
    {"Exception", make<Exception>, "An error occurred."},
    {"Network", make<Exception::Network>, "A network error occurred."},
    {"HTTP", make<Exception::HTTP>, "The server answered with an error."},
    {"InvalidParameter", make<Exception::InvalidParameter>, "The “[_1]” parameter is invalid."},
    {"InvalidParameters", make<Exception::InvalidParameters>, "Some parameters are invalid."},
    {"MissingParameter", make<Exception::MissingParameter>, "The “[_1]” parameter is missing."},
    {"MissingParameters", make<Exception::MissingParameters>, "Some parameters are missing."},
    {"Empty", make<Exception::Empty>, "The “[_1]” value must not be empty."},
    {"EntryAlreadyExists", make<Exception::EntryAlreadyExists>, "The entry “[_1]” already exists."},
    {"DirectoryCreation", make<Exception::DirectoryCreation>, "The system failed to create a directory."},
    {"TempFile", make<Exception::TempFile>, "The system failed to create a temporary file."},
    {"SystemCall", make<Exception::SystemCall>, "A system call failed."},
    {"Time", make<Exception::Time>, "The time value is invalid."},
    {"ModuleLoadFailure", make<Exception::ModuleLoadFailure>, "The module “[_1]” could not be loaded."},
    {"PlainText", make<Exception::PlainText>, "An error occurred."},
    {"JSONParseError", make<Exception::JSONParseError>, "The system failed to parse the JSON data."},
    {"IO", make<Exception::IO>, "An input or output error occurred."},
    {"IO::StatError", make<Exception::IO::StatError>, "The system failed to obtain information about a file."},
    {"IO::CloseError", make<Exception::IO::CloseError>, "The system failed to close a file."},
    {"IO::FcntlError", make<Exception::IO::FcntlError>, "The system failed to control a file handle."},
    {"IO::ExecError", make<Exception::IO::ExecError>, "The system failed to run a command."},
    {"IO::FileOpenError", make<Exception::IO::FileOpenError>, "The system failed to open a file."},
    {"Timeout", make<Exception::Timeout>, "The operation timed out."},
    {"InvalidUsername", make<Exception::InvalidUsername>, "The user name “[_1]” is invalid."},
    {"RecordNotFound", make<Exception::RecordNotFound>, "The record “[_1]” does not exist."},
    {"AccessDenied", make<Exception::AccessDenied>, "Access denied."},
    {"Collection", make<Exception::Collection>, "Several errors occurred."},
};

// An unknown name is a caller's mistake and throws std::invalid_argument, whereas the create
// functions return the exceptions they make.
const Role& role_named(std::string_view type) {
  for (const auto& r : kRoles) {
    if (r.name == type) return r;
  }
  throw std::invalid_argument("No exception type is named “" + std::string(type) + "”.");
}

}  // namespace

std::exception_ptr Exception::create(std::string_view type, std::string phrase, std::vector<Value> args,
                                     Value metadata) {
  return role_named(type).make(std::move(phrase), std::move(args), std::move(metadata));
}

std::exception_ptr Exception::create_with_metadata(std::string_view type, Value metadata) {
  const Role& r = role_named(type);
  std::string phrase(r.phrase);
  std::vector<Value> args;
  // Only phrases with a placeholder need a name. Without one in the metadata, the type "Empty"
  // gives "An error of the type “Empty” occurred."
  if (phrase.find("[_1]") != std::string::npos) {
    const Value& name = member(metadata, "name");
    if (name.is_null()) {
      phrase = "An error of the type “[_1]” occurred.";
      args.emplace_back(std::string(type));
    } else {
      // Copied now, as name refers into metadata, which is moved away below.
      args.push_back(name);
    }
  }
  return r.make(std::move(phrase), std::move(args), std::move(metadata));
}

// The returned pointer has to stay valid after the call, so the English text is kept in what_ and
// reused. Since nothing may be thrown from here, a failure while formatting gives the raw phrase,
// placeholders included.
const char* Exception::what() const noexcept {
  try {
    if (what_.empty()) const_cast<Exception*>(this)->what_ = format(ENGLISH);
    return what_.c_str();
  } catch (...) {
    return phrase_.c_str();
  }
}

const Value& Exception::get(std::string_view key) const noexcept { return member(metadata_, key); }

void Exception::set(const std::string& key, Value value) { metadata_[key] = std::move(value); }

std::string Exception::format(TextForm form) const {
  // A raw phrase is finished text: brackets and tildes in it are not interpreted.
  if (raw_) return phrase_;
  CreationFlag flag;
  auto& f = formatter();
  if (f && LOCALIZE_STRINGS) {
    try {
      return f(phrase_, args_, form);
    } catch (...) {
      // A broken phrase or lexicon must not hide the failure itself.
    }
  }
  return basic_format(phrase_, args_);
}

std::string Exception::to_string() const { return "(XID " + id_ + ") " + to_string_no_id(); }
std::string Exception::to_string_no_id() const { return format(READER); }
std::string Exception::to_en_string() const { return "(XID " + id_ + ") " + to_en_string_no_id(); }
std::string Exception::to_en_string_no_id() const { return format(ENGLISH); }

// Stores the rendered text and not the exception, so e need not live on after the call.
void Exception::add_auxiliary_exception(const std::exception& e) { auxiliary_.push_back(get_string(e)); }

std::string Exception::get_string(const std::exception& e) {
  // The dynamic type decides: one of our exceptions held as std::exception still gives its
  // identifier and reader's text, any other its what().
  if (auto* q = dynamic_cast<const Exception*>(&e)) return q->to_string();
  return e.what();
}

std::string Exception::get_string_no_id(const std::exception& e) {
  if (auto* q = dynamic_cast<const Exception*>(&e)) return q->to_string_no_id();
  return e.what();
}

std::string Exception::get_string_plain(const std::exception& e, bool with_id) {
  if (auto* q = dynamic_cast<const Exception*>(&e)) return (with_id ? "(XID " + q->id_ + ") " : "") + q->format(PLAIN);
  return e.what();
}

// Applies to exceptions that already exist too, as they are formatted on demand; an empty function
// brings basic_format() back.
void Exception::set_phrase_formatter(PhraseFormatter f) { formatter() = std::move(f); }

// Fills in a phrase without a lexicon: "~[" gives "[", "[_1]" the first argument, and
// "[quant,_1,file,files]" also just the first argument, the words being dropped.
std::string Exception::basic_format(const std::string& phrase, const std::vector<Value>& args) {
  std::string out;
  out.reserve(phrase.size());
  for (std::size_t i = 0; i < phrase.size(); ++i) {
    char c = phrase[i];
    if (c == '~' && i + 1 < phrase.size() &&
        (phrase[i + 1] == '[' || phrase[i + 1] == ']' || phrase[i + 1] == '~' || phrase[i + 1] == ',')) {
      out += phrase[++i];
      continue;
    }
    if (c == '[') {
      // The first ']' ends the group, so groups do not nest. A '[' that is never closed is copied
      // as it stands.
      auto close = phrase.find(']', i);
      if (close != std::string::npos) {
        std::string_view inner(phrase.data() + i + 1, close - i - 1);
        // [_N] alone, or the first argument reference of a group such as [quant,_1,...].
        std::size_t us = inner.find("_");
        bool simple = inner.size() >= 2 && inner[0] == '_';
        if (simple || us != std::string_view::npos) {
          std::string_view ref = simple ? inner.substr(1) : inner.substr(us + 1);
          auto comma = ref.find(',');
          if (comma != std::string_view::npos) ref = ref.substr(0, comma);
          bool neg = !ref.empty() && ref[0] == '-';
          std::string_view digits = neg ? ref.substr(1) : ref;
          // At most nine digits, so that std::stol cannot overflow.
          bool numeric =
              !digits.empty() && digits.size() < 10 && digits.find_first_not_of("0123456789") == std::string_view::npos;
          if (numeric) {
            long n = std::stol(std::string(digits));
            // Phrases count from 1, and negative numbers count from the end: with three arguments
            // [_1] is index 0 and [_-1] is 3 - 1 = 2.
            long idx = neg ? static_cast<long>(args.size()) - n : n - 1;
            // A reference to an argument that is not there adds nothing, but its group is still
            // skipped.
            if (idx >= 0 && idx < static_cast<long>(args.size())) out += text(args[static_cast<std::size_t>(idx)]);
            i = close;
            continue;
          }
        }
        // Reached when no usable number was found: "[bold,text]" leaves "bold", while a simple but
        // non-numeric "[_x]" falls through and is copied literally.
        if (!simple) {
          // A method group without an argument reference: keep its first field as text.
          out.append(inner.substr(0, inner.find(',')));
          i = close;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

long Exception::HTTP::status() const {
  const Value& v = get("status");
  if (v.is_number()) return v.get<long>();
  try {
    // A status held as text is read up to its first non-digit, so "404 Not Found" gives 404; text
    // without a leading number, or one too large, gives 0.
    return std::stol(text(v));
  } catch (...) {
    return 0;
  }
}
std::string Exception::HTTP::reason() const { return text(get("reason")); }
std::string Exception::HTTP::content() const { return text(get("content")); }

}  // namespace Quorix
