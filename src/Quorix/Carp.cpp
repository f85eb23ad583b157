/*
 * Builds call-stack reports with quoted secrets masked, and sends warnings and uncaught errors to
 * standard error and to the page. A trace is taken as raw addresses, each is turned into a name or
 * an object file with an offset, leading internal frames are dropped, and the joined text passes
 * through the line-by-line masking. The warning path and the terminate handler both feed that text
 * to the same header, callback and page helpers. They share one Handlers record, which enable()
 * fills; until then a warning goes out plainly. The prefix list, the symbol table and that record
 * live until the process ends.
 */
#include "Quorix/Carp.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <exception>
#include <vector>

#include "Quorix/Encoder/Tiny.hpp"
#include "Quorix/Parser/Vars.hpp"

namespace Quorix::Carp {
namespace {

std::vector<std::string>& internal_prefixes() {
  // Never destroyed: a guard or a logger may still trace during the process's teardown.
  static auto* prefixes = new std::vector<std::string>{"Quorix::Carp::"};
  return *prefixes;
}

// An unknown function has an empty name, which matches no non-empty prefix, so a nameless frame
// ends the skipping of internal frames.
bool is_internal(std::string_view name) {
  for (const auto& p : internal_prefixes()) {
    if (name.substr(0, p.size()) == p) return true;
  }
  return false;
}

struct Frame {
  std::string name;   // demangled function name, empty when unknown
  std::string where;  // object file and offset, for unknown functions
};

// The full symbol table of the program file, read once when the first trace needs it, so that
// functions the dynamic symbol table does not export (internal linkage, anonymous namespaces)
// get their names too.
class ProgramSymbols {
 public:
  static const ProgramSymbols& get() {
    static const auto* symbols = new ProgramSymbols;  // never destroyed, see internal_prefixes
    return *symbols;
  }
  // The name of the function holding address, given the program's load base; null if unknown.
  const char* lookup(std::uintptr_t address, std::uintptr_t base) const {
    if (!symtab_) return nullptr;
    // Symbol values in a position-independent program are offsets from its load base: with base
    // 0x555500000000, address 0x555500001234 is looked up as 0x1234. In a fixed-address program
    // they are compared as they stand.
    std::uintptr_t a = relative_ ? address - base : address;
    for (std::size_t i = 0; i < count_; ++i) {
      const Elf64_Sym& sym = symtab_[i];
      if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0) continue;
      // A symbol without a size counts as one byte long, so it matches at its exact start only and
      // cannot claim the code that follows it.
      if (a >= sym.st_value && a < sym.st_value + (sym.st_size ? sym.st_size : 1)) {
        // The returned pointer leads into the mapped file, which stays valid because the mapping
        // is kept along with this object.
        return sym.st_name < strsize_ ? strtab_ + sym.st_name : nullptr;
      }
    }
    return nullptr;
  }
  // Is the object file named so (as the loader reports it: relative to the start directory
  // for the program itself) the program?
  bool is_program(const char* fname) const {
    if (!fname || path_.empty()) return false;
    if (path_ == fname) return true;
    if (fname[0] == '/' || fname[0] == '\0') return false;
    // Remembers the answer for the last relative name, so consecutive frames from the same file
    // cost one realpath call.
    if (last_relative_ != fname) {
      last_relative_ = fname;
      char* real = ::realpath(fname, nullptr);
      last_relative_is_program_ = real && path_ == real;
      std::free(real);
    }
    return last_relative_is_program_;
  }

 private:
  ProgramSymbols() {
    char buf[4096];
    // readlink does not terminate the text, hence the explicit length below. If a later step gives
    // up, path_ stays set but symtab_ stays null, and lookup then answers null.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return;
    path_.assign(buf, static_cast<std::size_t>(n));
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
      ::close(fd);
      return;
    }
    std::size_t size = static_cast<std::size_t>(st.st_size);
    // The mapping outlives the descriptor. Once a symbol table is found, symtab_ and strtab_ point
    // into it, so it must not be unmapped.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return;
    auto* bytes = static_cast<const unsigned char*>(map);
    auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 || eh->e_shoff == 0 ||
        eh->e_shoff + std::size_t{eh->e_shnum} * sizeof(Elf64_Shdr) > size) {
      return;
    }
    relative_ = eh->e_type == ET_DYN;
    auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes + eh->e_shoff);
    for (unsigned i = 0; i < eh->e_shnum; ++i) {
      // For a symbol table section, sh_link is the index of the string section holding its names;
      // it is checked before it is used as an index.
      if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum) continue;
      const Elf64_Shdr& str = sh[sh[i].sh_link];
      if (sh[i].sh_offset + sh[i].sh_size > size || str.sh_offset + str.sh_size > size) return;
      symtab_ = reinterpret_cast<const Elf64_Sym*>(bytes + sh[i].sh_offset);
      // Elf64_Sym takes 24 bytes, so a section of 2400 bytes gives 100 entries.
      count_ = sh[i].sh_size / sizeof(Elf64_Sym);
      strtab_ = reinterpret_cast<const char*>(bytes + str.sh_offset);
      strsize_ = str.sh_size;
      return;
    }
  }

  std::string path_;
  mutable std::string last_relative_;
  mutable bool last_relative_is_program_ = false;
  const Elf64_Sym* symtab_ = nullptr;
  std::size_t count_ = 0;
  const char* strtab_ = nullptr;
  std::size_t strsize_ = 0;
  bool relative_ = false;
};

