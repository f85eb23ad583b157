/*
 * Chooses, builds and caches the locale handles that turn phrases into text. A request for a
 * handle runs preinit once, picks tags from the caller, cookie, account data or server setting,
 * drops those not installed, and looks up the class and tag signature in the cache before making a
 * handle. Language classes are defined on demand by a loader that looks for their lexicon file.
 * The functions share one State object, whose depth counter notices a handle being asked for
 * during another's set-up. Detaching remembers a language's lexicon path so that attaching can
 * restore it.
 */
#include "Quorix/Locale.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Quorix/App.hpp"
#include "Quorix/Carp.hpp"
#include "Quorix/Config/HasQuUserFile.hpp"
#include "Quorix/Config/LoadQuUserFile/CurrentUser.hpp"
#include "Quorix/Cookies.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/FileHandle.hpp"
#include "Quorix/FileUtils/Open.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/LoadModule/Lazy.hpp"
#include "Quorix/Parser/Vars.hpp"
#include "Quorix/Locale/Utils.hpp"
#include "Quorix/Locale/Utils/Legacy.hpp"
#include "Quorix/Locale/Utils/Paths.hpp"
#include "Quorix/Locale/Utils/User.hpp"
#include "Quorix/QUCONF.hpp"
#include "Quorix/QUDATA.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::Locale {
namespace {

using Maketext = CPAN::Locale::Maketext;
using HandleBase = Maketext::Utils;
using LanguageClass = Maketext::LanguageClass;

constexpr std::string_view REENTRY_MESSAGE =
    "A locale handle was asked for while a locale handle was being set up (recursion).";

struct State {
  // class name -> signature -> handle
  CPAN::Locale::PhraseMap<CPAN::Locale::PhraseMap<HandlePtr>> cache;
  // Filled once by lh() and kept: a later change of cookie, account data or server setting does
  // not change the language of this handle.
  HandlePtr process_handle;
  // Above 0 only while _setup_for_real_get_handle is running; SetupDepth raises and lowers it.
  int in_real_get_handle = 0;
  CPAN::Locale::NameSet made_aliases;
  // Lexicon paths kept between detach and attach, per language class.
  std::map<std::string, std::string, std::less<>> saved_paths;
  // Unset means not read yet; an empty string means that reading gave nothing and need not be
  // repeated.
  std::optional<std::string> server_locale_file;
  // Unset until quorix_is_valid_locale first needs the list; an empty list is a finished answer
  // too.
  std::optional<std::vector<std::string>> available;
  bool preinit_done = false;
  // The account whose data file was read into QUDATA, and by which process: it is read once.
  std::string account_data_of;
  pid_t account_data_pid = 0;
  bool formatter_installed = false;
  std::map<std::string, std::string> grapheme;
};

State& state() {
  static State s;
  return s;
}

// The part after the last "::": "A::B::pt_br" gives "pt_br". A name without "::" is returned
// whole.
std::string class_tag(std::string_view class_name) {
  std::size_t sep = class_name.rfind("::");
  return std::string(sep == std::string_view::npos ? class_name : class_name.substr(sep + 2));
}

// stat follows links, so a link to a regular file counts as installed.
bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

using Quorix::Text::is_text_true;

// A language class below CLASS is defined when its lexicon file is installed; the default
// tags are aliases of the base language and always exist.
bool load_language_class(std::string_view name) {
  // The loader answers only for classes whose base is CLASS, and not for CLASS itself, which
  // base_class() defines.
  if (name == CLASS || HandleBase::get_base_class(name) != CLASS) return false;
  std::string tag = class_tag(name);
  if (is_default_tag(tag)) {
    make_alias(CLASS, {tag}, true);
    return true;
  }
  auto file = Locale::Utils::lexicon_file_name(tag);
  if (!file || !file_exists(Locale::Utils::Paths::get_locale_database_root() + "/" + *file)) return false;
  Maketext::define_class(name, {std::string(CLASS)});
  Locale::Utils::init_package(name);
  Maketext::clear_isa_scan();
  return true;
}

// get_handle is overloaded, so define_class is given this single function, which also returns the
// library's own pointer type. Requests made through the class thus reach the same cache.
CPAN::Locale::HandlePtr class_get_handle(std::string_view class_name, const std::vector<std::string>& tags) {
  return get_handle(class_name, tags);
}

// Runs its set-up on first use: it defines CLASS with a factory that makes Handle objects and adds
// load_language_class as a loader. get_handle and get_non_singleton_handle call it first, because
// language classes can be found only once that loader is in place.
LanguageClass& base_class() {
  static LanguageClass* cls = [] {
    LanguageClass& c = Maketext::define_class(
        CLASS, {std::string(HandleBase::CLASS)},
        [](LanguageClass& lc) { return CPAN::Locale::HandlePtr(std::make_shared<Handle>(lc)); }, &class_get_handle);
    if (!c.Lexicon) c.Lexicon = std::make_shared<Maketext::Lexicon>();
    Maketext::add_class_loader(&load_language_class);
    return &c;
  }();
  return *cls;
}

void install_phrase_formatter() {
  State& st = state();
  if (st.formatter_installed) return;
  st.formatter_installed = true;
  // The arguments of an exception are outside text (paths, peers' answers, what a user typed):
  // they are encoded for the handle's output context before they go into the phrase.
  Exception::set_phrase_formatter(
      [](const std::string& phrase, const std::vector<Value>& args, Exception::TextForm form) {
        // The handle is asked for when a text is formatted, not when the formatter is installed,
        // so the formatter itself holds no handle.
        HandlePtr h = lh();
        if (form == Exception::PLAIN) return h->maketext_plain_context(phrase, args);
        const std::vector<Value> safe = h->encode_args_for_context(args);
        return form == Exception::ENGLISH ? h->makethis_base(phrase, safe) : h->maketext(phrase, safe);
      });
}

void load_carp() {
  KeepErrno keep;
  LoadModule::load_code_module("Quorix::Carp");
}

// The recursion counter, lowered again when the set-up ends (also by an exception).
struct SetupDepth {
  SetupDepth() { ++state().in_real_get_handle; }
  ~SetupDepth() { --state().in_real_get_handle; }
  SetupDepth(const SetupDepth&) = delete;
  SetupDepth& operator=(const SetupDepth&) = delete;
};

// The order of tags counts: {"de", "fr"} and {"fr", "de"} give different signatures and so
// separate cached handles. An empty list gives NO_TAGS_SIGNATURE.
std::string signature_of(const std::vector<std::string>& tags) {
  std::string sig;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i) sig += SIGNATURE_SEPARATOR;
    sig += tags[i];
  }
  return is_text_true(sig) ? sig : std::string(NO_TAGS_SIGNATURE);
}

