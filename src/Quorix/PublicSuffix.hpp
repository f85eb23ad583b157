// Quorix::PublicSuffix: the public-suffix database (the domains under which anyone can register
// names) that the HTTPS client uses when it matches wildcard certificate names against a host.
//
//   auto& psl = Quorix::PublicSuffix::get_io_socket_ssl_publicsuffix_handle();  // loads nothing
//   auto s = psl.public_suffix("www.example.co.uk");  // s->suffix "co.uk", s->rest "www.example"
//   if (Quorix::PublicSuffix::domain_isa_tld("co.uk")) ...
//
// The database is built from Debian's list (COMPONENT_RELATIVE_PATH on COMPONENT_SEARCH_PATH)
// at the first lookup of the process: its compiled form beside it when that is up to date, else
// the rules of the text. The result is kept in a JSON cache file (cache_file(), mode 0640) and
// read from there while the list keeps its size and is not newer than the cache. A cache that is missing,
// damaged or stale is silently rebuilt; failing to write the cache only warns. Without the list
// file the copy built into libpsl is used (not cached, with a warning); a list file that cannot
// be read or holds no rules throws from the lookup. The handle is filled once and never emptied.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Value.hpp"

struct psl_ctx_st;

namespace Quorix {

class PublicSuffix {
 public:
  // The module's version, stored in the cache so that another version's cache is not used.
  static constexpr double VERSION = 1.0;
  // The data-store name of the cache file.
  static constexpr const char* DATASTORE_NAME = "psldata";
  // Where the list is found: each directory of COMPONENT_SEARCH_PATH joined with
  // COMPONENT_RELATIVE_PATH; the first that exists with a non-zero size is the component file.
  static constexpr const char* COMPONENT_RELATIVE_PATH = "publicsuffix/public_suffix_list.dat";
  static const std::vector<std::string>& COMPONENT_SEARCH_PATH();

  // Names that count as top-level domains without a lookup.
  static const std::set<std::string, std::less<>>& IS_SIMPLE_TLD();

  // The process's one handle, created empty on the first call.
  static PublicSuffix& get_io_socket_ssl_publicsuffix_handle();

  // The answer of a lookup: the public suffix of a host name and the labels before it
  // ("" when the name is itself a public suffix), both lower-cased.
  struct Split {
    std::string rest;
    std::string suffix;
  };
  // Loads the database when needed, then looks the name up. Names outside the list get the
  // implicit "*" rule (their last label is the suffix). nullopt for a name that is not a
  // host name (empty, or with an empty label).
  std::optional<Split> public_suffix(std::string_view host);

  // True when the name is itself a public suffix of the list. Without the implicit "*" rule
  // (star_rule false) an unlisted name such as "localhost" is not a suffix.
  bool is_public_suffix(std::string_view name, bool star_rule);

  // 1 when the domain is a top-level domain: no dot at all, one of IS_SIMPLE_TLD, or its own
  // public suffix.
  static int domain_isa_tld(std::string_view domain);

  // Removes the cache file (not the entries already loaded by this process).
  static void clear_cache();
  // The cache file's path.
  static std::string cache_file();

  // True once this handle holds its entries.
  bool loaded() const noexcept { return ctx_ != nullptr; }

  PublicSuffix(const PublicSuffix&) = delete;
  PublicSuffix& operator=(const PublicSuffix&) = delete;
  ~PublicSuffix();

 private:
  PublicSuffix() = default;
  void load();
  void set_entries(const Value& data);

  // The entries, loaded into libpsl.
  psl_ctx_st* ctx_ = nullptr;
};

}  // namespace Quorix

namespace Mozilla::PublicSuffix {
// The lookup under its plain function name: the handle's public_suffix.
std::optional<Quorix::PublicSuffix::Split> public_suffix(std::string_view host);
}  // namespace Mozilla::PublicSuffix