// A name that is not a mangled one makes the call fail and comes back unchanged. "main" passes
// through this way, and safe_longmess_of relies on that exact spelling to end the trace. The
// demangler allocates its result with malloc, so it is released with free.
std::string demangle(const char* name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : name;
  std::free(demangled);
  return out;
}

// Tries the dynamic symbols first, then the program's own symbol table, and last falls back to
// file and offset. Just one of name and where is filled.
Frame describe_frame(void* address) {
  Frame f;
  Dl_info info{};
  // A return address points after the call; step back into the calling instruction.
  void* lookup = static_cast<char*>(address) - 1;
  if (!::dladdr(lookup, &info)) {
    f.where = "?";
    return f;
  }
  if (info.dli_sname) {
    f.name = demangle(info.dli_sname);
    return f;
  }
  const auto& program = ProgramSymbols::get();
  if (program.is_program(info.dli_fname)) {
    if (const char* name = program.lookup(reinterpret_cast<std::uintptr_t>(lookup),
                                          reinterpret_cast<std::uintptr_t>(info.dli_fbase))) {
      f.name = demangle(name);
      return f;
    }
  }
  char buf[64];
  // The offset counts from the object's load base and uses the return address itself, not the
  // stepped-back one: 0x1a2b bytes past the base gives "+0x1a2b".
  std::snprintf(buf, sizeof buf, "+0x%zx",
                static_cast<std::size_t>(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)));
  f.where = std::string(info.dli_fname ? info.dli_fname : "?") + buf;
  return f;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Does the line hold the key word on its own, case-insensitively (a '_' or '-' may join it to
// other words: api_token, x-auth)? with_dash reads '_' in the word as '-'.
bool names_key(std::string_view line, std::string_view word, bool with_dash) {
  if (word.size() > line.size()) return false;
  for (std::size_t i = 0; i + word.size() <= line.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < word.size() && match; ++k) {
      char w = word[k];
      if (with_dash && w == '_') w = '-';
      // Only the line's character is lowered, so the words in the key list must be written in
      // lower case to match.
      match = lower(line[i + k]) == w;
    }
    if (!match) continue;
    // Both neighbours must be something other than a letter or digit: "key" is found in "my_key="
    // but not in "monkey".
    bool left_ok = i == 0 || !is_word_char(line[i - 1]);
    bool right_ok = i + word.size() == line.size() || !is_word_char(line[i + word.size()]);
    if (left_ok && right_ok) return true;
  }
  return false;
}

// Takes the text between the leading blanks and the first parenthesis. A line without a
// parenthesis, or with nothing before it, gives an empty name.
std::string_view function_of(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::size_t paren = line.find('(', i);
  if (paren == std::string_view::npos || paren == i) return {};
  return line.substr(i, paren - i);
}

bool names_secret_function(std::string_view function) {
  if (function.empty()) return false;
  // Items are compared as prefixes, so a class name in the list covers its member functions too.
  for (auto f : SAFE_LONGMESS_FUNCTION_REGEXP_ITEMS) {
    if (function.substr(0, f.size()) == f) return true;
  }
  return false;
}

// Replaces every string quoted with q (backslash escapes honoured) by the mask.
std::string mask_quoted(std::string_view line, char q) {
  static constexpr std::string_view kMask = "[MASKED-SECRET]";
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != q) {
      out += line[i];
      continue;
    }
    // A backslash skips the character after it. In pass='a\'b' the quote after the backslash is
    // passed over, the last one closes the string, and the result is pass='[MASKED-SECRET]'.
    std::size_t j = i + 1;
    while (j < line.size() && line[j] != q) j += (line[j] == '\\') ? 2 : 1;
    if (j >= line.size()) {  // unterminated: not a quoted string
      out.append(line.substr(i));
      break;
    }
    out += q;
    out += kMask;
    out += q;
    i = j;
  }
  return out;
}

