#include "Quorix/PublicSuffix.hpp"

#include <libpsl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/PrivCall/Serializer.hpp"
#include "Quorix/Sprintf.hpp"
#include "Quorix/UTF8/Strict.hpp"
#include "Quorix/CachedCommand/Utils.hpp"
#include "Quorix/FileUtils/Write.hpp"
#include "Quorix/LoadFile.hpp"

namespace Quorix {

namespace {

constexpr const char* ICANN = "icann";
constexpr const char* PRIVATE = "private";
constexpr const char* BEGIN_PRIVATE = "===BEGIN PRIVATE DOMAINS===";
constexpr const char* END_PRIVATE = "===END PRIVATE DOMAINS===";
constexpr const char* DAFSA = "dafsa";
constexpr const char* DAFSA_MAGIC = ".DAFSA@PSL_";

struct FileKey {
  long long size = 0;
  long long mtime = 0;  // nanoseconds since the epoch
};

long long mtime_ns(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The path the list was loaded from, once it has been.
std::string& loaded_component_path() {
  static std::string path;
  return path;
}

std::string find_component_path() {
  for (const auto& dir : PublicSuffix::COMPONENT_SEARCH_PATH()) {
    std::string path = dir + "/" + PublicSuffix::COMPONENT_RELATIVE_PATH;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size != 0) return path;
  }
  return {};
}

FileKey component_key() {
  std::string path = loaded_component_path();
  if (path.empty()) path = find_component_path();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || st.st_size == 0)
    throw std::runtime_error("The public suffix list was not found on the search path.");
  return {static_cast<long long>(st.st_size), mtime_ns(st)};
}

// The rules of the list, by section: the first word of every line that is not a comment.
Value parse_list(const std::string& path) {
  std::string text;
  try {
    text = LoadFile::loadfile(path);
  } catch (const std::exception&) {
    return nullptr;
  }
  std::istringstream in(text);
  Value data = {{ICANN, Value::array()}, {PRIVATE, Value::array()}};
  bool in_private = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("//", 0) == 0) {
      if (line.find(BEGIN_PRIVATE) != std::string::npos) in_private = true;
      if (line.find(END_PRIVATE) != std::string::npos) in_private = false;
      continue;
    }
    std::size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos) continue;
    std::size_t e = line.find_first_of(" \t\r", b);
    data[in_private ? PRIVATE : ICANN].push_back(line.substr(b, e == std::string::npos ? e : e - b));
  }
  if (data[ICANN].empty() && data[PRIVATE].empty()) return nullptr;
  return data;
}

