/*
 * Issues and checks the challenge that ties a dashboard connection to this server, and builds the
 * addresses that lead to the dashboard and back. generate_connect_url stores a fresh record
 * through _generate_and_save and puts the same challenge into the link; validate_or_die later
 * reads that record back through _load and compares. Validation leaves the record in place, so a
 * caller that wants single use must follow it with clear_if_matches. The state between these calls
 * is the file at Paths::CHALLENGE_FILE, not anything in memory, so they may run in different
 * processes.
 */
#include "Quorix/WPDashboard/Challenge.hpp"

#include <cmath>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "Quorix/Autodie.hpp"
#include "Quorix/Encoder/URI.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Finally.hpp"
#include "Quorix/Mkdir.hpp"
#include "Quorix/Rand.hpp"
#include "Quorix/SafeFile.hpp"
#include "Quorix/Sys/Hostname.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/Transaction/File/JSON.hpp"
#include "Quorix/WPDashboard/Paths.hpp"
#include "Quorix/WPDashboard/StateFile.hpp"

namespace Quorix::WPDashboard::Challenge {

namespace {

constexpr std::string_view ADDRESS_PREFIX = "https://";
constexpr std::string_view PORT_SEPARATOR = ":";

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string hostname(const Value& options) {
  const Value& h = Quorix::member(options, "hostname");
  return h.is_null() ? Quorix::Sys::Hostname::gethostname() : Quorix::text(h);
}

// Trailing slashes go because the path constants begin with one: “x/” with SERVERS_LIST_PATH gives
// “x/my/servers” and not a double slash.
std::string base_url(const Value& options) {
  const Value& b = Quorix::member(options, "base_url");
  std::string url = b.is_null() ? std::string(DASHBOARD_URL) : Quorix::text(b);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The accept address is served on API_PORT, so host “h” becomes “h:2443”.
std::string server_port(const std::string& host) {
  return host + std::string(PORT_SEPARATOR) + std::to_string(API_PORT);
}

// Encodes a value for a query string, so that the “:” and “/” of an address, or an “&” in a value,
// cannot be read as part of the surrounding URL.
std::string enc(const std::string& s) { return Quorix::Encoder::URI::uri_encode_str(s); }

using Text::strip_line_feed;

}  // namespace

// Storing the challenge replaces the pending one, so every call makes the earlier link useless.
// The host and base are worked out first: if that throws, the old challenge is untouched.
std::string generate_connect_url(const Value& options) {
  std::string host = hostname(options);
  std::string base = base_url(options);
  std::string challenge = _generate_and_save(now_seconds());
  std::string address = std::string(ADDRESS_PREFIX) + server_port(host);
  return base + std::string(CONNECT_PATH) + "?address=" + enc(address) + "&challenge=" + enc(challenge) +
         "&source=control_panel&type=" + std::string(PRODUCT) + "&connect_mode=handshake";
}

// Refuses a null or empty GUID, which would give an address that names no server. The address
// parameter here is host and port without the scheme, unlike the one in the connect link.
std::string get_server_details_url(const Value& server_guid, const Value& options) {
  if (server_guid.is_null() || Quorix::text(server_guid).empty())
    throw std::runtime_error("The server_guid is required for the server details address.");
  std::string host = hostname(options);
  std::string base = base_url(options);
  return base + std::string(REDIRECT_PATH) + "?redirect=server-details&address=" + enc(server_port(host)) +
         "&serverguid=" + enc(Quorix::text(server_guid));
}

std::string get_servers_list_url(const Value& options) { return base_url(options) + std::string(SERVERS_LIST_PATH); }

std::string get_accept_url(const Value& options) {
  return std::string(ADDRESS_PREFIX) + server_port(hostname(options)) + std::string(ACCEPT_CGI_PATH);
}

// Writes the record and returns the challenge once the save has succeeded; a failure throws, and
// the caller gets no challenge. With now at 1000 the record expires at 1300.
std::string _generate_and_save(std::int64_t now) {
  Quorix::Mkdir::ensure_directory_existence_and_mode(Paths::DIR, 0700);
  // The 16 random characters become their lower-case hexadecimal form: a text that survives
  // JSON storage and URI encoding unchanged, whatever alphabet the generator used.
  std::string challenge = Text::hex_encode(Quorix::Rand::getranddata(16));
  Quorix::Transaction::File::JSON file({.path = Paths::CHALLENGE_FILE, .permissions = 0600});
  file.set_data(Value{{"challenge", challenge}, {"expires", now + EXPIRY_SECONDS}});
  file.save_and_close_or_die();
  return challenge;
}

// Separates a missing file, which gives an empty object, from a file that is unreadable or holds
// something else, which throws. Callers can thus look up members without testing for the file.
Value _load() {
  std::optional<Value> data;
  try {
    data = StateFile::read(Paths::CHALLENGE_FILE);
  } catch (const std::exception& e) {
    throw std::runtime_error("The stored connection challenge could not be read (" +
                             strip_line_feed(Quorix::Exception::get_string(e)) + ")\n");
  }
  if (!data) return Value::object();
  if (!data->is_object()) throw std::runtime_error("The stored connection challenge is not a JSON object.");
  return *data;
}

// The checks run from the general to the particular: a record must be pending, then have a usable
// time, then be unexpired, and the text is compared last. The reason thrown is the first that
// applies.
void _validate_or_die(std::string_view challenge, std::int64_t now) {
  if (challenge.empty()) throw std::runtime_error("The challenge to validate is empty.");
  Value record = _load();
  const Value& stored = Quorix::member(record, "challenge");
  if (stored.is_null() || Quorix::text(stored).empty())
    throw std::runtime_error("No connection challenge is pending on this server.");
  const Value& expires = Quorix::member(record, "expires");
  // A missing time, or one of another type, counts as 0 and is reported as expired. A text is
  // accepted if stod can read it, and stod also reads “inf” and “nan”, hence the finiteness test
  // below.
  double until = expires.is_number() ? expires.get<double>() : 0;
  if (expires.is_string()) {
    try {
      until = std::stod(expires.get<std::string>());
    } catch (const std::exception&) {
      until = 0;
    }
  }
  // nan or inf would never expire: a record without a finite time is no valid challenge.
  if (!std::isfinite(until))
    throw std::runtime_error("The stored connection challenge has no valid expiry time. Start the connection again.");
  // With an expiry of 1300, a check at 1300 passes and one at 1301 fails.
  if (until < static_cast<double>(now))
    throw std::runtime_error("The connection challenge has expired. Start the connection again.");
  if (Quorix::text(stored) != challenge)
    throw std::runtime_error("The challenge does not match the one this server issued.");
}

void validate_or_die(std::string_view challenge) { _validate_or_die(challenge, now_seconds()); }

void clear() { Quorix::Autodie::unlink_if_exists(Paths::CHALLENGE_FILE); }

bool clear_if_matches(std::string_view challenge) {
  if (challenge.empty() || !Quorix::Autodie::exists_nofollow(Paths::CHALLENGE_FILE)) return false;
  // The record's own lock is the one a new generation holds while it writes: between the
  // comparison and the removal no other challenge can take this one's place.
  std::optional<Quorix::SafeFileLock> lock = Quorix::SafeFile::safelock(Paths::CHALLENGE_FILE);
  if (!lock) throw std::runtime_error("The connection challenge could not be locked for its removal.");
  // Declared after the test for a lock, because it dereferences the optional; from here on each
  // return and each exception unlocks.
  Quorix::Finally release{[&] { Quorix::SafeFile::safeunlock(*lock); }};
  Value record;
  try {
    // Read after the lock is taken: a record read earlier could have been replaced in the
    // meantime.
    record = _load();
  } catch (const std::exception&) {
    return false;  // what cannot be read as a record holds no challenge of ours
  }
  const Value& stored = Quorix::member(record, "challenge");
  // Stricter than validation, which compares the value's text form: here the stored value must be
  // a string.
  if (!stored.is_string() || stored.get_ref<const std::string&>() != challenge) return false;
  Quorix::Autodie::unlink_if_exists(Paths::CHALLENGE_FILE);
  return true;
}

}  // namespace Quorix::WPDashboard::Challenge