bool must_mask(std::string_view line) {
  if (line.find_first_of("'\"") == std::string_view::npos) return false;
  for (auto w : SAFE_LONGMESS_KEY_REGEXP_ITEMS) {
    // The second spelling lets the item api_token also match a line that says api-token.
    if (names_key(line, w, false) || names_key(line, w, true)) return true;
  }
  return names_secret_function(function_of(line));
}

}  // namespace

// A prefix already present is not added again. An empty prefix would match each frame and leave
// traces with the message alone.
void mark_internal(std::string_view prefix) {
  auto& p = internal_prefixes();
  for (const auto& have : p) {
    if (have == prefix) return;
  }
  p.emplace_back(prefix);
}

std::string sanitize_longmess(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
    // Text that ends in a line feed leaves an empty remainder here; stopping keeps "a\n" from
    // growing a second line feed, while "a" still gains its one.
    if (last && line.empty()) break;
    if (must_mask(line)) {
      std::string masked = line.find('\'') != std::string_view::npos ? mask_quoted(line, '\'') : std::string(line);
      if (masked.find('"') != std::string::npos) masked = mask_quoted(masked, '"');
      out += masked;
    } else {
      out.append(line);
    }
    out += '\n';
    if (last) break;
    start = end + 1;
  }
  if (out.empty()) out = "\n";
  return out;
}

std::string safe_longmess_of(std::string_view message, void* const* frames, int count) {
  int saved_errno = errno;
  std::string out(message);
  try {
    std::vector<Frame> described;
    described.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) described.push_back(describe_frame(frames[i]));
    // Only the leading run of internal frames is dropped; an internal function further down the
    // stack stays in the trace.
    std::size_t first = 0;
    while (first < described.size() && is_internal(described[first].name)) ++first;
    for (std::size_t i = first; i < described.size(); ++i) {
      const Frame& f = described[i];
      out += "\n\t";
      out += f.name.empty() ? f.where : f.name;
      if (f.name == "main") break;
    }
  } catch (...) {
    // Without memory for the trace the message alone must do.
  }
  // Masking runs after the join, so the message's own lines are treated like the frames.
  std::string result = sanitize_longmess(out);
  errno = saved_errno;
  return result;
}

std::string safe_longmess(std::string_view message) {
  // backtrace stores the innermost calls first, so a stack deeper than 64 loses its outermost
  // frames.
  void* frames[64];
  int n = ::backtrace(frames, 64);
  // Frame 0 is this function.
  return safe_longmess_of(message, frames + 1, n > 1 ? n - 1 : 0);
}

