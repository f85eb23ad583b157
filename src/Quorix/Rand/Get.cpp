#include "Quorix/Rand/Get.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Syscall.hpp"
#include "Quorix/UTF8/Strict.hpp"

namespace Quorix::Rand::Get {
namespace {

constexpr std::size_t POOL_UNIT = 16;
constexpr int MAX_DEVICE_READ_FAILURES = 50;
constexpr unsigned GRND_NONBLOCK_FLAG = 1;
constexpr char LENGTH_CHARS[] = "0123456789";

// The pools of characters drawn but not yet handed out, keyed by alphabet, with the process
// that filled them. A pool holds entry indices (byte values in byte mode).
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct Pools {
  pid_t owner = 0;
  std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>> by_key;
};

Pools& pools() {
  static Pools p;
  return p;
}

struct SmallPool {
  pid_t owner = 0;
  std::string bytes;
  std::size_t next = 0;
};

SmallPool& small_pool() {
  static SmallPool p;
  return p;
}

// For an alphabet of n entries: each byte value's entry index, or -1 for a value at or above
// the first rejected one (256 - 256 mod n). Every entry gets the same number of byte values.
// Built once per n and process.
using Translation = std::array<std::int16_t, 256>;

const Translation& translation_for(std::size_t n) {
  static std::array<std::unique_ptr<Translation>, 257> cache;
  auto& slot = cache[n];
  if (!slot) {
    slot = std::make_unique<Translation>();
    unsigned first_rejected = 256 - (256 % n);
    for (unsigned v = 0; v < 256; ++v)
      (*slot)[v] = v < first_rejected ? static_cast<std::int16_t>(v % n) : std::int16_t{-1};
  }
  return *slot;
}

const std::vector<std::string>& default_entries() {
  static const std::vector<std::string> entries = [] {
    std::vector<std::string> e;
    for (char c : DEFAULT_ALPHABET) e.emplace_back(1, c);
    return e;
  }();
  return entries;
}

std::string errno_text(int e) { return std::strerror(e); }

// One byte, or one well-formed multi-byte UTF-8 character.
bool is_one_character(std::string_view entry) noexcept {
  return entry.size() == 1 || (entry.size() > 1 && UTF8::Strict::sequence_length(entry, 0) == entry.size());
}

// The random device, opened at most once per draw and closed when the draw ends.
class Device {
 public:
  ~Device() {
    if (fd_ >= 0) ::close(fd_);
  }
  // False when the device cannot serve this draw (a warning has been logged).
  bool open() {
    if (fd_ >= 0) return true;
    const std::string& path = random_source();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      Debug::log_warn("The system failed to open “" + path + "”: " + errno_text(errno));
      return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
      ::close(fd);
      Debug::log_warn("The random source “" + path + "” is not a character device; it is not used.");
      return false;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fd_ = fd;
    return true;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

void append_translated(std::string& pool, std::string_view bytes, const Translation* tr) {
  if (!tr) {
    pool.append(bytes);
    return;
  }
  for (unsigned char b : bytes) {
    std::int16_t idx = (*tr)[b];
    if (idx >= 0) pool.push_back(static_cast<char>(idx));
  }
}

[[noreturn]] void no_random_data(std::size_t wanted) {
  throw Exception::create_raw<Exception::SystemCall>(
      "The system could not read random data from the kernel or from “" + random_source() +
          "”; it will not substitute a weaker source.",
      {{"name", "getrandom"}, {"path", random_source()}, {"wanted", wanted}});
}

}  // namespace

Alphabet::Alphabet(std::vector<std::string> entries) : kind_(Kind::List), entries_(std::move(entries)) {}

Alphabet Alphabet::binary() {
  Alphabet a;
  a.kind_ = Kind::Binary;
  return a;
}

Alphabet Alphabet::from_word(std::string_view word) {
  if (word == BINARY) return binary();
  throw Exception::InvalidParameter("“[_1]” is not a valid alphabet; give a list of characters or “[_2]”.",
                                    {std::string(word), std::string(BINARY)});
}

std::string& random_source() {
  static std::string path = "/dev/urandom";
  return path;
}

std::optional<bool>& getrandom_syscall_is_usable() {
  static std::optional<bool> verdict;
  return verdict;
}

long _getrandom(std::size_t count, char* buffer) { return ::syscall(SYS_getrandom, buffer, count, GRND_NONBLOCK_FLAG); }

std::size_t parse_length(std::string_view length) {
  if (length.empty() || length == "0") return DEFAULT_LENGTH;
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
  if (length.find_first_not_of(LENGTH_CHARS) != std::string_view::npos || ec != std::errc{} ||
      end != length.data() + length.size())
    throw Exception::InvalidParameter("The length “[_1]” must be a positive whole number.", {std::string(length)});
  return n == 0 ? DEFAULT_LENGTH : n;
}

std::string _translate(std::string_view bytes, std::size_t n) {
  if (n < 1 || n > 256) throw std::invalid_argument("an alphabet has 1 to 256 entries");
  std::string out;
  append_translated(out, bytes, n == 256 ? nullptr : &translation_for(n));
  return out;
}

namespace {

// The pools of this process: a forked child starts with none of its parent's.
Pools& pools_of_this_process() {
  const pid_t pid = ::getpid();
  Pools& all = pools();
  if (all.owner != pid) {
    all.by_key.clear();
    all.owner = pid;
  }
  return all;
}

// The entries a draw picks from (none in byte mode) and the key of their pool.
struct DrawAlphabet {
  const std::vector<std::string>* entries = nullptr;
  std::string list_key;  // for a list of the caller's
  std::string_view key() const { return entries == &default_entries() ? DEFAULT_ALPHABET : std::string_view(list_key); }
};

DrawAlphabet checked_alphabet(const Alphabet& alphabet) {
  if (alphabet.is_default()) return {&default_entries(), {}};
  if (alphabet.is_binary()) return {};
  DrawAlphabet draw{&alphabet.entries(), {}};
  const auto& entries = *draw.entries;
  if (entries.empty() || entries.size() > 256)
    throw Exception::InvalidParameter(
        "An alphabet for random data must have at least 1 and at most 256 entries; this one has [_1].",
        {entries.size()});
  // The entries joined so that two different lists never share a pool. The length counts
  // entries: an entry that is no character, or several, would give another length.
  for (const auto& e : entries) {
    if (!is_one_character(e))
      throw Exception::InvalidParameter(
          "Each entry of an alphabet for random data must be one character; “[_1]” is not.", {e});
    draw.list_key += e;
    draw.list_key += '\0';
  }
  return draw;
}

// The kernel's generator, and the random device once the kernel cannot serve; both for one draw.
class RandomSource {
 public:
  // False once no source can give more bytes (a warning has been logged).
  bool usable() const noexcept { return !unusable_; }