// Gives null when no handle could be made or when it is not a Handle. The exception formatter is
// installed only after a success, since it works through lh(), which needs a handle.
HandlePtr make_handle(std::string_view class_name, const std::vector<std::string>& tags) {
  CPAN::Locale::HandlePtr made = Maketext::get_handle(class_name, tags);
  auto h = std::dynamic_pointer_cast<Handle>(made);
  if (h) install_phrase_formatter();
  return h;
}

void ensure_preinit() {
  if (!state().preinit_done) preinit();
}

// Lists the lexicon files that were searched: the language class first, then the base class,
// leaving out a class without a file. The walk stops after a class with a default tag, because
// get_cdb_file_path already answers with the base file for it and the same file would follow
// again.
std::string missing_chain(HandleBase& h) {
  std::string chain;
  // The cast holds because this runs from log_phantom_key, which Handle::init installs on Handle
  // objects.
  auto& self = static_cast<Handle&>(h);
  const std::string base = h.get_base_class();
  for (const std::string& cls : {h.get_language_class(), base}) {
    std::string path = cls == base ? self.get_cdb_file_path(true) : self.get_cdb_file_path(false);
    if (path.empty()) continue;
    chain += " -> " + cls + " (" + path + ")";
    if (cls != base && is_default_tag(class_tag(cls))) break;
  }
  return chain;
}

void log_phantom_key(HandleBase& h, std::string_view key, std::span<const Value>) {
  std::string line;
  if (const std::string& file = Parser::Vars::file(); !file.empty()) line = "[" + file + "] ";
  line += "Missing phrase for locale “" + h.get_language_tag() + "”: “" + std::string(key) +
          "”, searched:" + missing_chain(h);
  Debug::log_info(line);
}

}  // namespace