namespace {

struct Handlers {
  bool enabled = false;
  int count = 0;
  Callback before_warn_or_die, before_die, after_die;
  std::terminate_handler previous = nullptr;
};

Handlers& handlers() {
  static auto* h = new Handlers;  // never destroyed: an error may end the process in teardown
  return *h;
}

constexpr std::string_view kDieContainer = "The system encountered an error and could not complete your request.";
constexpr std::string_view kWarnContainer = "The system raised a warning while it handled your request.";

// The environment variable counts by being present, whatever its value.
bool page_output_off() {
  return OUTPUT_FORMAT == "suppress" || OUTPUT_FORMAT == "disable" || std::getenv("QUORIX_PHPENGINE") != nullptr;
}

// Continues after partial writes and interrupted calls and gives up on other errors. It can change
// errno, which is why warn restores it.
void write_fd(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

void run_callback(const Callback& cb, const std::string& text) {
  if (!cb) return;
  try {
    cb(text);
  } catch (...) {
    // A failing callback must not hide the report itself.
  }
}

// The text reaches the page only as HTML with SHOW_TRACE on; the other forms carry the container
// notice alone.
void page_output(std::string_view level, std::string_view container, const std::string& text, bool fatal) {
  std::string out;
  if (OUTPUT_FORMAT == "html") {
    out = SHOW_TRACE ? _generate_html_error_message(level, container, text)
                     : "<div class=\"quorix-error\"><p class=\"quorix-error-notice\">" + std::string(container) +
                           "</p></div>\n";
  } else if (OUTPUT_FORMAT == "xml") {
    out = std::string(fatal ? "<error>\n" : "<warn>\n") + std::string(container) +
          (fatal ? "\n</error>\n" : "\n</warn>\n");
  } else {
    out = "\n" + std::string(container) + "\n\n";
  }
  // Through stdio, after what it holds: the page's header and what was printed so far come
  // first, and a fatal error's abort() would drop whatever stdio still buffered.
  std::fflush(stdout);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// The page being parsed names where the report comes from, when there is one.
std::string report_header(std::string_view what) {
  const std::string& page = Parser::Vars::file();
  return "[" + timestamp() + "] " + std::string(what) + " in " + (page.empty() ? std::string("unknown") : page) +
         " (pid " + std::to_string(::getpid()) + "): ";
}

// The report of a fatal error: callbacks, standard error, the page.
void spew_on_die(Handlers& h, const std::string& text) {
  run_callback(h.before_warn_or_die, text);
  run_callback(h.before_die, text);
  // Counted before the page block is built, because the block's id uses this number. Callbacks
  // that ran earlier still see the old count.
  ++h.count;
  write_fd(2, report_header("A fatal error ended the program") + text + "\n");
  if (!page_output_off()) page_output(ERROR_LEVEL, kDieContainer, text, true);
  run_callback(h.after_die, text);
}

[[noreturn]] void on_terminate() {
  Handlers& h = handlers();
  // Replaced first, so that a failure while reporting goes to the former handler instead of
  // entering this one again.
  std::set_terminate(h.previous ? h.previous : std::abort);
  std::string text;
  if (auto current = std::current_exception()) {
    try {
      // Rethrowing is how the stored exception's type is found out; the pointer is null when
      // terminate was called without an active exception.
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      text = safe_longmess(error_text(e));
    } catch (...) {
      text = safe_longmess("An error that is not an exception object ended the program.");
    }
  } else {
    text = safe_longmess("The program ended abnormally without an error.");
  }
  spew_on_die(h, text);
  std::abort();
}

}  // namespace

bool enable(Callback before_warn_or_die, Callback before_die, Callback after_die) {
  Handlers& h = handlers();
  h.before_warn_or_die = std::move(before_warn_or_die);
  h.before_die = std::move(before_die);
  h.after_die = std::move(after_die);
  // Installed on the first call only. A repeated call replaces the callbacks, but must not record
  // on_terminate as its own predecessor.
  if (!h.enabled) h.previous = std::set_terminate(on_terminate);
  h.enabled = true;
  return true;
}

std::string error_text(const std::exception& error) {
  // Casts sideways from std::exception to a sibling base, which works because both are
  // polymorphic.
  if (auto* r = dynamic_cast<const Reportable*>(&error)) return r->report_text();
  return error.what();
}

// Passes the caller's location on; the default argument would name this overload, and the quiet
// check could then drop the warning.
void warn(const std::exception& error, std::source_location where) { warn(error_text(error), where); }

void warn(std::string_view message, std::source_location where) {
  if (std::string_view(where.function_name()).find(QUIET_FUNCTION_TEXT) != std::string_view::npos) return;
  int saved_errno = errno;
  Handlers& h = handlers();
  // Before enable() the message goes out without stamp, trace or count, and gets a line feed only
  // if it lacks one.
  if (!h.enabled) {
    std::string line(message);
    if (line.empty() || line.back() != '\n') line += '\n';
    write_fd(2, line);
    errno = saved_errno;
    return;
  }
  ++h.count;
  std::string text = safe_longmess(message);
  bool ignorable = message.substr(0, IGNORABLE_WARNING.size()) == IGNORABLE_WARNING;
  write_fd(2, report_header("A warning was raised") + text + "\n");
  // An ignorable warning is still counted and written to standard error. Unlike in spew_on_die,
  // the callback is skipped along with the page block.
  if (!page_output_off() && (!ignorable || VERBOSE)) {
    run_callback(h.before_warn_or_die, text);
    page_output(WARN_LEVEL, kWarnContainer, text, false);
  }
  errno = saved_errno;
}

int error_count() { return handlers().count; }

// Only error_message is escaped; type and container_message are inserted as they are, so callers
// must pass text that is already valid HTML.
std::string _generate_html_error_message(std::string_view type, std::string_view container_message,
                                         std::string_view error_message) {
  std::string n = std::to_string(handlers().count);
  std::string t(type);
  return "<div class=\"quorix-error quorix-error-" + t + "\" id=\"quorix-error-" + n + "\">\n" +
         "<p class=\"quorix-error-notice\"><strong>" + t + ":</strong> " + std::string(container_message) +
         "</p>\n<details id=\"quorix-error-details-" + n + "\"><summary>Details</summary>\n<pre class=\"quorix-error-" +
         t + "\">" + Encoder::Tiny::safe_html_encode_str(error_message) + "</pre>\n</details>\n</div>\n";
}

std::string timestamp(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // The system's own offset is right across day, month and year boundaries.
  long offset = tm.tm_gmtoff / 60;
  // The sign is split off so that hours and minutes are both computed from a positive number: an
  // offset of -210 minutes gives '-', 3 and 30, printed as "-0330".
  char sign = offset < 0 ? '-' : '+';
  long a = offset < 0 ? -offset : offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d %c%02ld%02ld", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, a / 60, a % 60);
  return buf;
}

std::string timestamp() { return timestamp(std::time(nullptr)); }

}  // namespace Quorix::Carp