  // The bytes of one read of at most `request`; none when the read is to be tried again (it was
  // interrupted, or the device had nothing yet) or when no source is left.
  std::string_view read(std::size_t request) {
    buffer_.resize(request);
    std::size_t got = 0;
    auto& kernel = getrandom_syscall_is_usable();
    if (!kernel.has_value() || *kernel) {
      long r = _getrandom(request, buffer_.data());
      if (r == -1) {
        int e = errno;
        if (e == EINTR) return {};
        kernel = false;
        if (e != ENOSYS)
          Debug::log_warn("getrandom failed (" + errno_text(e) + "); using “" + random_source() + "” instead.");
      } else {
        kernel = r > 0;
        got = static_cast<std::size_t>(r);
      }
    }
    if (kernel.has_value() && !*kernel) got = read_device(request);
    return {buffer_.data(), got};
  }

 private:
  // A device that has nothing yet is waited for a moment and read again, up to a limit.
  std::size_t read_device(std::size_t request) {
    if (!device_.open()) {
      unusable_ = true;
      return 0;
    }
    ssize_t r = ::read(device_.fd(), buffer_.data(), request);
    if (r > 0) return static_cast<std::size_t>(r);
    int e = r < 0 ? errno : 0;
    if (++device_failures_ > MAX_DEVICE_READ_FAILURES) {
      Debug::log_warn("The system failed to read from the random source after " +
                      std::to_string(MAX_DEVICE_READ_FAILURES) + " attempts (“" + random_source() +
                      "”): " + (e ? errno_text(e) : std::string("no data")));
      unusable_ = true;
      return 0;
    }
    struct pollfd p {
      device_.fd(), POLLIN, 0
    };
    struct timespec ts {
      0, 12'500'000
    };
    ::ppoll(&p, 1, &ts, nullptr);
    return 0;
  }

