// Quorix::Rand::Get: random text over an alphabet and random integers below a limit, drawn from
// the kernel (getrandom, non-blocking), else from the random device, always free of modulo bias.
//
//   std::string challenge = Quorix::Rand::Get::getranddata(16);            // default alphabet
//   std::string secret = Quorix::Rand::Get::getranddata(32, TOKEN_ALPHABET); // a list of entries
//   std::string raw = Quorix::Rand::Get::getranddata(64, Quorix::Rand::Get::Alphabet::binary());
//   std::uint64_t die = Quorix::Rand::Get::get_rand_int(6);                 // 0..5
//
// Bytes are drawn in batches into a pool per alphabet (3200 bytes by default), so most calls
// make no system call. A byte value that would favour some entries (the top 256 mod N values)
// is thrown away, never folded. The pools remember the process that filled them: a forked child
// empties them at its first draw and never hands out its parent's characters.
//
// Errors: an alphabet with no entries or more than 256, or with an entry that is not exactly one
// character (one byte or one multi-byte UTF-8 character), throws Exception::InvalidParameter, as
// does a malformed length or limit given as text. When neither getrandom nor the random device
// gives bytes, Exception::SystemCall is thrown: random secrets never come from a general-purpose
// generator. A device that misbehaves is reported through the logger before that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorix::Rand::Get {

inline constexpr std::size_t BYTES_PER_UINT64 = 8;
inline constexpr std::size_t MAX_GETRANDOM_BYTES = 256;
inline constexpr int MAX_RAND_INT_ATTEMPTS = 50;
inline constexpr std::uint64_t MAX_RAND_INT_LIMIT = std::uint64_t{1} << 63;
inline constexpr std::uint64_t MAX_SINGLE_BYTE_LIMIT = 256;

inline constexpr std::size_t DEFAULT_LENGTH = 10;
// In units of 16 bytes: 3200 bytes.
inline constexpr std::size_t DEFAULT_POOL_SIZE = 200;
// The word that selects byte mode where an alphabet is given as text.
inline constexpr std::string_view BINARY = "binary";
inline constexpr std::string_view DEFAULT_ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// What getranddata draws from: the default alphabet, a list of one-character entries (each may
// be one multi-byte UTF-8 character), or byte mode (all 256 byte values, raw).
class Alphabet {
 public:
  Alphabet() = default;                        // the default alphabet
  Alphabet(std::vector<std::string> entries);  // NOLINT: a list is the usual way to name one
  static Alphabet binary();
  // BINARY selects byte mode; any other word is refused.
  static Alphabet from_word(std::string_view word);

  bool is_binary() const noexcept { return kind_ == Kind::Binary; }
  bool is_default() const noexcept { return kind_ == Kind::Default; }
  const std::vector<std::string>& entries() const noexcept { return entries_; }

 private:
  enum class Kind { Default, Binary, List };
  Kind kind_ = Kind::Default;
  std::vector<std::string> entries_;
};

// `length` characters (entries) of the alphabet; 0 means DEFAULT_LENGTH. pool_size is in units
// of 16 bytes (0 means DEFAULT_POOL_SIZE).
std::string getranddata(std::size_t length = 0, const Alphabet& alphabet = {},
                        std::size_t pool_size = DEFAULT_POOL_SIZE);

// The length as it comes from outside (an API argument): null, "", "0" and 0 mean the default;
// anything but a run of decimal digits throws Exception::InvalidParameter.
std::size_t parse_length(std::string_view length);

// A uniformly random unsigned 64-bit integer.
std::uint64_t get_rand_int();
// Uniform in 0 .. limit-1; 0 for limits below 2. A limit above MAX_RAND_INT_LIMIT throws
// Exception::InvalidParameter; 50 rejected draws in a row throw Exception::PlainText.
std::uint64_t get_rand_int(std::uint64_t limit);
// The same with the limit as text: empty, non-digits or above 2^63 throw InvalidParameter.
std::uint64_t get_rand_int(std::string_view limit);

// Empties the alphabet pools and the small byte pool.
void clear_pool();

// The random device used when getrandom is not usable; may be changed.
std::string& random_source();
// Whether getrandom works: unknown until the first draw, then the verdict for the process.
std::optional<bool>& getrandom_syscall_is_usable();

// Internal steps with fixed contracts (exposed for the tests and the benchmarks).
// getrandom(2) with the non-blocking flag into buffer[0..count); -1 with errno on failure.
long _getrandom(std::size_t count, char* buffer);
// count (at most MAX_GETRANDOM_BYTES) bytes from getrandom (blocking), all or an exception.
std::string _urandom_bytes(std::size_t count);
// The filter and translation of raw bytes for an alphabet of n entries (1..256): each accepted
// byte becomes its entry index (byte mod n); bytes at or above 256 - 256 mod n are dropped.
std::string _translate(std::string_view bytes, std::size_t n);
// Uniform in 0 .. limit-1 for limits 1..256, from the small byte pool.
std::uint64_t _get_rand_small(std::uint64_t limit);

}  // namespace Quorix::Rand::Get
