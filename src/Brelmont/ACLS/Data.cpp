/*
 * Builds the catalogue of access rights and the two levels of grouping above it from three
 * constant tables, then lays over them the rights that components contribute at run time. The
 * tables refer to one another by key text, and nothing checks those references. Contributed rights
 * live in one process-wide map without a lock: add_additional fills it, and the catalogue, name
 * and grouping functions read it anew on each call. A right must therefore be registered before
 * the call that is to show it, as _dynamic_acl_update does. Results are returned by value, so a
 * caller may change them freely.
 */
#include "Brelmont/ACLS/Data.hpp"

#include <map>
#include <set>
#include <stdexcept>

#include "Quorix/Server/Type.hpp"

namespace Brelmont::ACLS::Data {

using Quorix::Value;

namespace {

// Flag values: -1 means the attribute is absent.
struct FixedRight {
  const char* name;
  // Must equal the key of a FixedSubCategory, since category_of derives the right's category from
  // it.
  const char* subcategory;
  const char* title;
  const char* description;  // nullptr: none
  // 0 and -1 differ: 0 is stored and reaches the JSON as 0, while -1 leaves the optional empty and
  // the JSON without the key.
  int description_is_warning;
  // 1 puts the right in get_default_acls. 0 and -1 both keep it out, but only 0 is written to the
  // JSON, as for file-restore.
  int default_;
  // False removes the right from the catalogue and from acl_names when the server is of the
  // zonedesk type.
  bool zonedesk;
  bool warning_manage_tokens_only;
};

struct FixedSubCategory {
  const char* key;
  // Must match a category key character for character. CATEGORIES_METADATA finds members by this
  // text, so a subcategory with an unmatched value would be listed under no category.
  const char* category;
  const char* title;
  // Also decides the basic flag: SUB_CATEGORIES sets it for exactly the entries that have a
  // description, so adding one here changes more than the text.
  const char* description;  // nullptr: none
  // Right names in the order they are listed. This is kept by hand beside FixedRight::subcategory
  // and neither is derived from the other, so a new right needs an entry in both tables.
  std::vector<const char*> shown;
};

struct FixedCategory {
  std::string_view key;
  const char* title;
  const char* description;  // nullptr: none
};

// Titles are tied to keys by position in ORDERED_CATEGORIES. Reordering that array without
// reordering these rows would put a title on another category's key.
const std::vector<FixedCategory>& categories() {
  static const std::vector<FixedCategory> c = {
      {ORDERED_CATEGORIES[0], "Standard Privileges",
       "Everyday functions that every administrator needs to see and use the interface."},
      {ORDERED_CATEGORIES[1], "Account Management",
       "Create, inspect and change the hosting accounts that the administrator owns."},
      {ORDERED_CATEGORIES[2], "Packages and Limits",
       "Which package features and limits the administrator may hand out to accounts."},
      {ORDERED_CATEGORIES[3], "Additional Software", nullptr},
      {ORDERED_CATEGORIES[4], "Server Information and Services", "Read the server's state and control its services."},
      {ORDERED_CATEGORIES[5], "Advanced Administration",
       "Functions that reach beyond the administrator's own accounts; grant them with care."},
      {ORDERED_CATEGORIES[6], "Super Privileges", nullptr},
  };
  return c;
}

// Row order matters within a category, because CATEGORIES_METADATA lists subcategories as they
// stand here: "advanced" gives account-limits, demo, clustering, localization.
const std::vector<FixedSubCategory>& sub_categories() {
  static const std::vector<FixedSubCategory> s = {
      {"essentials",
       "standard",
       "Essentials",
       "Granted to every new administrator; the interface depends on them.",
       {"acct-summary",   "basic-bmt-functions", "basic-system-info",  "connected-applications",
        "cors-proxy-get", "create-user-session", "digest-auth",        "generate-email-config",
        "list-pkgs",      "manage-api-tokens",   "manage-dns-records", "manage-oidc",
        "manage-styles",  "mysql-info",          "ns-config",          "public-contact",
        "quorix-api",     "quorix-integration",  "ssl-info",           "track-email"}},
      {"account-info", "accounts", "Account Information", nullptr, {"list-accts", "show-bandwidth"}},
      {"account-management",
       "accounts",
       "Account Administration",
       nullptr,
       {"create-acct", "edit-mx", "file-restore", "kill-acct", "passwd", "ssl", "ssl-buy", "ssl-gencrt", "suspend-acct",
        "upgrade-account"}},
      {"dns", "accounts", "DNS", nullptr, {"create-dns", "edit-dns", "kill-dns", "park-dns"}},
      {"packages", "accounts", "Packages", nullptr, {"add-pkg", "edit-pkg"}},
      {"third-party", "accounts", "Third-Party Services", nullptr, {"thirdparty"}},
      {"troubleshooting", "accounts", "Troubleshooting", nullptr, {"mailcheck"}},
      {"news", "accounts", "News", nullptr, {"news"}},
      {"root-enhancements", "accounts", "Account Enhancements", nullptr, {"assign-root-account-enhancements"}},
      {"shell", "packages-and-limits", "Shell Access", nullptr, {"allow-shell"}},
      {"global-packages", "packages-and-limits", "Global Packages", nullptr, {"viewglobalpackages"}},
      {"package-limits",
       "packages-and-limits",
       "Package Features",
       nullptr,
       {"add-pkg-ip", "add-pkg-shell", "allow-addoncreate", "allow-emaillimits-pkgs", "allow-parkedcreate",
        "allow-unlimited-bw-pkgs", "allow-unlimited-disk-pkgs", "allow-unlimited-pkgs"}},
      {"server-status", "server-information", "Server Status", nullptr, {"stats", "status"}},
      {"services", "server-information", "Services", nullptr, {"restart"}},
      {"ftp", "server-information", "FTP", nullptr, {"resftp"}},
      {"account-limits",
       "advanced",
       "Account Limits",
       nullptr,
       {"edit-account", "limit-bandwidth", "quota", "rearrange-accts"}},
      {"demo", "advanced", "Demonstration", nullptr, {"demo-setup"}},
      {"clustering", "advanced", "Clustering", nullptr, {"clustering"}},
      {"localization", "advanced", "Localization", nullptr, {"locale-edit"}},
      {"everything", "super-privileges", "Everything", nullptr, {"all"}},
  };
  return s;
}

// Row order is free, since the results are sorted by name, but names must be unique: build_fixed
// keeps the first of two equal ones. The rows with default 1 are the ones whose subcategory is
// essentials. As an example of the columns, create-user-session ends in 1, 1, true, true: its
// description is a warning, it is granted by default, it exists on zonedesk servers, and it
// carries the tokens-only warning.
const std::vector<FixedRight>& rights() {
  // name, subcategory, title, description, description_is_warning, default, zonedesk, tokens-only warning
  static const std::vector<FixedRight> r = {
      {"acct-summary", "essentials", "Account Summary", nullptr, -1, 1, false, false},
      {"add-pkg", "packages", "Add Packages", nullptr, -1, -1, false, false},
      {"add-pkg-ip", "package-limits", "Packages with a Dedicated IP Address", nullptr, -1, -1, false, false},
      {"add-pkg-shell", "package-limits", "Packages with Shell Access", nullptr, -1, -1, false, false},
      {"all", "everything", "All Features",
       "Grants every privilege, including those that give full control of the server.", 1, -1, true, false},
      {"allow-addoncreate", "package-limits", "Packages with Addon Domains", nullptr, -1, -1, false, false},
      {"allow-emaillimits-pkgs", "package-limits", "Packages with Email Limits", nullptr, -1, -1, false, false},
      {"allow-parkedcreate", "package-limits", "Packages with Parked Domains", nullptr, -1, -1, false, false},
      {"allow-shell", "shell", "Allow Shell Access", nullptr, -1, -1, false, false},
      {"allow-unlimited-bw-pkgs", "package-limits", "Packages with Unlimited Bandwidth",
       "Accounts on such packages can use all of the server's bandwidth.", 1, -1, false, false},
      {"allow-unlimited-disk-pkgs", "package-limits", "Packages with Unlimited Disk Space",
       "Accounts on such packages can fill the server's disks.", 1, -1, false, false},
      {"allow-unlimited-pkgs", "package-limits", "Packages with Unlimited Features", nullptr, -1, -1, false, false},
      {"assign-root-account-enhancements", "root-enhancements", "Assign Root Account Enhancements",
       "Lets the administrator assign the enhancements that the root administrator created.", 0, -1, false, false},
      {"basic-bmt-functions", "essentials", "Basic Administration Functions", nullptr, -1, 1, true, false},
      {"basic-system-info", "essentials", "Basic System Information", nullptr, -1, 1, true, false},
      {"clustering", "clustering", "Clustering", "Changes made through a cluster reach every server of the cluster.", 1,
       -1, true, false},
      {"connected-applications", "essentials", "Connected Applications", nullptr, -1, 1, false, false},
      {"cors-proxy-get", "essentials", "Cross-Origin Proxy Requests", nullptr, -1, 1, false, false},
      {"create-acct", "account-management", "Create Accounts", nullptr, -1, -1, false, false},
      {"create-dns", "dns", "Add DNS Zones", nullptr, -1, -1, true, false},
      {"create-user-session", "essentials", "Create User Sessions",
       "Anyone with this privilege can log in as any of the administrator's users.", 1, 1, true, true},
      {"demo-setup", "account-limits", "Demo Mode", nullptr, -1, -1, false, false},
      {"digest-auth", "essentials", "Digest Authentication", nullptr, -1, 1, false, false},
      {"edit-account", "account-limits", "Modify Accounts",
       "Lets the administrator change an account's limits beyond its package.", 1, -1, false, false},
      {"edit-dns", "dns", "Edit DNS Zones", nullptr, -1, -1, false, false},
      {"edit-mx", "account-management", "Edit MX Entries", nullptr, -1, -1, false, false},
      {"edit-pkg", "packages", "Edit Packages", nullptr, -1, -1, false, false},
      {"file-restore", "account-management", "Restore Files", nullptr, -1, 0, false, false},
      {"generate-email-config", "essentials", "Generate Email Configuration", nullptr, -1, 1, false, false},
      {"kill-acct", "account-management", "Terminate Accounts", nullptr, -1, -1, false, false},
      {"kill-dns", "dns", "Remove DNS Zones", nullptr, -1, -1, true, false},
      {"limit-bandwidth", "account-limits", "Bandwidth Limits",
       "Lets the administrator lift an account's bandwidth limit.", 1, -1, false, false},
      {"list-accts", "account-info", "List Accounts", nullptr, -1, -1, false, false},
      {"list-pkgs", "essentials", "List Packages", nullptr, -1, 1, false, false},
      {"locale-edit", "localization", "Edit Locales", "Changed translations are shown to every user of the server.", 1,
       -1, false, false},
      {"mailcheck", "troubleshooting", "Mail Troubleshooting", nullptr, -1, -1, false, false},
      {"manage-api-tokens", "essentials", "Manage API Tokens",
       "An API token can do everything that the administrator can do.", 1, 1, true, true},
      {"manage-dns-records", "essentials", "Manage DNS Records", nullptr, -1, 1, true, false},
      {"manage-oidc", "essentials", "Manage External Authentication", nullptr, -1, 1, false, false},
      {"manage-styles", "essentials", "Manage Styles", nullptr, -1, 1, true, false},
      {"mysql-info", "essentials", "Database Information", nullptr, -1, 1, false, false},
      {"news", "news", "News", "News items are shown to every user of the administrator's accounts.", 1, -1, false,
       false},
      {"ns-config", "essentials", "Nameserver Configuration", nullptr, -1, 1, true, false},
      {"park-dns", "dns", "Park Domains", nullptr, -1, -1, false, false},
      {"passwd", "account-management", "Change Passwords",
       "Anyone with this privilege can take over the administrator's accounts.", 1, -1, true, true},
      {"public-contact", "essentials", "Public Contact Information", nullptr, -1, 1, false, false},
      {"quorix-api", "essentials", "Administration API",
       "The API reaches every function that the administrator's other privileges allow.", 1, 1, false, true},
      {"quorix-integration", "essentials", "Integration Links", nullptr, -1, 1, false, false},
      {"quota", "account-limits", "Disk Quotas", "Lets the administrator lift an account's disk quota.", 1, -1, false,
       false},
      {"rearrange-accts", "account-limits", "Rearrange Accounts",
       "Moves an account's home directory to another disk of the server.", 0, -1, false, false},
      {"resftp", "ftp", "FTP Sessions", nullptr, -1, -1, false, false},
      {"restart", "services", "Restart Services", nullptr, -1, -1, true, false},
      {"show-bandwidth", "account-info", "View Bandwidth Usage", nullptr, -1, -1, false, false},
      {"ssl", "account-management", "Install SSL Certificates", nullptr, -1, -1, true, false},
      {"ssl-buy", "account-management", "Purchase SSL Certificates", nullptr, -1, -1, false, false},
      {"ssl-gencrt", "account-management", "Generate SSL Certificates", nullptr, -1, -1, false, false},
      {"ssl-info", "essentials", "SSL Information", nullptr, -1, 1, true, false},
      {"stats", "server-status", "View Server Statistics", nullptr, -1, -1, true, false},
      {"status", "server-status", "View Server Status", nullptr, -1, -1, true, false},
      {"suspend-acct", "account-management", "Suspend Accounts", nullptr, -1, -1, false, false},
      {"thirdparty", "third-party", "Third-Party Services", nullptr, -1, -1, false, false},
      {"track-email", "essentials", "Track Email Delivery", nullptr, -1, 1, false, false},
      {"upgrade-account", "account-management", "Upgrade or Downgrade Accounts", nullptr, -1, -1, false, false},
      {"viewglobalpackages", "global-packages", "View Global Packages",
       "Shows the packages of the root administrator as well.", 0, -1, false, false},
  };
  return r;
}

const char* category_of(const char* subcategory) {
  // Comparing through string_view compares the characters; two plain char pointers would be
  // compared by address. The scan is linear, but it runs only while the fixed catalogues are being
  // built.
  for (const auto& s : sub_categories())
    if (std::string_view(s.key) == subcategory) return s.category;
  // An unknown subcategory gives an empty category rather than an error, so a mistyped key shows
  // up only in the output. For a known one, "dns" gives "accounts".
  return "";
}

// Additional subcategory title to right name to right title.
std::map<std::string, std::map<std::string, std::string>>& additional() {
  // Sorted by title and then by name, which fixes the order in which ACLS lets later entries
  // replace earlier ones.
  static std::map<std::string, std::map<std::string, std::string>> a;
  return a;
}

// Phrases from the tables become LocaleString objects, while text supplied by components is
// wrapped as Raw, because it is not one of this program's own phrases. Both are held by shared
// pointer, so copying a catalogue copies pointers and not the texts.
Text localized(const char* phrase) { return std::make_shared<const Quorix::LocaleString>(phrase); }
Text raw(const std::string& text) { return std::make_shared<const Quorix::LocaleString::Raw>(text); }

Catalogue build_fixed(bool zonedesk) {
  Catalogue out;
  for (const auto& r : rights()) {
    // acl_names applies the same condition to the same table. The two must change together, or the
    // default map would hold other names than the catalogue.
    if (zonedesk && !r.zonedesk) continue;
    Right e{category_of(r.subcategory), r.subcategory, localized(r.title)};
    if (r.description) e.description = localized(r.description);
    // The sign test turns the table's -1 into an empty optional. For file-restore, the -1 here
    // sets nothing, while its default of 0 passes the next test and is stored as 0.
    if (r.description_is_warning >= 0) e.description_is_warning = r.description_is_warning;
    if (r.default_ >= 0) e.default_ = r.default_;
    e.zonedesk = r.zonedesk;
    e.warning_manage_tokens_only = r.warning_manage_tokens_only;
    out.emplace(r.name, std::move(e));
  }
  return out;
}

// The fixed part of the catalogue, built once per process for each kind of server.
const Catalogue& fixed_catalogue(bool zonedesk) {
  // Both variants are built on the first call, whichever is asked for, so the server type can be
  // looked up on every request without a rebuild. Initialization of a local static is thread-safe.
  static const Catalogue built[2] = {build_fixed(false), build_fixed(true)};
  return built[zonedesk ? 1 : 0];
}

void put_text(Value& j, const char* key, const Text& t) {
  // A null text leaves the key out altogether instead of writing a JSON null.
  if (t) j[key] = *t;
}

}  // namespace

Catalogue ACLS() {
  // A copy, because the contributed rights are added to it and the shared catalogue must stay as
  // built.
  Catalogue out = fixed_catalogue(Quorix::Server::Type::is_zonedesk());
  // A contributed right replaces a fixed one of the same name completely, including its
  // description and default: one called "ssl" would move to ADDITIONAL_CATEGORY. If two
  // subcategories contribute the same name, the later title in sort order wins. Contributed rights
  // are not filtered by server type.
  for (const auto& [subcategory, acls] : additional())
    for (const auto& [name, title] : acls)
      out.insert_or_assign(name, Right{std::string(ADDITIONAL_CATEGORY), subcategory, raw(title)});
  return out;
}

// Gives the same names as the keys of ACLS() without building a Right for each. The order is part
// of the contract: fill_default_from_catalogue appends every name at the end of its map and relies
// on them arriving sorted.
std::vector<std::string> acl_names() {
  const bool zonedesk = Quorix::Server::Type::is_zonedesk();
  // Views into the fixed table and the additional map: one copy of each name, in the result.
  std::set<std::string_view> names;
  for (const auto& r : rights())
    if (!zonedesk || r.zonedesk) names.insert(r.name);
  // The set drops a contributed name that is already present. The views stay valid because nothing
  // changes the map before the names are copied out.
  for (const auto& [subcategory, acls] : additional())
    for (const auto& [name, title] : acls) names.insert(name);
  // The vector owns its strings, so a caller may move them out, as fill_default_from_catalogue
  // does.
  return {names.begin(), names.end()};
}

std::vector<std::string> get_default_acls() {
  std::vector<std::string> out;
  // Contributed rights get no default_ in ACLS and so do not appear here; _dynamic_acl_update puts
  // their default_value straight into the default map. A fixed right replaced by a contributed one
  // drops out of this list too.
  for (const auto& [name, right] : ACLS())  // keys come sorted
    if (right.default_.value_or(0)) out.push_back(name);
  return out;
}

// The returned map is sorted by key, so the display order of the categories is not kept in it.
std::map<std::string, Category, std::less<>> CATEGORIES_METADATA() {
  std::map<std::string, Category, std::less<>> out;
  for (const auto& c : categories()) {
    Category e{localized(c.title), c.description ? localized(c.description) : nullptr, {}};
    // This category has no rows in the fixed table. Its subcategories are the titles registered so
    // far, and the title itself serves as the key, matching the keys that SUB_CATEGORIES uses for
    // them.
    if (c.key == ADDITIONAL_CATEGORY) {
      for (const auto& [title, acls] : additional()) e.subcategories.push_back(title);
    } else {
      for (const auto& s : sub_categories())
        if (c.key == s.category) e.subcategories.emplace_back(s.key);
    }
    out.emplace(std::string(c.key), std::move(e));
  }
  return out;
}

std::map<std::string, SubCategory, std::less<>> SUB_CATEGORIES() {
  std::map<std::string, SubCategory, std::less<>> out;
  for (const auto& s : sub_categories()) {
    SubCategory e{localized(s.title), nullptr, false, {}};
    if (s.description) {
      e.description = localized(s.description);
      e.basic = true;
    }
    // Names are copied without regard to the server type. On a zonedesk server a name such as
    // acct-summary is listed here but has no entry in ACLS(), so a lookup must allow for a missing
    // right.
    for (const char* name : s.shown) e.acls.emplace_back(name);
    out.emplace(s.key, std::move(e));
  }
  // Runs after the fixed entries so that a contributed title equal to a fixed key, such as "dns",
  // replaces that subcategory. A title "DNS" would be a separate entry, as keys are
  // case-sensitive.
  for (const auto& [title, acls] : additional()) {
    SubCategory e{raw(title), nullptr, false, {}};
    for (const auto& [name, right_title] : acls) e.acls.push_back(name);
    out.insert_or_assign(title, std::move(e));
  }
  return out;
}

void to_json(Value& j, const Right& r) {
  // The assignment discards whatever j held, so it has to come before the optional keys are added.
  j = {{"category", r.category}, {"subcategory", r.subcategory}};
  put_text(j, "title", r.title);
  put_text(j, "description", r.description);
  // Tests whether a value is present, not whether it is nonzero: a stored 0 is written. The two
  // flags further down are written as 1 when true and are left out when false.
  if (r.description_is_warning) j["description_is_warning"] = *r.description_is_warning;
  if (r.default_) j["default"] = *r.default_;
  if (r.zonedesk) j["zonedesk"] = 1;
  if (r.warning_manage_tokens_only) j["warning_manage_tokens_only"] = 1;
}

void to_json(Value& j, const Category& c) {
  // The list is written even when empty, as it is for the contributed category before anything is
  // registered.
  j = {{"subcategories", c.subcategories}};
  put_text(j, "title", c.title);
  put_text(j, "description", c.description);
}

void to_json(Value& j, const SubCategory& s) {
  j = {{"acls", s.acls}};
  put_text(j, "title", s.title);
  put_text(j, "description", s.description);
  if (s.basic) j["basic"] = 1;
}

// Adds rights under one subcategory title, merging with what earlier calls registered there.
// Everything is checked before the map is touched, so a refused call leaves it unchanged.
void add_additional(const Value& options) {
  std::string missing;
  // Collects the names separated by spaces, so one error can report several: with both options
  // absent the message ends in "title acls".
  const auto note = [&missing](const char* name) { missing += missing.empty() ? name : std::string(" ") + name; };
  const Value& title = Quorix::member(options, "title");
  const Value& acls = Quorix::member(options, "acls");
  if (!Quorix::truth(title)) note("title");
  // Refusing an empty list also means that no subcategory is ever created without a right in it.
  if (!acls.is_array() || acls.empty()) note("acls");
  if (!missing.empty()) throw std::runtime_error("The additional rights lack these options: " + missing);
  for (const auto& entry : acls) {
    if (!Quorix::truth(Quorix::member(entry, "key"))) note("key");
    if (!Quorix::truth(Quorix::member(entry, "title"))) note("title");
    // Throws at the first faulty entry, naming the fields that this entry lacks; later entries are
    // not examined.
    if (!missing.empty()) throw std::runtime_error("An additional right lacks these fields: " + missing);
  }
  // Creates the subcategory on first use. _dynamic_acl_update passes one right per call, so items
  // with the same acl_subcat gather here under one title.
  auto& subcategory = additional()[Quorix::text(title)];
  // Repeating a key within a subcategory replaces its title, so registering the same rights again
  // is harmless. Indexing the constant entry is valid only because the loop above found both
  // fields present.
  for (const auto& entry : acls) subcategory[Quorix::text(entry["key"])] = Quorix::text(entry["title"]);
}

// Clears the contributed rights only. did_dynamic_acl_update() keeps its value, so while it is
// true get_dynamic_acl_lists does not register them again.
void _reset_additional() { additional().clear(); }

}  // namespace Brelmont::ACLS::Data
