#include "Quorix/Rand/Get.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "Quorix/Exception.hpp"

namespace {

namespace Get = Quorix::Rand::Get;

struct RandGet : ::testing::Test {
  void SetUp() override {
    Get::clear_pool();
    Get::getrandom_syscall_is_usable().reset();
    Get::random_source() = "/dev/urandom";
  }
  void TearDown() override { SetUp(); }
};

TEST_F(RandGet, EveryEntryGetsTheSameShareOfByteValues) {
  // Each byte value 2500 times: the 62-entry alphabet must reject 248..255 and give every
  // entry exactly 4 values, so 620,000 draws of exactly 10,000 each.
  std::string bytes;
  for (int i = 0; i < 2500; ++i)
    for (int v = 0; v < 256; ++v) bytes += static_cast<char>(v);
  for (std::size_t n : {62u, 16u, 64u, 255u, 1u}) {
    std::string idx = Get::_translate(bytes, n);
    std::vector<int> count(n);
    for (unsigned char i : idx) {
      ASSERT_LT(i, n);
      ++count[i];
    }
    std::size_t per = 256 / n * 2500;
    EXPECT_EQ(idx.size(), per * n) << n;
    for (std::size_t e = 0; e < n; ++e) EXPECT_EQ(count[e], static_cast<int>(per)) << n << ":" << e;
  }
  EXPECT_EQ(Get::_translate(std::string(1, '\xF8'), 62), "") << "248 is rejected for 62 entries";
  EXPECT_EQ(Get::_translate(std::string(1, '\xF7'), 62), std::string(1, static_cast<char>(247 % 62)));
}

// Pearson's chi-square statistic of the counts of the default alphabet's entries against equal
// shares; the count of characters outside the alphabet goes to *outside.
double chi_square_over_default_alphabet(std::string_view drawn, long* outside) {
  std::array<long, 256> count{};
  for (unsigned char c : drawn) ++count[c];
  const double expected = static_cast<double>(drawn.size()) / Get::DEFAULT_ALPHABET.size();
  double chi = 0;
  for (char c : Get::DEFAULT_ALPHABET) {
    double d = count[static_cast<unsigned char>(c)] - expected;
    chi += d * d / expected;
    count[static_cast<unsigned char>(c)] = 0;
  }
  *outside = 0;
  for (long n : count) *outside += n;
  return chi;
}

// A uniform source exceeds this with probability 1e-9 (chi-square, 61 degrees of freedom), so
// the test never fails by chance; a source that folds bytes modulo 62 gives entries 0-7 a
// quarter more and exceeds it many times over.
constexpr double CHI_SQUARE_BOUND_61_DF_P1E9 = 152.0;
constexpr std::size_t UNBIASED_DRAWS = 620000;

TEST_F(RandGet, DefaultAlphabetIsUnbiased) {
  std::string s = Get::getranddata(UNBIASED_DRAWS);
  ASSERT_EQ(s.size(), UNBIASED_DRAWS);
  long outside = 0;
  EXPECT_LT(chi_square_over_default_alphabet(s, &outside), CHI_SQUARE_BOUND_61_DF_P1E9);
  EXPECT_EQ(outside, 0) << "characters outside the alphabet";
}

TEST_F(RandGet, TheBiasCheckCatchesASourceThatFoldsBytes) {
  std::string bytes = Get::getranddata(UNBIASED_DRAWS, Get::Alphabet::binary());
  std::string folded;
  for (unsigned char b : bytes) folded += Get::DEFAULT_ALPHABET[b % Get::DEFAULT_ALPHABET.size()];
  long outside = 0;
  EXPECT_GT(chi_square_over_default_alphabet(folded, &outside), CHI_SQUARE_BOUND_61_DF_P1E9);
}

TEST_F(RandGet, ByteModeGivesEveryByteValueAndTheExactLength) {
  std::string s = Get::getranddata(65536, Get::Alphabet::binary());
  ASSERT_EQ(s.size(), 65536u);
  std::set<unsigned char> values(s.begin(), s.end());
  EXPECT_EQ(values.size(), 256u);
  EXPECT_EQ(Get::getranddata(7, Get::Alphabet::from_word(Get::BINARY)).size(), 7u);
}

TEST_F(RandGet, LengthsAndAlphabets) {
  EXPECT_EQ(Get::getranddata().size(), 10u);
  EXPECT_EQ(Get::getranddata(0).size(), 10u);
  EXPECT_EQ(Get::getranddata(1).size(), 1u);
  // Lengths above the pool size are collected over several refills.
  EXPECT_EQ(Get::getranddata(10000, {}, 1).size(), 10000u);

  // Multi-byte entries: the length counts entries, not bytes.
  std::string s = Get::getranddata(50, std::vector<std::string>{"é", "ß", "x"});
  std::size_t entries = 0;
  for (std::size_t i = 0; i < s.size(); ++entries) i += (s[i] == 'x') ? 1 : 2;
  EXPECT_EQ(entries, 50u);

  // An alphabet of 16 or 64 entries needs no filter; all entries appear, nothing else does.
  for (std::size_t n : {2u, 16u, 64u, 100u, 256u}) {
    std::vector<std::string> a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(std::string(1, static_cast<char>(i)));
    std::string r = Get::getranddata(n * 200, a);
    ASSERT_EQ(r.size(), n * 200);
    std::set<unsigned char> v(r.begin(), r.end());
    EXPECT_EQ(v.size(), n);
    EXPECT_LT(*v.rbegin(), n);
  }
}

TEST_F(RandGet, RefusesBadAlphabetsAndLengths) {
  std::vector<std::string> big(257, "a");
  EXPECT_THROW(Get::getranddata(5, big), Quorix::Exception::InvalidParameter);
  EXPECT_THROW(Get::getranddata(5, std::vector<std::string>{}), Quorix::Exception::InvalidParameter);
  EXPECT_THROW(Get::Alphabet::from_word("bytes"), Quorix::Exception::InvalidParameter);
  // The length counts entries: each must be exactly one character, or the text's length is wrong.
  for (const char* bad : {"", "ab", "\xC3\xA9x", "\xE2\x82", "\xC0\x80"})
    EXPECT_THROW(Get::getranddata(5, std::vector<std::string>{"x", bad}), Quorix::Exception::InvalidParameter)
        << "entry of " << std::string(bad).size() << " bytes";
  for (const char* one : {"\xFF", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"})
    EXPECT_EQ(Get::getranddata(5, std::vector<std::string>{one}).size(), 5 * std::string(one).size());
  for (const char* bad : {"1e3", "-5", "12a", " 5", "99999999999999999999999"})
    EXPECT_THROW(Get::parse_length(bad), Quorix::Exception::InvalidParameter) << bad;
  EXPECT_EQ(Get::parse_length(""), 10u);
  EXPECT_EQ(Get::parse_length("0"), 10u);
  EXPECT_EQ(Get::parse_length("32"), 32u);
}

TEST_F(RandGet, SecondCallIsServedFromThePool) {
  Get::getranddata(10);
  // Point the fallback at nothing and claim the kernel call is unusable: only the pool can
  // serve the next call.
  Get::getrandom_syscall_is_usable() = false;
  Get::random_source() = "/nonexistent/random";
  EXPECT_EQ(Get::getranddata(100).size(), 100u);
}

TEST_F(RandGet, NeverFallsBackToAWeakGenerator) {
  Get::getrandom_syscall_is_usable() = false;
  // Missing; not a device; a device that never gives a byte (given up after a bounded number of
  // reads instead of waiting for ever).
  for (const char* source : {"/nonexistent/random", "/etc/hostname", "/dev/null"}) {
    Get::clear_pool();
    Get::random_source() = source;
    EXPECT_THROW(Get::getranddata(16), Quorix::Exception::SystemCall) << source;
  }
}

TEST_F(RandGet, RandomDeviceServesWhenTheKernelCallIsUnusable) {
  Get::getrandom_syscall_is_usable() = false;
  std::string s = Get::getranddata(5000);
  EXPECT_EQ(s.size(), 5000u);
  EXPECT_EQ(std::set<char>(s.begin(), s.end()).size(), 62u);
}

TEST_F(RandGet, ChildAfterForkDoesNotReuseTheParentsPool) {
  Get::getranddata(10);  // the parent's pool now holds about 3190 characters
  for (auto draw : {+[] { return Get::getranddata(32); },
                    +[] {
                      std::string s;
                      for (int i = 0; i < 32; ++i) s += static_cast<char>('a' + Get::get_rand_int(26));
                      return s;
                    }}) {
    draw();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string s = draw();
      ssize_t ignored = write(fds[1], s.data(), s.size());
      (void)ignored;
      _exit(0);
    }
    close(fds[1]);
    std::string parent = draw();
    std::string child(64, '\0');
    ssize_t n = read(fds[0], child.data(), child.size());
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(n, 32);
    child.resize(32);
    EXPECT_NE(parent, child);
  }
}

TEST_F(RandGet, RandIntLimits) {
  EXPECT_EQ(Get::get_rand_int(std::uint64_t{0}), 0u);
  EXPECT_EQ(Get::get_rand_int(std::uint64_t{1}), 0u);
  EXPECT_LT(Get::get_rand_int(Get::MAX_RAND_INT_LIMIT), Get::MAX_RAND_INT_LIMIT);
  EXPECT_THROW(Get::get_rand_int(Get::MAX_RAND_INT_LIMIT + 1), Quorix::Exception::InvalidParameter);
  EXPECT_LT(Get::get_rand_int(std::string_view("9223372036854775808")), Get::MAX_RAND_INT_LIMIT);
  for (const char* bad : {"", "9223372036854775809", "12x", "-1", "1.5"})
    EXPECT_THROW(Get::get_rand_int(std::string_view(bad)), Quorix::Exception::InvalidParameter) << bad;
  EXPECT_THROW(Get::_urandom_bytes(257), std::runtime_error);
  EXPECT_EQ(Get::_urandom_bytes(256).size(), 256u);
}

TEST_F(RandGet, RandIntIsUniform) {
  // Limits that do not divide 256: folding bytes would give the low values 2/256 (limit 3:
  // 86 values instead of 85) or 100% (limit 200) more weight.
  for (std::uint64_t limit : {3u, 200u}) {
    std::vector<int> count(limit);
    const int per = 2000;
    for (std::uint64_t i = 0; i < limit * per; ++i) {
      auto v = Get::get_rand_int(limit);
      ASSERT_LT(v, limit);
      ++count[v];
    }
    // 5 sigma over the binomial spread: never flaky, still catches a systematic 25% skew.
    for (std::uint64_t v = 0; v < limit; ++v) EXPECT_NEAR(count[v], per, 5 * 45) << limit << ":" << v;
  }
  for (int i = 0; i < 1000; ++i) ASSERT_LT(Get::get_rand_int(std::uint64_t{1000}), 1000u);
  EXPECT_NE(Get::get_rand_int(), Get::get_rand_int());
}

}  // namespace
