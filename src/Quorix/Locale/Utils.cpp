/*
 * Finds a language's lexicon file by tag and theme, opens it as a read-only constant database and
 * binds it to a Lexicon in memory; it also builds such files from a map. init_package is the entry
 * for a language class: it takes the tag from the class name and calls init_lexicon, which picks
 * the path and hands it to get_readonly_tie. That function opens a CdbStore, checks it with one
 * lookup and passes ownership to the Lexicon, whose reads then go through the store. create_cdb
 * stands apart from this path and writes through a temporary file.
 */
#include "Quorix/Locale/Utils.hpp"

#include <cdb.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Quorix/Carp.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/FileHandle.hpp"
#include "Quorix/FileUtils/Open.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/FileUtils/Write.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/Locale/Utils/Paths.hpp"
#include "Quorix/QUDATA.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::Locale::Utils {
namespace {

using Maketext = CPAN::Locale::Maketext;

constexpr std::string_view NO_PATH_WARNING = "No lexicon file path was given; nothing was opened.";

// A constant database opened read-only; lookups read the mapped file.
class CdbStore final : public LexiconStore {
 public:
  // Only a regular file: a link is not followed, a FIFO or device not waited on.
  static std::unique_ptr<CdbStore> open(const std::string& path, int* err) {
    FileHandle fh;
    if (!FileUtils::Open::open_regular(fh, path, O_RDONLY)) {
      *err = errno;
      return nullptr;
    }
    const int fd = fh.release();
    // From here the store owns the descriptor, so the early return below closes it through the
    // destructor. inited_ is still false then, which keeps cdb_free away from a structure that
    // cdb_init did not set up.
    auto store = std::unique_ptr<CdbStore>(new CdbStore(fd));
    if (cdb_init(&store->cdb_, fd) != 0) {
      *err = errno ? errno : EPROTO;
      store->inited_ = false;
      return nullptr;
    }
    store->inited_ = true;
    return store;
  }
  ~CdbStore() override {
    // cdb_free releases the mapping but does not close the descriptor, so the destructor does
    // both, in this order.
    if (inited_) cdb_free(&cdb_);
    ::close(fd_);
  }
  // A failing lookup (a damaged file) answers -1 with errno set.
  int find(std::string_view key, std::string* value) const {
    // The library takes a 32-bit length. A longer key would be cut by the cast and could match a
    // different entry, so it counts as absent (0), not as an error (-1).
    if (key.size() > 0xFFFFFFFFu) return 0;
    int r = cdb_find(&cdb_, key.data(), static_cast<unsigned>(key.size()));
    if (r <= 0) return r;
    if (value) {
      // Length and position describe the entry that the cdb_find above stopped at, so no other
      // lookup may come between. The pointer leads into the library's view of the file; the bytes
      // are copied so that the value can outlive the store.
      const void* p = cdb_get(&cdb_, cdb_datalen(&cdb_), cdb_datapos(&cdb_));
      if (!p) return -1;
      value->assign(static_cast<const char*>(p), cdb_datalen(&cdb_));
    }
    return 1;
  }
  // Absent and unreadable entries look the same here: both 0 and -1 from find become nullopt.
  std::optional<std::string> fetch(std::string_view key) const override {
    std::string v;
    if (find(key, &v) > 0) return v;
    return std::nullopt;
  }
  bool exists(std::string_view key) const override { return find(key, nullptr) > 0; }

 private:
  explicit CdbStore(int fd) : fd_(fd) {}
  int fd_;
  // cdb_find keeps its position in the structure; lookups do not change the lexicon.
  mutable struct cdb cdb_ {};
  bool inited_ = false;
};

}  // namespace

// Returned by reference so that the building tool can set it. init_lexicon reads it to leave out
// the info line about a source that has no built file.
bool& i_am_the_compiler() {
  static bool flag = false;
  return flag;
}

// Dots and slashes are refused too, so a name such as "../de" cannot lead out of the directory it
// is joined to.
bool is_safe_name(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (char c : s)
    if (!Text::is_word(c)) return false;
  return true;
}

// Tag "de" gives "de.cdb"; with theme "dark" it gives "themes/dark/de.cdb". An unsafe theme gives
// nothing here, not the plain name; falling back is left to init_lexicon.
std::optional<std::string> lexicon_file_name(std::string_view tag, std::string_view theme) {
  if (!is_safe_name(tag)) return std::nullopt;
  if (theme.empty()) return std::string(tag) + ".cdb";
  if (!is_safe_name(theme)) return std::nullopt;
  return "themes/" + std::string(theme) + "/" + std::string(tag) + ".cdb";
}

std::optional<std::string> source_file_name(std::string_view tag) {
  if (!is_safe_name(tag)) return std::nullopt;
  return std::string(tag) + ".json";
}