// ---- Tables -----------------------------------------------------------------------------------

const std::map<std::string, int, std::less<>>& known_locales_character_orientation() {
  // The table has a second use: _map_any_old_style_to_new_style takes its keys as the tags that
  // need no mapping. A tag added here is therefore no longer a reason to map a list. Lookups are
  // exact, so case and underscores matter.
  static const std::map<std::string, int, std::less<>> table = [] {
    std::map<std::string, int, std::less<>> t;
    for (auto tag : {"ar", "he"}) t.emplace(tag, RTL);
    for (auto tag : {"bg",
                     "bn",
                     "cs",
                     "da",
                     "de",
                     "el",
                     "en",
                     "en_GB",
                     "en_US",
                     "es",
                     "es_419",
                     "es_es",
                     "fi",
                     "fil",
                     "fr",
                     "hi",
                     "hu",
                     "i_qu_qa",
                     "i_quorix_pseudo",
                     "id",
                     "it",
                     "ja",
                     "ko",
                     "ms",
                     "nb",
                     "nl",
                     "no",
                     "pl",
                     "pt",
                     "pt_br",
                     "ro",
                     "ru",
                     "sl",
                     "sv",
                     "th",
                     "tr",
                     "uk",
                     "vi",
                     "zh",
                     "zh_cn",
                     "zh_tw"})
      t.emplace(tag, LTR);
    return t;
  }();
  return table;
}

// While unset, Handle::init goes by Carp::OUTPUT_FORMAT. The value is read when a handle is
// initialised, so a later change does not reach handles that exist already.
std::optional<std::string>& Context::DEFAULT_OUTPUT_CONTEXT() {
  static std::optional<std::string> context;
  return context;
}

int IN_REAL_GET_HANDLE() { return state().in_real_get_handle; }

bool is_default_tag(std::string_view tag) noexcept {
  for (auto t : DEFAULT_TAGS)
    if (tag == t) return true;
  return false;
}

// ---- Set-up -----------------------------------------------------------------------------------

int preinit() {
  State& st = state();
  // Marked before the work starts, so that a handle asked for by one of the steps below does not
  // begin preinit again.
  st.preinit_done = true;
  if (LoadModule::module_is_loaded("Quorix") && !truth(member(QUDATA(), "LOCALE"))) {
    LoadModule::load_code_module("Quorix::Locale::Utils::User");
    Locale::Utils::User::init_qudata_keys();
  }
  // The jar is filled here because _setup_for_real_get_handle looks for "session_locale" in it. A
  // jar that already has entries is kept.
  if (const char* cookie = std::getenv("HTTP_COOKIE"); cookie && is_text_true(cookie)) {
    LoadModule::lazy_load_module("Quorix::Cookies");
    Value& jar = Cookies::cookies();
    if (!jar.is_object() || jar.empty()) jar = Cookies::get_cookie_hashref();
  }
  st.grapheme = HandleBase::get_grapheme_helper_hashref();
  return 1;
}

// Empty until preinit has run.
const std::map<std::string, std::string>& Grapheme() { return state().grapheme; }

// One unknown tag sends the whole list through the mapping: {"de", "german"} is passed on
// complete, while {"de", "fr"} comes back unchanged and the mapping module is not loaded.
std::vector<std::string> _map_any_old_style_to_new_style(const std::vector<std::string>& tags) {
  const auto& known = known_locales_character_orientation();
  for (const auto& t : tags) {
    if (known.count(t) || t.starts_with(PRIVATE_TAG_PREFIX)) continue;
    LoadModule::load_code_module("Quorix::Locale::Utils::Legacy");
    return Locale::Utils::Legacy::map_any_old_style_to_new_style(tags);
  }
  return tags;
}

void make_alias(std::string_view class_name, const std::vector<std::string>& names, bool base) {
  HandleBase::make_alias(class_name, names, base);
}

