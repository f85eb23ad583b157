/*
 * Checks the reader that takes a multipart body partly from memory and partly from a descriptor,
 * and hands out header lines and part data in limited pieces. readline gives text up to a
 * separator, and read_part gives data until end_of_part is set. The reader() helper splits a text
 * between the two sources, so a test can choose where the reads fall. Tests that begin inside a
 * part set end_of_part to false by hand, as there are no headers to read first. Alarm timing and
 * refused settings are tested with readers built directly.
 */
#include "Quorix/Form/MultiPartReader.hpp"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Quorix/FileTestSupport.hpp"

namespace {

using Quorix::Form::MultiPartReader;

class FormMultiPartReader : public quorix_test::FileTest {
 protected:
  // A reader over text: the first `buffered` bytes given as already read, the rest in a file.
  MultiPartReader reader(const std::string& text, std::size_t buffered, std::size_t buffer_size,
                         const std::string& bound = "--bnd", std::size_t max_line = 0) {
    // content_length covers the whole text, including the bytes given as already read, and not
    // just what is in the file.
    quorix_test::spew(at("rest"), text.substr(buffered));
    fd_ = ::open(at("rest").c_str(), O_RDONLY);
    return MultiPartReader({.formdata = text.substr(0, buffered),
                            .fh = fd_,
                            .bound = bound,
                            .content_length = text.size(),
                            .read_buffer_size = buffer_size,
                            .max_line = max_line});
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // Holds the descriptor opened last. reader() overwrites it without closing it, so a test that
  // calls reader() in a loop closes it and sets it back to -1 after each round.
  int fd_ = -1;
};

TEST_F(FormMultiPartReader, ReadlineHandsOutUpToTheSeparatorOrWhatIsLeft) {
  // Three bytes are given and the others come two at a time, so both the boundary line and the
  // blank line are split between reads.
  auto r = reader("--bnd\r\nA: 1\r\nB: 2\r\n\r\ndata", 3, 2);
  EXPECT_EQ(r.next_part(), "--bnd\r\n");
  EXPECT_TRUE(r.inheaders);
  EXPECT_FALSE(r.end_of_part);
  EXPECT_EQ(r.readline("\r\n\r\n"), "A: 1\r\nB: 2\r\n\r\n");
  // The separator does not occur again, so the remaining bytes come out as they are instead of the
  // call failing.
  EXPECT_EQ(r.readline("\r\n\r\n"), "data");
  EXPECT_FALSE(r.has_bytes_left());
  EXPECT_FALSE(r.early_eof());
}

// Part data never includes the line end before a boundary or any piece of it, wherever the
// reads split the body.
TEST_F(FormMultiPartReader, ABoundarySplitBetweenReadsIsNeverPartData) {
  const std::string bound = "--0123456789abcdef";
  // The boundary has 18 bytes, 20 with the CR LF before it. The sizes from 17 to 21 lie around
  // both lengths, where a match held over between two reads is easiest to get wrong.
  for (std::size_t size : {1u, 2u, 3u, 7u, 17u, 18u, 19u, 20u, 21u, 40u, 64u}) {
    for (std::size_t len = 0; len < 3 * size + bound.size() + 4; ++len) {
      std::string data;
      // The pattern is rich in hyphens and line ends, so the data keeps starting something that
      // looks like the boundary and then breaks off.
      for (std::size_t i = 0; i < len; ++i) data += static_cast<char>("-\r\n0a"[i % 5]);
      std::string body = data + "\r\n" + bound + "--\r\n";
      auto r = reader(body, 0, size, bound);
      r.end_of_part = false;
      std::string got;
      while (!r.end_of_part) got += r.read_part();
      ASSERT_TRUE(r.boundary_found()) << size << " " << len;
      // The pieces add up to the data and the CR LF in front of the boundary. The boundary line
      // itself stays unread and comes from the next readline.
      ASSERT_EQ(got, data + "\r\n") << "buffer " << size << ", data " << len;
      EXPECT_EQ(r.readline(), bound + "--\r\n");
      ::close(fd_);
      fd_ = -1;
    }
  }
}

TEST_F(FormMultiPartReader, TheBodyEndingInsideAPartEndsIt) {
  std::string body = "some data without a boundary";
  auto r = reader(body, 4, 8);
  // Both counts are raised together, so the reader expects 38 bytes where 28 exist. This tells an
  // early end from a body that was read in full.
  r.content_length += 10;  // declared longer than it is
  r.bytes_left_to_read += 10;
  r.end_of_part = false;
  std::string got;
  while (!r.end_of_part) got += r.read_part();
  EXPECT_EQ(got, body);
  EXPECT_FALSE(r.boundary_found());
  EXPECT_TRUE(r.early_eof());
  EXPECT_FALSE(r.has_bytes_left());
}

TEST_F(FormMultiPartReader, ALongLineComesOutInPiecesNeverHeldWhole) {
  std::string line(1000, 'h');
  auto r = reader(line + "\r\n\r\nrest", 0, 16, "--bnd", 100);
  std::string got;
  std::size_t pieces = 0;
  do {
    auto piece = r.readline("\r\n\r\n");
    // A piece may exceed the limit of 100 by at most one read of 16 bytes. The 1004 bytes of the
    // line therefore need at least 9 pieces.
    EXPECT_LE(piece.size(), 100u + 16u);
    EXPECT_LE(r.buffered(), 100u + 16u);
    got += piece;
    ++pieces;
    EXPECT_TRUE(r.line_overflow());
  } while (r.line_continues());
  EXPECT_EQ(got, line + "\r\n\r\n");
  EXPECT_GT(pieces, 5u);
  EXPECT_EQ(r.readline("\r\n\r\n"), "rest");
  // The overflow mark belongs to one line, and the next normal line clears it.
  EXPECT_FALSE(r.line_overflow());
}

// A line limit must hold the separator: a shorter one would hand out pieces that end inside it,
// or no bytes at all, for ever.
TEST_F(FormMultiPartReader, ALineLimitShorterThanTheSeparatorIsRefused) {
  // The limit is measured against the separator's length: 4 is enough for the four-byte separator
  // and 1 for "\n", but 1 is too short for "\r\n". A limit of 0, the helper's default, gives whole
  // lines in the other tests.
  struct Case {
    std::size_t limit;
    const char* separator;
    bool refused;
  } cases[] = {{1, "\r\n\r\n", true},  {2, "\r\n\r\n", true}, {3, "\r\n\r\n", true},
               {4, "\r\n\r\n", false}, {1, "\n", false},      {1, "\r\n", true}};
  for (const auto& c : cases) {
    std::string text = "A: 1\r\nB: 2\r\n\r\nrest";
    auto r = reader(text, 0, 2, "--bnd", c.limit);
    if (c.refused) {
      EXPECT_THROW(r.readline(c.separator), std::runtime_error) << c.limit << " " << c.separator;
    } else {
      std::string got;
      do got += r.readline(c.separator);
      while (r.line_continues());
      EXPECT_TRUE(got.ends_with(c.separator)) << c.limit;
    }
    ::close(fd_);
    fd_ = -1;
  }
}

TEST_F(FormMultiPartReader, EachReadIsGuardedByTheAlarm) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // A read may take 50 seconds but the whole body has 20 left, so the alarm has to be set to the
  // smaller figure.
  MultiPartReader r({.fh = p[0],
                     .bound = "--b",
                     .content_length = 10,
                     .read_buffer_size = 4,
                     .read_timeout = 50,
                     .end_time = ::time(nullptr) + 20});
  (void)!::write(p[1], "ab\n", 3);
  EXPECT_EQ(r.readline("\n"), "ab\n");  // the alarm armed for that read is still running
  // getitimer looks at the timer without changing it. The alarm is switched off afterwards, or it
  // would end the test program some seconds later.
  itimerval left{};
  ::getitimer(ITIMER_REAL, &left);
  EXPECT_GT(left.it_value.tv_sec, 15);  // the deadline's 20 seconds, not the 50 of a read
  EXPECT_LE(left.it_value.tv_sec, 20);
  ::alarm(0);
  ::close(p[0]);
  ::close(p[1]);
}

TEST_F(FormMultiPartReader, MadeWithoutWhatItNeeds) {
  // Each construction lacks one thing: a buffer size, a boundary, a valid descriptor.
  EXPECT_THROW(MultiPartReader({.fh = 0, .bound = "--b", .content_length = 5, .read_buffer_size = 0}),
               std::runtime_error);
  EXPECT_THROW(MultiPartReader({.fh = 0, .content_length = 5, .read_buffer_size = 10}), std::runtime_error);
  EXPECT_THROW(MultiPartReader({.fh = -1, .bound = "--b", .content_length = 5, .read_buffer_size = 10}),
               std::runtime_error);
  EXPECT_NE(quorix_test::slurp("/usr/local/quorix/logs/panic_log").find("(fh)"), std::string::npos);
}

}  // namespace