  Device device_;
  bool unusable_ = false;
  int device_failures_ = 0;
  std::string buffer_;
};

// Reads until the pool holds `still_wanted` entries or no source is left; each read asks for
// enough to fill the pool up to `target` as well.
void fill_pool(std::string& pool, std::size_t still_wanted, std::size_t target, const Translation* tr,
               RandomSource& source) {
  while (source.usable() && pool.size() < still_wanted) {
    const std::size_t pool_remaining = target > pool.size() ? target - pool.size() : 0;
    append_translated(pool, source.read(std::max(pool_remaining, still_wanted)), tr);
  }
}

std::string entries_at(std::string_view indices, const std::vector<std::string>& entries, std::size_t wanted) {
  std::string out;
  out.reserve(wanted);
  for (char idx : indices) out += entries[static_cast<unsigned char>(idx)];
  return out;
}

}  // namespace

std::string getranddata(std::size_t length, const Alphabet& alphabet, std::size_t pool_size) {
  Pools& all = pools_of_this_process();
  const std::size_t target = (pool_size ? pool_size : DEFAULT_POOL_SIZE) * POOL_UNIT;
  const std::size_t wanted = length ? length : DEFAULT_LENGTH;
  const DrawAlphabet draw = checked_alphabet(alphabet);
  const std::size_t n = draw.entries ? draw.entries->size() : 256;
  const Translation* tr = n == 256 ? nullptr : &translation_for(n);

  auto found = all.by_key.find(draw.key());
  if (found == all.by_key.end()) found = all.by_key.emplace(std::string(draw.key()), std::string()).first;
  std::string& pool = found->second;
  std::string collected;  // entry indices (raw bytes in byte mode)
  collected.reserve(wanted);
  RandomSource source;
  while (collected.size() < wanted) {
    fill_pool(pool, wanted - collected.size(), target, tr, source);
    if (pool.empty()) {
      Debug::log_warn("No random source gave any bytes.");
      no_random_data(wanted);
    }
    // Taken from the end: the characters are all alike, and nothing has to move.
    std::size_t take = std::min(wanted - collected.size(), pool.size());
    collected.append(pool, pool.size() - take, take);
    pool.resize(pool.size() - take);
  }
  return draw.entries ? entries_at(collected, *draw.entries, wanted) : collected;
}

void clear_pool() {
  pools().by_key.clear();
  SmallPool& s = small_pool();
  s.bytes.clear();
  s.next = 0;
}

std::string _urandom_bytes(std::size_t count) {
  if (count > MAX_GETRANDOM_BYTES)
    throw std::runtime_error("At most " + std::to_string(MAX_GETRANDOM_BYTES) +
                             " random bytes can be read at once, not " + std::to_string(count) + ".");
  std::string buf(count, '\0');
  long got;
  try {
    got = Syscall::syscall("getrandom", buf, count, 0);
  } catch (const std::exception& e) {
    throw Exception::create_raw<Exception::PlainText>(
        "The system failed to read " + std::to_string(count) +
        " bytes of random data from the kernel: " + Exception::get_string_no_id(e));
  }
  if (got != static_cast<long>(count))
    throw Exception::create_raw<Exception::PlainText>(
        "The kernel gave " + std::to_string(got) + " bytes of random data instead of " + std::to_string(count) + ".");
  return buf;
}

namespace {

std::uint64_t draw_uint64() {
  std::string b = _urandom_bytes(BYTES_PER_UINT64);
  std::uint64_t v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

[[noreturn]] void too_many_rejections(std::uint64_t limit) {
  throw Exception::create_raw<Exception::PlainText>("The system failed to draw a random number below " +
                                                    std::to_string(limit) + " after " +
                                                    std::to_string(MAX_RAND_INT_ATTEMPTS) + " attempts.");
}

}  // namespace

std::uint64_t _get_rand_small(std::uint64_t limit) {
  if (limit <= 1) return 0;
  const unsigned first_unusable = 256 - (256 % static_cast<unsigned>(limit));
  SmallPool& s = small_pool();
  for (int attempt = 0; attempt < MAX_RAND_INT_ATTEMPTS; ++attempt) {
    pid_t pid = ::getpid();
    if (s.owner != pid) {
      s.bytes.clear();
      s.next = 0;
      s.owner = pid;
    }
    if (s.next >= s.bytes.size()) {
      s.bytes = _urandom_bytes(MAX_GETRANDOM_BYTES);
      s.next = 0;
    }
    unsigned byte = static_cast<unsigned char>(s.bytes[s.next++]);
    if (byte < first_unusable) return byte % limit;
  }
  too_many_rejections(limit);
}

std::uint64_t get_rand_int() { return draw_uint64(); }

std::uint64_t get_rand_int(std::uint64_t limit) {
  if (limit > MAX_RAND_INT_LIMIT)
    throw Exception::InvalidParameter("The limit “[_1]” is not valid.", {std::to_string(limit)});
  if (limit < 2) return 0;
  if (limit <= MAX_SINGLE_BYTE_LIMIT) return _get_rand_small(limit);
  // 2^64 mod limit, computed without 128-bit arithmetic.
  const std::uint64_t unusable = (UINT64_MAX % limit + 1) % limit;
  if (unusable == 0) return draw_uint64() % limit;
  const std::uint64_t first_unusable = 0 - unusable;  // 2^64 - unusable
  for (int attempt = 0; attempt < MAX_RAND_INT_ATTEMPTS; ++attempt) {
    std::uint64_t v = draw_uint64();
    if (v < first_unusable) return v % limit;
  }
  too_many_rejections(limit);
}

std::uint64_t get_rand_int(std::string_view limit) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(limit.data(), limit.data() + limit.size(), n);
  if (limit.empty() || limit.find_first_not_of(LENGTH_CHARS) != std::string_view::npos || ec != std::errc{} ||
      end != limit.data() + limit.size() || n > MAX_RAND_INT_LIMIT)
    throw Exception::InvalidParameter("The limit “[_1]” is not valid.", {std::string(limit)});
  return get_rand_int(n);
}

}  // namespace Quorix::Rand::Get