// Makes the alias of BASE_TAG and of each default tag in the list, and remembers them so that
// later calls skip them. Other tags are ignored here; load_language_class deals with them.
int _make_alias_if_needed(const std::vector<std::string>& tags) {
  State& st = state();
  auto one = [&](std::string_view tag) {
    if (!is_default_tag(tag) || st.made_aliases.count(tag)) return;
    make_alias(CLASS, {std::string(tag)}, true);
    st.made_aliases.emplace(tag);
  };
  one(BASE_TAG);
  for (const auto& t : tags) one(t);
  return 0;
}

// Returns the chosen tags before any check that they are installed. The list may be empty, and
// _resolve_tags then puts BASE_TAG in it.
std::vector<std::string> _setup_for_real_get_handle(std::string_view, const std::vector<std::string>& wanted) {
  State& st = state();
  // The outermost call sees 0 and goes on. A request made during its set-up sees 1 and is logged
  // but still served; one nested inside that sees 2 and throws, which ends the recursion.
  if (st.in_real_get_handle != 0) {
    load_carp();
    if (st.in_real_get_handle > 1) throw std::runtime_error(Carp::safe_longmess(REENTRY_MESSAGE));
    Debug::log_warn(REENTRY_MESSAGE);
    // Exception texts would come straight back here: let them stay in English from now on.
    if (Exception::IN_EXCEPTION_CREATION) Exception::LOCALIZE_STRINGS = false;
  }
  // Raised only after the check above, which must see the depth of the calls around this one.
  SetupDepth depth;

  // The administration interface serves resellers too: their own account data names their locale.
  const char* remote_user = std::getenv("REMOTE_USER");
  if (remote_user) {
    const std::string& app = App::appname();
    bool admin = false;
    for (auto name : ACCOUNT_DATA_APPS)
      if (app == name) admin = true;
    // Both the process and the name must match: a forked child, or another REMOTE_USER in the same
    // process, reads the file again.
    const bool read_already = st.account_data_pid == ::getpid() && st.account_data_of == remote_user;
    if (admin && remote_user != SUPERUSER && !read_already &&
        Config::HasQuUserFile::has_readable_quuser_file(remote_user)) {
      Value data = Config::LoadQuUserFile::CurrentUser::load(remote_user);
      // Recorded even when the data turns out empty, so such an account is not read again for each
      // handle. QUDATA then keeps what it had.
      st.account_data_of = remote_user;
      st.account_data_pid = ::getpid();
      if (data.is_object() && !data.empty()) QUDATA() = std::move(data);
    }
  }

  std::vector<std::string> tags;
  const Value& data = QUDATA();
  // The first source with a value wins: the caller's tags, the session cookie, LOCALE, LANG, then
  // the server's setting. With LOCALE "fr" and LANG "german" the result is {"fr"}. LOCALE and the
  // server's value are taken as they stand; the other three go through the old-style mapping.
  if (!wanted.empty()) {
    tags = _map_any_old_style_to_new_style(wanted);
  } else if (const Value& cookie = member(Cookies::cookies(), "session_locale"); truth(cookie)) {
    tags = _map_any_old_style_to_new_style({text(cookie)});
  } else if (const Value& locale = member(data, "LOCALE"); truth(locale)) {
    tags = {text(locale)};
  } else if (const Value& lang = member(data, "LANG"); truth(lang)) {
    tags = _map_any_old_style_to_new_style({text(lang)});
  } else if (auto server = get_server_locale(); server && truth(Value(*server))) {
    tags = {*server};
  }

  LanguageClass& base = base_class();
  // An empty path means that the base lexicon was not opened yet or was detached. When opening
  // gives no path it stays empty, and the next request tries again.
  if (!is_text_true(base.CDB_File_Path)) {
    if (auto path = Locale::Utils::init_lexicon(BASE_TAG, *base.Lexicon, &base.VERSION, base.Encoding.get()))
      base.CDB_File_Path = *path;
  }
  // US_TAG stands in only for making the alias; an empty choice is still returned empty.
  _make_alias_if_needed(tags.empty() ? std::vector<std::string>{std::string(US_TAG)} : tags);
  return tags;
}

