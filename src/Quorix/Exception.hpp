// Quorix::Exception: the root of the one exception tree through which every failure travels.
//
// Each role a failure can have is one nested class, the same role the same class everywhere:
//
//   throw Quorix::Exception::InvalidParameter("The “[_1]” parameter is invalid.", {name});
//   throw Quorix::Exception::Network("The request to “[_1]” failed: [_2]", {url, error},
//                                    {{"url", url}, {"error", error}});
//   throw Quorix::Exception::create_raw<Quorix::Exception::SystemCall>(text, metadata);
//
// A message is a phrase in bracket notation with its arguments, formatted when it is shown: in
// the reader's language through the formatter the locale layer installs
// (set_phrase_formatter), else by the built-in English fallback ([_N] and ~ escapes only).
// create_raw keeps a plain text unchanged. Every exception carries an identifier (shown by
// to_string, left out by to_string_no_id) and a metadata map read with get().
//
// Catchers turn anything caught into text with get_string / get_string_no_id, which accept an
// exception of the tree and any other std::exception (a plain error text) alike.
//
// Where the role is known only by name (a table of failures, a caller's argument), create makes
// the object and std::rethrow_exception throws it:
//
//   std::rethrow_exception(Quorix::Exception::create("InvalidParameter", "Bad “[_1]”.", {name}));
//   std::rethrow_exception(Quorix::Exception::create_with_metadata("MissingParameter",
//                                                                  {{"name", "jwt"}}));
//
// Every exception remembers where it was made; longmess gives the message with that place.
// A new role is one QUORIX_EXCEPTION_ROLE line below and one entry in the name table of
// Exception.cpp.
#pragma once

#include <sys/types.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Carp.hpp"
#include "Quorix/Value.hpp"

namespace Quorix {

// Error reports (Quorix::Carp) show it as get_string does: with its identifier.
class Exception : public std::exception, public Carp::Reportable {
 public:
  // A phrase with its arguments, and metadata.
  explicit Exception(std::string phrase, std::vector<Value> args = {}, Value metadata = Value::object());
  ~Exception() override = default;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;

  // A plain text used unchanged as the message (no bracket notation is applied).
  template <class T = Exception>
  static T create_raw(std::string text, Value metadata = Value::object()) {
    T e{std::move(text), {}, std::move(metadata)};
    e.raw_ = true;
    return e;
  }

  // The message in the fallback (English) form, without the identifier.
  const char* what() const noexcept override;

  // The class's role name, e.g. "Network"; the root answers "Exception".
  virtual const char* type() const noexcept { return "Exception"; }

  const std::string& id() const noexcept { return id_; }
  void set_id(std::string id) { id_ = std::move(id); }

  // One metadata value (null when absent); the whole map; setting one value.
  const Value& get(std::string_view key) const noexcept;
  const Value& metadata() const noexcept { return metadata_; }
  void set(const std::string& key, Value value);

  const std::string& phrase() const noexcept { return phrase_; }
  const std::vector<Value>& args() const noexcept { return args_; }
  bool is_raw() const noexcept { return raw_; }

  // "(XID <id>) <message>" and the message alone, in the reader's language.
  std::string to_string() const;
  std::string to_string_no_id() const;
  std::string to_locale_string() const { return to_string(); }
  std::string to_locale_string_no_id() const { return to_string_no_id(); }
  std::string report_text() const override { return to_string(); }
  // The same, always in English.
  std::string to_en_string() const;
  std::string to_en_string_no_id() const;

  // Exceptions that happened while this one was handled (e.g. a failed clean-up).
  void add_auxiliary_exception(const std::exception& e);
  const std::vector<std::string>& get_auxiliary_exceptions() const noexcept { return auxiliary_; }

  // An exception of the role with this type() name ("Exception" for the root), ready for
  // std::rethrow_exception: with a phrase and its arguments, or with metadata only (the role's
  // own phrase then names the metadata's "name", when it has one). An unknown name throws
  // std::invalid_argument.
  static std::exception_ptr create(std::string_view type, std::string phrase, std::vector<Value> args = {},
                                   Value metadata = Value::object());
  static std::exception_ptr create_with_metadata(std::string_view type, Value metadata);

  // The message with its identifier (in the reader's language) followed by the stack where the exception was made,
  // masked as log traces are; the message alone when no trace was taken.
  std::string longmess() const;
  // While the returned guard lives, new exceptions take no stack trace. The guard is move-only
  // and, like a scope guard, belongs to the process that made it (a forked child's copy does
  // nothing). It is not a Quorix::Finally: the scope guard reports its failures with this
  // module's texts, so this module stays below it.
  class TraceSuppressor {
   public:
    TraceSuppressor(TraceSuppressor&& other) noexcept;
    TraceSuppressor& operator=(TraceSuppressor&&) = delete;
    TraceSuppressor(const TraceSuppressor&) = delete;
    TraceSuppressor& operator=(const TraceSuppressor&) = delete;
    ~TraceSuppressor();

   private:
    friend class Exception;
    TraceSuppressor();
    pid_t pid_;  // 0: moved from
  };
  static TraceSuppressor get_stack_trace_suppressor();

  // The text of any caught error: an exception of the tree, or a plain error text.
  static std::string get_string(const std::exception& e);
  static std::string get_string_no_id(const std::exception& e);
  // The text as plain text (with its identifier when asked), to be put into another message as
  // one of its arguments (see TextForm).
  static std::string get_string_plain(const std::exception& e, bool with_id = false);

