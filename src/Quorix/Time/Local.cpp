/*
 * Turns a moment into a log stamp by comparing its local and UTC calendar views, and keeps the
 * latest results in one process-wide cache. A stamp for a new time or delimiter first checks
 * whether the zone file changed, then works out the offset for that very time. The server's
 * current offset is kept as text, and its value in seconds is parsed from that text.
 */
#include "Quorix/Time/Local.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "Quorix/Text.hpp"
#include "Quorix/Time.hpp"

namespace Quorix::Time::Local {
namespace {

// An empty optional means not computed yet, so an offset of 0 seconds still counts as cached.
struct Caches {
  std::optional<std::string> server_offset_string;
  std::optional<int> server_offset;
  // The last stamp made: (time, delimiter, text).
  std::optional<std::int64_t> stamp_time;
  std::string stamp_delimiter, stamp_text;
  std::optional<std::string> zone_file_identity;
};

Caches& caches() {
  static Caches c;
  return c;
}

// The zone file's link target, else its modification time; nothing when it cannot be read.
std::optional<std::string> zone_file_identity() {
  const std::string path(ETC_LOCALTIME);
  struct stat st;
  // lstat examines the link itself, so pointing it at another zone changes the identity even when
  // both zone files have the same modification time.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n < 0) return std::nullopt;
    return "link:" + std::string(target, static_cast<std::size_t>(n));
  }
  return "mtime:" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// The first identity seen is only recorded; an unreadable zone file leaves the cached values in
// place.
void notice_zone_change() {
  auto identity = zone_file_identity();
  if (!identity) return;
  Caches& c = caches();
  if (!c.zone_file_identity) {
    c.zone_file_identity = identity;
  } else if (*c.zone_file_identity != *identity) {
    // _clear_caches keeps the old identity, so the new one must be stored after it; otherwise each
    // later call would clear again.
    _clear_caches();
    caches().zone_file_identity = identity;
  }
}

std::string offset_string_at(std::optional<std::int64_t> given) {
  LocalTime local{}, utc{};
  // Both views must belong to one second of the clock.
  for (;;) {
    const std::int64_t start = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t t = given ? *given : start;
    local = Quorix::Time::localtime(t);
    utc = Quorix::Time::gmtime(t);
    if (static_cast<std::int64_t>(std::time(nullptr)) == start) break;
  }
  // The two dates are at most one day apart, so differing years alone give the sign. Local 00:30
  // on 1 January against UTC 23:30 on 31 December gives 30 - 1410 + 1440 = 60 minutes, thus
  // "+0100".
  int day = 0;
  if (local.year == utc.year) day = local.yday < utc.yday ? -1 : local.yday > utc.yday ? 1 : 0;
  else day = local.year < utc.year ? -1 : 1;
  const int minutes = (local.hour * 60 + local.minute) - (utc.hour * 60 + utc.minute) + 1440 * day;
  const int a = minutes < 0 ? -minutes : minutes;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
  return buf;
}

}  // namespace

std::string get_server_offset_as_offset_string(std::optional<std::int64_t> time) {
  if (!time) notice_zone_change();
  Caches& c = caches();
  if (time) return offset_string_at(time);
  if (!c.server_offset_string) c.server_offset_string = offset_string_at(std::nullopt);
  return *c.server_offset_string;
}

int get_server_offset_in_seconds() {
  Caches& c = caches();
  if (c.server_offset) return *c.server_offset;
  const std::string s = get_server_offset_as_offset_string();
  int result = 0;
  // [-+]?[0-9]{2}[0-9]{2}
  std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  // "-0330" gives i = 1, 3 hours and 30 minutes, thus -12600; a text of another shape gives 0.
  bool ok = s.size() >= i + 4;
  for (std::size_t k = i; ok && k < i + 4; ++k) ok = Quorix::Text::is_digit(s[k]);
  if (ok) {
    const int hours = (s[i] - '0') * 10 + (s[i + 1] - '0');
    const int minutes = (s[i + 2] - '0') * 10 + (s[i + 3] - '0');
    result = hours * 3600 + minutes * 60;
    if (i == 1 && s[0] == '-') result = -result;
  }
  caches().server_offset = result;
  return result;
}

std::string localtime2timestamp(std::int64_t time, std::string_view delimiter) {
  if (!Text::is_text_true(delimiter)) delimiter = DEFAULT_DELIMITER;
  if (time == 0) time = static_cast<std::int64_t>(std::time(nullptr));
  Caches& c = caches();
  // Repeated stamps within one second return here, before the zone file is examined.
  if (c.stamp_time && *c.stamp_time == time && c.stamp_delimiter == delimiter) return c.stamp_text;
  notice_zone_change();
  const std::string offset = get_server_offset_as_offset_string(time);
  const LocalTime t = Quorix::Time::localtime(time);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%.*s%02d:%02d:%02d %s", t.year, t.month, t.day,
                static_cast<int>(delimiter.size() > 16 ? 16 : delimiter.size()), delimiter.data(), t.hour, t.minute,
                t.second, offset.c_str());
  Caches& after = caches();  // the offset look-up may have cleared the caches
  after.stamp_time = time;
  after.stamp_delimiter = std::string(delimiter);
  after.stamp_text = buf;
  return after.stamp_text;
}

void _clear_caches() {
  Caches& c = caches();
  std::optional<std::string> identity = c.zone_file_identity;
  c = Caches{};
  c.zone_file_identity = identity;
}

}  // namespace Quorix::Time::Local