// Drops tags that are not installed and turns every default tag into BASE_TAG, so requests under
// different default tags share one signature and one cached handle. The result is never empty.
std::vector<std::string> _resolve_tags(std::string_view, const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const auto& t : tags) {
    if (!quorix_is_valid_locale(t)) continue;
    out.push_back(is_default_tag(t) ? std::string(BASE_TAG) : t);
  }
  if (out.empty()) out.emplace_back(BASE_TAG);
  return out;
}

HandlePtr get_handle(std::string_view class_name, const std::vector<std::string>& wanted) {
  base_class();
  ensure_preinit();
  // The set-up runs before the cache is asked, because the signature depends on the tags it picks.
  // A request answered from the cache therefore passes the recursion check too.
  std::vector<std::string> tags = _resolve_tags(class_name, _setup_for_real_get_handle(class_name, wanted));
  const std::string sig = signature_of(tags);
  State& st = state();
  if (auto by_class = st.cache.find(class_name); by_class != st.cache.end())
    if (auto it = by_class->second.find(sig); it != by_class->second.end() && it->second) {
      ++it->second->_singleton_reused;
      return it->second;
    }
  HandlePtr h = make_handle(class_name, tags);
  // A failure is not stored, so the next request tries to make the handle again.
  if (h) st.cache[std::string(class_name)].insert_or_assign(sig, h);
  return h;
}

HandlePtr get_handle(const std::vector<std::string>& tags) { return get_handle(CLASS, tags); }

// Takes the same steps as get_handle but neither reads nor fills the cache, so a caller can change
// the output context of its handle without touching anyone else's. The lexicon belongs to the
// language class and is still shared.
HandlePtr get_non_singleton_handle(std::string_view class_name, const std::vector<std::string>& wanted) {
  base_class();
  ensure_preinit();
  return make_handle(class_name, _resolve_tags(class_name, _setup_for_real_get_handle(class_name, wanted)));
}

HandlePtr get_non_singleton_handle(const std::vector<std::string>& tags) {
  return get_non_singleton_handle(CLASS, tags);
}

HandlePtr lh() {
  State& st = state();
  if (!st.process_handle) {
    // With no wanted tags the language comes from the cookie, the account data or the server. The
    // handle is also the one in the cache, so get_handle can return the same object.
    st.process_handle = get_handle(CLASS, {});
    if (!st.process_handle) throw std::runtime_error("No locale handle could be made.");
  }
  return st.process_handle;
}

int _reset_singleton_stash() {
  State& st = state();
  // Each handle is detached while the cache still holds it, since detaching works through the
  // handle to the lexicon of its class.
  for (auto& [cls, by_sig] : st.cache)
    for (auto& [sig, h] : by_sig)
      if (h) h->quorix_detach_lexicon();
  st.cache.clear();
  // Makes the next validity check list the language directory again, so languages installed since
  // then are found.
  st.available.reset();
  return 1;
}

// ---- Valid tags -------------------------------------------------------------------------------

bool quorix_is_valid_locale(std::string_view tag) {
  if (is_default_tag(tag)) return true;
  State& st = state();
  if (!st.available) {
    // Set before the directory is read: when it is missing or cannot be listed, the list stays
    // empty and is not tried again until _reset_singleton_stash. Only the default tags are valid
    // then.
    st.available.emplace();
    // The languages list_available_locales gives for the base class, read once per process.
    const std::string dir = Locale::Utils::Paths::get_locale_database_root();
    struct stat sb;
    try {
      if (::stat(dir.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode))
        *st.available = HandleBase::list_language_files(dir, ".cdb");
    } catch (const std::exception& e) {
      Debug::log_warn("The installed languages could not be listed: " + Exception::get_string_no_id(e));
    }
  }
  for (const auto& t : *st.available)
    if (t == tag) return true;
  return false;
}

// ---- Server locale ----------------------------------------------------------------------------