std::string base64_encode(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64_decode(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t pad = text[text.size() - 1] == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// Debian ships the list also compiled (the DAFSA form libpsl loads in well under a
// millisecond, where parsing the text takes some 15 ms). It is used when it is at least as new
// as the list; a list changed by hand is parsed instead.
std::optional<std::string> compiled_list(const std::string& list_path) {
  if (list_path.size() < 4 || list_path.compare(list_path.size() - 4, 4, ".dat") != 0) return std::nullopt;
  std::string path = list_path.substr(0, list_path.size() - 4) + ".dafsa";
  struct stat list {
  }, compiled{};
  if (::stat(list_path.c_str(), &list) != 0 || ::stat(path.c_str(), &compiled) != 0 ||
      mtime_ns(compiled) < mtime_ns(list) || compiled.st_size < 16 || compiled.st_size > (16 << 20))
    return std::nullopt;
  std::string bytes;
  try {
    bytes = LoadFile::loadfile(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (bytes.compare(0, std::strlen(DAFSA_MAGIC), DAFSA_MAGIC) != 0) return std::nullopt;
  return bytes;
}

// The database from the component: {"dafsa": <the compiled list, base64>} or the rules.
Value build_database(const std::string& list_path) {
  if (auto compiled = compiled_list(list_path)) return Value{{DAFSA, base64_encode(*compiled)}};
  return parse_list(list_path);
}

bool valid_entries(const Value& data) {
  if (!data.is_object()) return false;
  if (data.contains(DAFSA)) return data[DAFSA].is_string() && !data[DAFSA].empty();
  for (const char* section : {ICANN, PRIVATE}) {
    const Value& rules = member(data, section);
    if (!rules.is_array()) return false;
    for (const auto& r : rules)
      if (!r.is_string()) return false;
  }
  return !data[ICANN].empty() || !data[PRIVATE].empty();
}

// Reads the cache; null when there is no usable one.
Value read_cache() {
  const std::string file = PublicSuffix::cache_file();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return nullptr;
  FileKey component = component_key();
  if (component.size == 0 || component.mtime == 0 || component.mtime > mtime_ns(st)) return nullptr;
  // A damaged file (another process may be replacing it) is simply no cache.
  Value cache = PrivCall::Serializer::FailOK::LoadFile(file);
  if (!cache.is_object()) return nullptr;
  const Value& version = member(cache, "VERSION");
  const Value& size = member(cache, "size");
  // Both compare as numbers: a version written as the text "1.0" is this version.
  if (!truth(version) || !truth(size)) return nullptr;
  if (Sprintf::to_number(version) != PublicSuffix::VERSION) return nullptr;
  if (Sprintf::to_number(size) != static_cast<double>(component.size)) return nullptr;
  const Value& data = member(cache, "data");
  if (!valid_entries(data)) return nullptr;
  return data;
}

void write_cache(const Value& data) {
  FileKey component = component_key();
  Value cache = {{"VERSION", PublicSuffix::VERSION}, {"size", component.size}, {"data", data}};
  FileUtils::Write::overwrite(PublicSuffix::cache_file(), PrivCall::Serializer::Dump(cache), 0640);
}

// A host name as libpsl wants it: lower case, one trailing dot dropped; empty when it has an
// empty label or is not UTF-8.
std::string normalise(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.front() == '.' || host.find("..") != std::string_view::npos) return {};
  std::string name(host);
  if (name.find('\0') != std::string::npos || !UTF8::Strict::is_valid(name)) return {};
  char* lower = nullptr;
  if (psl_str_to_utf8lower(name.c_str(), "utf-8", nullptr, &lower) != PSL_SUCCESS || !lower) return {};
  name = lower;
  psl_free_string(lower);
  return name;
}

}  // namespace

const std::vector<std::string>& PublicSuffix::COMPONENT_SEARCH_PATH() {
  static const std::vector<std::string> dirs{"/usr/share", "/usr/local/share"};
  return dirs;
}

const std::set<std::string, std::less<>>& PublicSuffix::IS_SIMPLE_TLD() {
  static const std::set<std::string, std::less<>> names{"com",   "net",  "org",          "info",
                                                        "cloud", "arpa", "in-addr.arpa", "ip6.arpa"};
  return names;
}

PublicSuffix& PublicSuffix::get_io_socket_ssl_publicsuffix_handle() {
  static PublicSuffix handle;
  return handle;
}

PublicSuffix::~PublicSuffix() {
  if (ctx_) psl_free(ctx_);
}

std::string PublicSuffix::cache_file() {
  return CachedCommand::Utils::get_datastore_filename("Quorix::PublicSuffix", DATASTORE_NAME);
}

void PublicSuffix::clear_cache() {
  const std::string file = cache_file();
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    Debug::log_warn("The public suffix cache “" + file + "” could not be removed: " + std::strerror(errno));
}

void PublicSuffix::set_entries(const Value& data) {
  // libpsl reads either form from a stream: the compiled list, or the rules in the list's own
  // syntax, where the section markers keep the ICANN and private rules apart.
  std::string list;
  if (data.contains(DAFSA)) {
    auto bytes = base64_decode(data[DAFSA].get<std::string>());
    if (!bytes || bytes->compare(0, std::strlen(DAFSA_MAGIC), DAFSA_MAGIC) != 0)
      throw std::runtime_error("The compiled public suffix list is damaged.");
    list = std::move(*bytes);
  } else {
    list.reserve(256 * 1024);
    list += "// ===BEGIN ICANN DOMAINS===\n";
    for (const auto& r : data[ICANN]) list.append(r.get_ref<const std::string&>()).push_back('\n');
    list += "// ===END ICANN DOMAINS===\n// ===BEGIN PRIVATE DOMAINS===\n";
    for (const auto& r : data[PRIVATE]) list.append(r.get_ref<const std::string&>()).push_back('\n');
    list += "// ===END PRIVATE DOMAINS===\n";
  }
  FILE* fp = ::fmemopen(list.data(), list.size(), "r");
  if (!fp) throw std::runtime_error(std::string("The public suffix list could not be read: ") + std::strerror(errno));
  psl_ctx_t* ctx = psl_load_fp(fp);
  std::fclose(fp);
  if (!ctx) throw std::runtime_error("The public suffix database could not be built from the list.");
  ctx_ = ctx;
}

void PublicSuffix::load() {
  if (ctx_) return;
  // The cache is an optimisation: whatever goes wrong with it, the list itself still serves.
  try {
    Value cached = read_cache();
    if (!cached.is_null()) set_entries(cached);
  } catch (const std::exception& e) {
    Debug::log_warn("The public suffix cache could not be read: " + Exception::get_string(e));
  }
  if (ctx_) return;
  std::string path = find_component_path();
  if (path.empty()) {
    // Without the list file the copy built into libpsl serves. It cannot be cached: the
    // cache's key is the file's size and age.
    const psl_ctx_t* builtin = psl_builtin();
    if (!builtin) throw std::runtime_error("The public suffix database could not be built from its list.");
    try {
      (void)component_key();  // names the missing file
    } catch (const std::exception& e) {
      Debug::log_warn("The public suffix cache could not be written: " + Exception::get_string(e));
    }
    ctx_ = const_cast<psl_ctx_t*>(builtin);  // psl_free leaves the built-in database alone
    return;
  }
  Value data = build_database(path);
  if (data.is_null()) throw std::runtime_error("The public suffix database could not be built from its list.");
  loaded_component_path() = path;
  try {
    write_cache(data);
  } catch (const std::exception& e) {
    Debug::log_warn("The public suffix cache could not be written: " + Exception::get_string(e));
  }
  set_entries(data);
}

std::optional<PublicSuffix::Split> PublicSuffix::public_suffix(std::string_view host) {
  load();
  std::string name = normalise(host);
  if (name.empty()) return std::nullopt;
  const char* suffix = psl_unregistrable_domain(ctx_, name.c_str());
  if (!suffix) return std::nullopt;
  std::size_t at = static_cast<std::size_t>(suffix - name.c_str());
  Split split;
  split.suffix = name.substr(at);
  if (at > 0) split.rest = name.substr(0, at - 1);
  return split;
}

bool PublicSuffix::is_public_suffix(std::string_view name, bool star_rule) {
  load();
  std::string n = normalise(name);
  if (n.empty()) return false;
  int type = PSL_TYPE_ANY | (star_rule ? 0 : PSL_TYPE_NO_STAR_RULE);
  return psl_is_public_suffix2(ctx_, n.c_str(), type) != 0;
}

int PublicSuffix::domain_isa_tld(std::string_view domain) {
  if (domain.find('.') == std::string_view::npos) return 1;
  if (IS_SIMPLE_TLD().count(domain)) return 1;
  auto split = get_io_socket_ssl_publicsuffix_handle().public_suffix(domain);
  return split && split->suffix == domain ? 1 : 0;
}

}  // namespace Quorix

namespace Mozilla::PublicSuffix {
std::optional<Quorix::PublicSuffix::Split> public_suffix(std::string_view host) {
  return Quorix::PublicSuffix::get_io_socket_ssl_publicsuffix_handle().public_suffix(host);
}
}  // namespace Mozilla::PublicSuffix