namespace {
// A lexicon file is only ever a regular file at the path itself: a link, FIFO or directory
// there is passed over (a theme's then leaves the plain lexicon to be used).
bool is_regular_file(const std::string& path) {
  // lstat describes a link itself, not its target, so a link fails the S_ISREG test. A path that
  // cannot be examined counts as no file.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

std::optional<std::string> init_lexicon(std::string_view tag, Lexicon& lexicon, std::string* version,
                                        std::string* encoding) {
  const std::string root = Paths::get_locale_database_root();
  std::optional<std::string> path;
  const Value& theme = member(QUDATA(), "RS");
  if (truth(theme))
    if (auto name = lexicon_file_name(tag, text(theme)); name && is_regular_file(root + "/" + *name))
      path = root + "/" + *name;
  // Reached with no path when no theme is set, its name is refused, or it has no regular file for
  // this tag.
  if (!path)
    if (auto name = lexicon_file_name(tag); name && is_regular_file(root + "/" + *name)) path = root + "/" + *name;
  if (!path) {
    auto source = source_file_name(tag);
    if (source && Text::path_exists(Paths::get_locale_yaml_root() + "/" + *source) && !i_am_the_compiler())
      Debug::log_info("The lexicon of “" + std::string(tag) + "” has a source file but was not built.");
    return std::nullopt;
  }
  // The result is not looked at: a file that exists but cannot be bound has already been warned
  // about, and its path is still returned. A returned path therefore means "found", not "bound".
  get_readonly_tie(*path, lexicon);
  if (version)
    if (auto v = lexicon.get(VERSION_KEY))
      if (auto* s = std::get_if<std::string>(&*v)) *version = *s;
  // "0" counts as unset, like the empty text; any other encoding is kept.
  if (encoding && (encoding->empty() || *encoding == "0")) *encoding = std::string(DEFAULT_ENCODING);
  return path;
}

void init_package(std::string_view class_name) {
  auto* cls = Maketext::find_class(class_name);
  if (!cls) cls = &Maketext::define_class(class_name);
  // A recorded path marks the class as done, so later calls return here. While no file has been
  // found the path stays unset and the next call searches again.
  if (!cls->CDB_File_Path.empty() && cls->CDB_File_Path != "0") return;
  // For "Quorix::Locale::de" the last "::" is at 14, so the tag starts at 16: "de". A name without
  // "::" is the tag itself.
  std::size_t sep = class_name.rfind("::");
  std::string_view tag = sep == std::string_view::npos ? class_name : class_name.substr(sep + 2);
  if (!cls->Lexicon) cls->Lexicon = std::make_shared<Lexicon>();
  if (auto path = init_lexicon(tag, *cls->Lexicon, &cls->VERSION, cls->Encoding.get())) cls->CDB_File_Path = *path;
}

const LexiconStore* get_readonly_tie(const std::string& file, Lexicon& lexicon) {
  if (file.empty()) {
    Debug::log_warn(NO_PATH_WARNING);
    return nullptr;
  }
  KeepErrno keep;
  int err = 0;
  auto store = CdbStore::open(file, &err);
  if (!store && err == ENOENT) {
    Debug::log_warn("The lexicon file does not exist: " + file);
    return nullptr;
  }
  if (store) {
    // Cleared so that an old errno is not reported as the reason for a failed lookup; if the
    // lookup sets none, EPROTO stands in. A file without a version entry answers 0 and passes.
    errno = 0;
    // The health check: a damaged file fails this lookup.
    if (store->find(VERSION_KEY, nullptr) < 0) {
      err = errno ? errno : EPROTO;
      store.reset();
    }
  }
  if (!store) {
    Debug::log_warn("The lexicon file “" + file +
                    "” could not be used: " + FileUtils::Open::open_regular_error_text(err));
    return nullptr;
  }
  // Binding comes last, so a failure above leaves the lexicon as it was.
  lexicon.tie(std::move(store));
  return lexicon.tied();
}

bool create_cdb(const std::string& file, const std::map<std::string, std::string>& entries) {
  if (file.empty()) {
    Debug::log_warn(NO_PATH_WARNING);
    return false;
  }
  KeepErrno keep;
  // A temporary of our process id left behind by an earlier process is ours to replace.
  const std::string tmp = file + ".tmp." + std::to_string(::getpid());
  try {
    FileUtils::Write::overwrite(file, 0644,
                                [&](FileHandle& fh) {
                                  bool ok = true;
                                  struct cdb_make maker;
                                  if (cdb_make_start(&maker, fh.fileno()) != 0) ok = false;
                                  for (auto it = entries.begin(); ok && it != entries.end(); ++it) {
                                    // The limit of 2147483647 bytes keeps both casts to unsigned
                                    // exact. The first failure clears ok, which ends the loop and
                                    // skips the finish step.
                                    if (it->first.size() > 0x7FFFFFFF || it->second.size() > 0x7FFFFFFF ||
                                        cdb_make_add(&maker, it->first.data(), static_cast<unsigned>(it->first.size()),
                                                     it->second.data(), static_cast<unsigned>(it->second.size())) != 0)
                                      ok = false;
                                  }
                                  // Finishing writes the hash tables and the header that lookups
                                  // start from; without it the records could not be found.
                                  if (ok && cdb_make_finish(&maker) != 0) ok = false;
                                  if (!ok) {
                                    const std::string error = std::strerror(errno ? errno : EIO);
                                    // Throwing is how the callback tells overwrite to give up the
                                    // temporary file; the "error" field carries the system's text
                                    // to the handler below.
                                    throw Exception::IO("The system could not write the file “[_1]”: [_2]",
                                                        {tmp, error}, {{"path", tmp}, {"error", error}});
                                  }
                                },
                                {.tmp_path = tmp});
  } catch (const std::exception& e) {
    // The system's error text of the step that failed.
    const auto* failure = dynamic_cast<const Exception*>(&e);
    // An exception of another kind has no such field, so the warning then uses the text for EIO.
    const Value& error = failure ? failure->get("error") : Value();
    Debug::log_warn("The lexicon file “" + file + "” could not be built: " +
                    (error.is_string() ? error.get<std::string>() : std::string(std::strerror(EIO))));
    return false;
  }
  return true;
}

// The trace tells the developer which caller still tries to write one.
void get_writable_tie(std::string_view) {
  throw std::runtime_error(Carp::safe_longmess("Lexicon files are read-only."));
}

}  // namespace Quorix::Locale::Utils