std::optional<std::string> _slurp_small_file_if_exists_no_exception(const std::string& path) {
  KeepErrno keep;
  // Only a regular file is read: a FIFO put at the path would hold up every request, and a
  // link would show another file's bytes.
  FileHandle fh;
  if (!FileUtils::Open::open_regular(fh, path, O_RDONLY)) {
    // A missing file is an ordinary case and gives nothing without a warning.
    if (errno != ENOENT)
      Debug::log_warn("The file “" + path +
                      "” could not be opened: " + FileUtils::Open::open_regular_error_text(errno));
    return std::nullopt;
  }
  // There is a single read, so a longer file is cut at SERVER_LOCALE_MAX_READ bytes.
  std::string buf(SERVER_LOCALE_MAX_READ, '\0');
  ssize_t n = ::read(fh.fileno(), buf.data(), buf.size());
  if (n < 0) {
    Debug::log_warn("The file “" + path + "” could not be read: " + std::strerror(errno));
    // Counts as an empty file from here on; a negative n would become a huge size in the resize
    // below.
    n = 0;
  } else if (n == 0) {
    Debug::log_warn("The file “" + path + "” is empty.");
  }
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

std::optional<std::string> get_server_locale() {
  // When the variable is set, it alone decides. A value with a visible character is returned
  // unchanged, surrounding blanks included; an empty or blank one means no server locale, and
  // neither the configuration nor the file is asked.
  if (const char* env = std::getenv("QUORIX_SERVER_LOCALE")) {
    std::string_view v(env);
    for (char c : v)
      if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) return std::string(v);
    return std::nullopt;
  }
  const Value& conf = QUCONF();
  // A "server_locale" key ends the search even when its value is empty, so the file is not read
  // then.
  if (conf.is_object() && !conf.empty() && conf.contains("server_locale")) return text(conf["server_locale"]);
  State& st = state();
  if (!st.server_locale_file)
    st.server_locale_file = _slurp_small_file_if_exists_no_exception(std::string(SERVER_LOCALE_FILE)).value_or("");
  return *st.server_locale_file;
}

// Forgets only the text of the file; handles already made keep their language.
void _clear_cache() { state().server_locale_file.reset(); }

// ---- The handle -------------------------------------------------------------------------------

void Handle::init() {
  HandleBase::init();
  // A default context, when set, decides alone and Carp's format is not looked at. With neither a
  // default nor an "xml" or "html" format, the context stays as the base class left it.
  if (const auto& ctx = Context::DEFAULT_OUTPUT_CONTEXT()) {
    if (*ctx == "html") set_context_html();
    else if (*ctx == "ansi") set_context_ansi();
    else if (*ctx == "plain") set_context_plain();
    else throw std::runtime_error("The locale handle cannot be set to the output context “" + *ctx + "”.");
  } else if (Carp::OUTPUT_FORMAT == "xml") {
    // Error reports go out as XML: phrases must not carry HTML mark-up.
    set_context_plain();
  } else if (Carp::OUTPUT_FORMAT == "html") {
    set_context_html();
  }
  use_external_lex_cache = true;
  // Decided once for each handle: changing LOCALE_LOG_MISSING later has no effect on this one.
  if (truth(member(QUDATA(), "LOCALE_LOG_MISSING"))) _log_phantom_key = &log_phantom_key;

  // The custom file can add names to the default ones but cannot remove any.
  std::vector<std::string> allowed(DEFAULT_WHITELIST.begin(), DEFAULT_WHITELIST.end());
  {
    KeepErrno keep;
    // Not through a file stream: that would set up the C++ stream locale, which nothing else on
    // the endpoint's quick answers needs. A missing or unreadable file adds nothing, and so does
    // anything but a regular file (a link is not followed, a FIFO not waited on).
    std::string text;
    FileHandle fh;
    if (FileUtils::Open::open_regular(fh, Locale::Utils::Paths::get_custom_whitelist_path(), O_RDONLY)) {
      char buf[4096];
      for (ssize_t n; (n = ::read(fh.fileno(), buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          // A read that fails half way discards the earlier part too, so a name cut in two cannot
          // enter the list.
          text.clear();
          break;
        }
        text.append(buf, static_cast<std::size_t>(n));
      }
    }
    // One name per line, with empty lines skipped: "a\r\n\nb" gives "a" and "b". The last line
    // needs no newline; at then ends one past the size, which stops the loop.
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) allowed.push_back(line);
    }
  }
  whitelist(allowed);
}