  // The locale layer formats phrases through this. READER is the reader's language in the
  // handle's output context, with the arguments (outside text) encoded for that context;
  // ENGLISH the same in English; PLAIN the reader's language as plain text, arguments as they
  // are (for a text that goes into another message, which encodes it once).
  enum TextForm { READER = 0, ENGLISH = 1, PLAIN = 2 };
  using PhraseFormatter =
      std::function<std::string(const std::string& phrase, const std::vector<Value>& args, TextForm form)>;
  static void set_phrase_formatter(PhraseFormatter f);
  // The fallback formatter: [_N] (1-based, negative counts from the end) and ~[ ~] ~~ ~, only.
  static std::string basic_format(const std::string& phrase, const std::vector<Value>& args);

  // True while an exception object is being constructed (the locale layer must not recurse).
  static bool IN_EXCEPTION_CREATION;
  // The locale layer clears this when it is re-entered during exception creation.
  static bool LOCALIZE_STRINGS;
  // Texts are localised again (LOCALIZE_STRINGS set back), for when the locale layer is whole
  // once more: its handles were made afresh, or a test starts over.
  static void _reset_locale() noexcept { LOCALIZE_STRINGS = true; }

  class Network;
  class HTTP;
  class InvalidParameter;
  class InvalidParameters;
  class MissingParameter;
  class MissingParameters;
  class Empty;
  class EntryAlreadyExists;
  class DirectoryCreation;
  class TempFile;
  class SystemCall;
  class Time;
  class ModuleLoadFailure;
  class PlainText;
  class JSONParseError;
  class IO;
  class Timeout;
  class InvalidUsername;
  class RecordNotFound;
  class AccessDenied;
  class Collection;

 private:
  std::string format(TextForm form) const;

  std::string phrase_;
  std::vector<Value> args_;
  Value metadata_;
  std::string id_;
  std::string what_;
  std::vector<std::string> auxiliary_;
  std::vector<void*> frames_;  // where it was made; turned into text only by longmess
  bool raw_ = false;
};

#define QUORIX_EXCEPTION_ROLE(Name)                              \
  class Exception::Name : public Exception {                     \
   public:                                                       \
    using Exception::Exception;                                  \
    const char* type() const noexcept override { return #Name; } \
  };

// A transport failure of an outbound request (status 599).
QUORIX_EXCEPTION_ROLE(Network)
// An HTTP status of 400 or more when the client dies on HTTP errors; metadata holds the
// response's status, reason, content and more.
class Exception::HTTP : public Exception {
 public:
  using Exception::Exception;
  const char* type() const noexcept override { return "HTTP"; }
  long status() const;
  std::string reason() const;
  std::string content() const;
};
QUORIX_EXCEPTION_ROLE(InvalidParameter)
QUORIX_EXCEPTION_ROLE(InvalidParameters)
QUORIX_EXCEPTION_ROLE(MissingParameter)
QUORIX_EXCEPTION_ROLE(MissingParameters)
QUORIX_EXCEPTION_ROLE(Empty)
QUORIX_EXCEPTION_ROLE(EntryAlreadyExists)
QUORIX_EXCEPTION_ROLE(DirectoryCreation)
QUORIX_EXCEPTION_ROLE(TempFile)
// A failed system call; metadata: "function", "args" or "path", "error" (errno text), "errno".
QUORIX_EXCEPTION_ROLE(SystemCall)
QUORIX_EXCEPTION_ROLE(Time)
QUORIX_EXCEPTION_ROLE(ModuleLoadFailure)
// A plain text wrapped as an exception of the tree.
QUORIX_EXCEPTION_ROLE(PlainText)
// A JSON document that does not parse; metadata: "error", "path", "data".
QUORIX_EXCEPTION_ROLE(JSONParseError)
// An input or output failure. The checked system calls (Quorix/Autodie.hpp) throw one of its
// roles, so that a caller can tell a failed status query, close, file control, command or open
// apart; a catch of IO takes them all.
class Exception::IO : public Exception {
 public:
  using Exception::Exception;
  const char* type() const noexcept override { return "IO"; }
  class StatError;
  class CloseError;
  class FcntlError;
  class ExecError;
  class FileOpenError;
};
#define QUORIX_IO_ROLE(Name)                                            \
  class Exception::IO::Name : public Exception::IO {                    \
   public:                                                              \
    using Exception::IO::IO;                                            \
    const char* type() const noexcept override { return "IO::" #Name; } \
  };
QUORIX_IO_ROLE(StatError)
QUORIX_IO_ROLE(CloseError)
QUORIX_IO_ROLE(FcntlError)
QUORIX_IO_ROLE(ExecError)
QUORIX_IO_ROLE(FileOpenError)
#undef QUORIX_IO_ROLE
QUORIX_EXCEPTION_ROLE(Timeout)
QUORIX_EXCEPTION_ROLE(InvalidUsername)
QUORIX_EXCEPTION_ROLE(RecordNotFound)
QUORIX_EXCEPTION_ROLE(AccessDenied)
// Several failures of one operation (a save and the close after it); metadata "exceptions"
// holds their texts in order.
QUORIX_EXCEPTION_ROLE(Collection)

#undef QUORIX_EXCEPTION_ROLE

}  // namespace Quorix