// The first element is the phrase and the rest are its arguments: {"Hello [_1]", "x"} becomes
// maketext("Hello [_1]", {"x"}). An empty list is treated as an empty phrase.
std::string Handle::makevar(const std::vector<Value>& phrase_and_args) {
  if (phrase_and_args.empty()) return maketext("");
  std::vector<Value> args(phrase_and_args.begin() + 1, phrase_and_args.end());
  return maketext(::Quorix::text(phrase_and_args[0]), args);
}

std::string Handle::get_language_tag_character_orientation(std::string_view tag) {
  // The given tag comes first, then a non-empty fallback_locale, then the handle's own tag. When
  // the table has no entry, the base class gets the original argument, not the tag chosen here.
  std::string t = !tag.empty()                                   ? std::string(tag)
                  : fallback_locale && !fallback_locale->empty() ? *fallback_locale
                                                                 : get_language_tag();
  const auto& table = known_locales_character_orientation();
  if (auto it = table.find(t); it != table.end()) return std::string(it->second == RTL ? RTL_NAME : LTR_NAME);
  return HandleBase::get_language_tag_character_orientation(tag);
}

std::optional<std::string> Handle::language_directory() const {
  return Locale::Utils::Paths::get_locale_database_root();
}

bool Handle::tag_is_default_locale(std::optional<std::string_view> tag) const {
  return is_default_tag(tag ? std::string(*tag) : get_language_tag());
}

// With core the base class is asked, otherwise the handle's language class. A class with a default
// tag answers with the base lexicon's file, and a class that is not defined gives an empty path.
std::string Handle::get_cdb_file_path(bool core) const {
  const std::string name = core ? get_base_class() : get_language_class();
  if (is_default_tag(class_tag(name)) && name != CLASS) return base_class().CDB_File_Path;
  LanguageClass* cls = Maketext::find_class(name);
  return cls ? cls->CDB_File_Path : std::string();
}

void Handle::quorix_detach_lexicon() {
  const std::string tag = get_language_tag();
  LanguageClass& base = base_class();
  // The empty path makes _setup_for_real_get_handle open the base lexicon again at the next
  // request.
  base.CDB_File_Path.clear();
  LanguageClass* lang = Maketext::find_class(get_language_class());
  if (lang && !is_default_tag(tag)) {
    // Detached already, the class holds no path: the one saved then is still the language's.
    if (!lang->CDB_File_Path.empty()) state().saved_paths.insert_or_assign(lang->name, lang->CDB_File_Path);
    lang->CDB_File_Path.clear();
  }
  // The lexicon belongs to the class, so this affects every handle of the language, not only this
  // one.
  if (lang && lang->Lexicon) lang->Lexicon->untie();
  if (base.Lexicon) base.Lexicon->untie();
}

const Maketext::LexiconStore* Handle::quorix_attach_lexicon() {
  const std::string tag = get_language_tag();
  LanguageClass& base = base_class();
  if (!base.Lexicon) base.Lexicon = std::make_shared<Maketext::Lexicon>();
  // The base lexicon is opened first because default tags, and languages without a saved path,
  // take their file from it below.
  base.CDB_File_Path =
      Locale::Utils::init_lexicon(BASE_TAG, *base.Lexicon, &base.VERSION, base.Encoding.get()).value_or("");
  _make_alias_if_needed({tag});
  LanguageClass* lang = Maketext::find_class(get_language_class());
  if (!lang) return nullptr;
  if (lang != &base) {
    // A language gets back the file it had before detaching; one that was never detached
    // takes the base lexicon's file.
    auto& saved = state().saved_paths;
    auto it = saved.find(lang->name);
    lang->CDB_File_Path = it != saved.end() ? it->second : base.CDB_File_Path;
  }
  const std::string path = get_cdb_file_path(false);
  if (path.empty()) return nullptr;
  if (!lang->Lexicon) lang->Lexicon = std::make_shared<Maketext::Lexicon>();
  return Locale::Utils::get_readonly_tie(path, *lang->Lexicon);
}

const Maketext::LexiconStore* Handle::quorix_reinit_lexicon() {
  // Detaching comes first because it saves the language's path, which attaching then looks up.
  quorix_detach_lexicon();
  // Phrases compiled from the old files would hide the new texts.
  _external_lex_cache.phrases.clear();
  return quorix_attach_lexicon();
}

}  // namespace Quorix::Locale
