// Output context, mark-up dispatch and characters of the handle base, through the program's
// locale handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Quorix/Carp.hpp"
#include "Quorix/Locale.hpp"

namespace {

using namespace Quorix;
using Utils = CPAN::Locale::Maketext::Utils;

// UTF-8 bytes of U+FFFD, the character expected below wherever a number names no character.
constexpr std::string_view FFFD = "\xEF\xBF\xBD";

// Standard input that is no terminal, whatever ran the test.
void stdin_from_dev_null() {
  // The assertions return from this helper only, so a failure here marks the test as failed but
  // the calling test still runs on.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // dup2 changes descriptor 0 for the whole process, and nothing puts the old standard input back,
  // so later tests in the same run also read from /dev/null.
  ASSERT_EQ(::dup2(fd, 0), 0);
  ::close(fd);
}

// OUTPUT_FORMAT and DEFAULT_OUTPUT_CONTEXT are shared by the whole process and are read when a
// handle is made, so each must be set before the call that makes the handle.
TEST(OutputContext, ErrorReportFormatSetsTheContextOfNewHandles) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"html", "html"}, {"xml", "plain"}, {"text", std::nullopt}};
  for (const auto& [format, context] : cases) {
    Carp::OUTPUT_FORMAT = format;
    auto h = Locale::get_non_singleton_handle();
    // t_STDIN is looked at before get_context, because the first question may itself choose a
    // context. For "text" get_context is not asked at all: the answer would depend on the standard
    // input of whoever runs the test.
    EXPECT_EQ(h->t_STDIN.has_value(), context.has_value()) << format;
    if (context) {
      EXPECT_EQ(h->get_context(), *context) << format;
    }
  }
  Carp::OUTPUT_FORMAT = "html";
  // The format is still "html" here, so "ansi" shows that the default context wins over the one
  // derived from the format.
  Locale::Context::DEFAULT_OUTPUT_CONTEXT() = "ansi";
  EXPECT_EQ(Locale::get_non_singleton_handle()->get_context(), "ansi");
  // An unknown default stops the handle from being made, while an unknown name given to
  // set_context only brings a warning.
  Locale::Context::DEFAULT_OUTPUT_CONTEXT() = "braille";
  EXPECT_THROW(Locale::get_non_singleton_handle(), std::runtime_error);
  // Without this reset the unknown name would stay in force, and later tests that make a handle
  // this way would throw.
  Locale::Context::DEFAULT_OUTPUT_CONTEXT().reset();
}

TEST(OutputContext, ChosenFromStandardInputUntilSet) {
  stdin_from_dev_null();
  Carp::OUTPUT_FORMAT = "text";  // no format that decides the context
  auto h = Locale::get_non_singleton_handle();
  EXPECT_FALSE(h->t_STDIN.has_value()) << "no context is chosen before the first question";
  EXPECT_EQ(h->get_context(), "html");
  h->set_context("plain");
  EXPECT_EQ(h->get_context(), "plain");
  EXPECT_TRUE(h->context_is_plain());
  h->set_context("ansi");
  EXPECT_TRUE(h->context_is_ansi());
  // Called without a name, set_context drops "ansi" and lets standard input decide again, which is
  // "html" for /dev/null.
  h->set_context();
  EXPECT_EQ(h->get_context(), "html");
  // Each set_context_ shortcut returns the context it replaces: first "html", then the "plain"
  // that this line has just set.
  EXPECT_EQ(h->set_context_plain(), "html");
  EXPECT_EQ(h->set_context_html(), "plain");
}

// The terminal is put on descriptor 0 of a forked child, so the standard input of the test process
// stays as it was. The child reports through its exit status: 0 for the right answers, 1 for wrong
// ones, 2 when the terminal could not be set up.
TEST(OutputContext, TerminalOnStandardInputMeansAnsi) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // grantpt and unlockpt must come before the slave side is opened; the open may fail on a pair
  // that is still locked.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // ptsname may hand out a static buffer, so the name is copied into a string before the fork.
  std::string slave_name = ::ptsname(master);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    // _exit leaves without running exit handlers or flushing stdio buffers copied from the parent,
    // which could otherwise print the parent's pending output twice.
    if (slave < 0 || ::dup2(slave, 0) != 0) ::_exit(2);
    Carp::OUTPUT_FORMAT = "text";
    auto h = Locale::get_non_singleton_handle();
    ::_exit(h->get_context() == "ansi" && h->maketext("[output,chr,38]") == "&" ? 0 : 1);
  }
  int status = 0;
  // The master side stays open until the child has ended; closing it earlier would hang up the
  // terminal the child is testing.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  // WEXITSTATUS means something only for a child that exited normally, so a child killed by a
  // signal has to stop the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(OutputContext, UnknownNameIsWarnedAboutAndReadsAsAnsi) {
  auto h = Locale::get_non_singleton_handle();
  ::testing::internal::CaptureStderr();
  h->set_context("fancy");
  std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(warning.find("fancy"), std::string::npos);
  EXPECT_EQ(h->get_context(), "ansi");
  // The context handed back is "ansi", the one in effect, and not the unknown name that was set.
  EXPECT_EQ(h->set_context_html(), "ansi");
}

TEST(OutputContext, MaketextInAContextRestoresThePreviousOne) {
  auto h = Locale::get_non_singleton_handle();
  h->set_context("html");
  // Character 38 makes the context visible in the result: "&" in plain, "&amp;" in html. The
  // handle's own context must be the same before and after the call.
  EXPECT_EQ(h->maketext_plain_context("A [output,chr,38] B"), "A & B");
  EXPECT_EQ(h->get_context(), "html");
  EXPECT_EQ(h->maketext("A [output,chr,38] B"), "A &amp; B");
  h->set_context("plain");
  EXPECT_EQ(h->maketext_html_context("[output,lt]"), "&lt;");
  EXPECT_EQ(h->get_context(), "plain");
  EXPECT_EQ(h->maketext_ansi_context("[output,lt]"), "<");
  EXPECT_EQ(h->get_context(), "plain");
}

// ---- Characters -------------------------------------------------------------------------------

struct ChrCase {
  // A number, or a string of digits, is a character code; another string has to be exactly one
  // character. An expected value of nullopt means no result at all, which is not the same as an
  // empty string.
  Value value;
  const char* context;
  std::optional<std::string> expected;
};

TEST(OutputChr, EntityTableAndCharacters) {
  // The codes without a character sit at the edges: 1114112 is 0x110000, one past the last code
  // point, while 55296 (0xD800) and 57343 (0xDFFF) are the first and last surrogates. The long run
  // of nines does not fit in 64 bits and must not wrap into a valid code. Leading zeros are no
  // overflow, so the long string ending in 38 is still "&".
  const ChrCase cases[] = {
      {38, "html", "&amp;"},
      {38, "plain", "&"},
      {"38", "ansi", "&"},
      {34, "html", "&quot;"},
      {147, "html", "&quot;"},
      {148, "html", "&quot;"},
      {39, "html", "&#39;"},
      {145, "html", "&#39;"},
      {146, "html", "&#39;"},
      {60, "html", "&lt;"},
      {62, "html", "&gt;"},
      {173, "html", "&shy;"},
      {173, "plain", "\xC2\xAD"},
      {169, "plain", "\xC2\xA9"},
      {169, "html", "\xC2\xA9"},
      {65, "html", "A"},
      {"\"", "html", "&quot;"},
      {"&", "html", "&amp;"},
      {"'", "html", "&#39;"},
      {"<", "html", "&lt;"},
      {">", "html", "&gt;"},
      {"<", "plain", "<"},
      {"a", "html", "a"},
      {"a", "plain", "a"},
      {"\xC3\xA9", "plain", "\xC3\xA9"},
      // Not one character: nothing.
      {"ab", "html", std::nullopt},
      {"ab", "plain", std::nullopt},
      {"", "plain", std::nullopt},
      {"-5", "plain", std::nullopt},
      {Value(), "plain", std::nullopt},
      // Numbers that name no character.
      {1114112, "plain", std::string(FFFD)},
      {"55296", "plain", std::string(FFFD)},
      {"57343", "html", std::string(FFFD)},
      {"99999999999999999999", "plain", std::string(FFFD)},
      {"00000000000000000000000000038", "html", "&amp;"},
  };
  auto h = Locale::get_handle();
  for (const auto& c : cases) {
    // The handle keeps its context from row to row, so every row sets its own.
    h->set_context(c.context);
    EXPECT_EQ(h->output_chr(c.value), c.expected) << c.value << " in " << c.context;
  }
}

TEST(OutputChr, ShortcutsNbspAndEncoding) {
  auto h = Locale::get_non_singleton_handle();
  h->set_context("html");
  EXPECT_EQ(h->output_amp() + h->output_lt() + h->output_gt() + h->output_apos() + h->output_quot() + h->output_shy(),
            "&amp;&lt;&gt;&#39;&quot;&shy;");
  // The no-break space comes out as the character itself even in html, unlike the soft hyphen
  // above, which becomes an entity there.
  for (auto ctx : {"html", "ansi", "plain"}) {
    h->set_context(ctx);
    EXPECT_EQ(h->output_nbsp(), "\xC2\xA0") << ctx;
  }
  // A handle in another encoding gets the character's bytes in that encoding.
  h->set_context("plain");
  // In this encoding 169 is the single byte A9, where UTF-8 needs the two bytes C2 A9.
  h->encoding_ = "ISO-8859-1";
  EXPECT_EQ(h->output_chr(169), "\xA9");
  // A character the encoding lacks is the replacement character, or "?" where that is
  // missing too; never the encoding's control-character stand-in.
  const std::tuple<const char*, Value, std::string> missing[] = {
      {"ISO-8859-1", 8364, "?"},      {"ISO-8859-1", "99999999999999999999", "?"}, {"US-ASCII", 233, "?"},
      {"windows-1252", 8364, "\x80"}, {"UTF-16BE", 1114112, "\xFF\xFD"},           {"UTF-16BE", 8364, "\x20\xAC"},
  };
  // The replacement is itself converted. UTF-16BE has U+FFFD, so 1114112 gives the bytes FF FD;
  // ISO-8859-1 lacks it and falls back to "?". Code 8364 is 0x20AC: windows-1252 has it at 80, so
  // that row is a real conversion.
  for (const auto& [encoding, code, expected] : missing) {
    h->encoding_ = encoding;
    EXPECT_EQ(h->output_chr(code), expected) << encoding << " " << code;
  }
  h->encoding_ = "no-such-encoding";
  // The unknown encoding matters only once a character needs converting: 169 throws, while 65 on
  // the next line still gives "A".
  EXPECT_THROW(h->output_chr(169), std::runtime_error);
  EXPECT_EQ(h->output_chr(65), "A");
}

// ---- Dispatch and embedded calls ----------------------------------------------------------------

TEST(Output, DispatchesToTheMarkupMethodOrGivesTheTextBack) {
  auto h = Locale::get_non_singleton_handle();
  h->set_context("html");
  EXPECT_EQ(h->output("amp", Value()), "&amp;");
  // A name that was found is kept in the cache; the unknown name below must leave no entry.
  EXPECT_EQ(h->_output_function_cache.count("amp"), 1u);
  // Cleared first, so that the ENOSYS seen afterwards can only come from the call in between.
  errno = 0;
  // The fallback still expands embedded calls in the text it gives back, hence "&amp;" for
  // chr(38).
  EXPECT_EQ(h->output("no_such_function", "text chr(38)"), "text &amp;");
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_EQ(h->_output_function_cache.count("no_such_function"), 0u);
  EXPECT_EQ(h->output_asis(""), "");
  EXPECT_EQ(h->output_asis(Value()), std::nullopt);
  EXPECT_EQ(h->output("asis", ""), "");
  EXPECT_EQ(h->asis("x (y)"), "x (y)");
}

struct EmbedCase {
  const char* phrase;
  std::vector<Value> args;
  const char* context;
  const char* expected;
};

TEST(Output, OnlyThePhrasesOwnTextExpandsEmbeddedCalls) {
  // In the row with "_*" the two arguments "chr(" and "38)" stay separate, and asis gives back
  // only the first, so they never join into a call. In the row where "numf(1" from an argument
  // meets the phrase's own chr(38), only the latter is expanded, giving "numf(1&". An escaped ")"
  // belongs to the argument: @asis(a\)b) gives "a)b".
  const EmbedCase cases[] = {
      {"[output,asis,chr(38) and chr(60)]", {}, "plain", "& and <"},
      {"[output,asis,chr(38) and chr(60)]", {}, "html", "&amp; and &lt;"},
      {"[output,asis,@chr(60) @amp() @nbsp(x)]", {}, "html", "&lt; &amp; \xC2\xA0"},
      {"[output,asis,@asis(a\\)b) (c)]", {}, "plain", "a)b (c)"},
      {"[output,asis,numf(1234567) (n)]", {}, "plain", "1,234,567 (n)"},
      {"[output,asis,a &amp; b (c)]", {}, "plain", "a & b (c)"},
      {"[output,asis,a &amp; b]", {}, "plain", "a &amp; b"},  // no "(": nothing to expand
      {"[asis,chr(38) (x)]", {}, "plain", "& (x)"},
      {"[output,asis,@no_such(x) chr(38)]", {}, "plain", "@no_such(x) &"},
      // Text from the caller's arguments is never expanded.
      {"[output,asis,_1]", {"chr(38) @chr(60) numf(5) &amp; (x)"}, "plain", "chr(38) @chr(60) numf(5) &amp; (x)"},
      {"[asis,_1]", {"@amp() (x)"}, "html", "@amp() (x)"},
      {"[output,asis,_*]", {"chr(", "38)"}, "plain", "chr("},
      {"[output,chr,_1]", {"chr(38)"}, "plain", ""},
      // Not even when an embedded call of the phrase brings the argument in: its result is
      // never scanned again by the later passes.
      {"[output,asis,@asis_for_tests(_1) (x)]", {"chr(60)numf(1234)&amp;"}, "plain", "chr(60)numf(1234)&amp; (x)"},
      {"[output,asis,@asis_for_tests(_1) (x)]", {"chr(60)numf(1234)"}, "html", "chr(60)numf(1234) (x)"},
      {"[output,asis,@strong(_1) chr(38)]", {"chr(60)"}, "html", "<strong>chr(60)</strong> &amp;"},
      {"[output,asis,@asis_for_tests(_1)chr(38)]", {"@amp() numf(1"}, "plain", "@amp() numf(1&"},
      {"Plain _1 chr(38) [_1]", {"chr(60)"}, "plain", "Plain _1 chr(38) chr(60)"},
  };
  auto h = Locale::get_handle();
  for (const auto& c : cases) {
    h->set_context(c.context);
    EXPECT_EQ(h->maketext(c.phrase, c.args), c.expected) << c.phrase << " in " << c.context;
  }
}

// Calls that no ")" closes are given up at once: the scan does not start again at each one
// (which, for this many, would take far longer than the test may run).
TEST(Output, UnclosedEmbeddedCallsAreScannedOnce) {
  // Eight characters 400,000 times make 3.2 million. A scan to the end from each opening would
  // read about 640 billion characters, a single pass reads each one once.
  std::string calls;
  for (int i = 0; i < 400000; ++i) calls += "@strong(";
  // An escaped ")" closes none of them.
  const std::string text = "@em(a) chr(38) " + calls + " \\)";
  auto h = Locale::get_handle();
  h->set_context("plain");
  // EXPECT_TRUE with == keeps a failure from printing megabytes of text, as EXPECT_EQ would. The
  // closed calls in front are still expanded, and the unclosed ones keep their text, down to the
  // backslash before ")".
  EXPECT_TRUE(h->expand_embedded_methods(text) == "a & " + calls + " \\)");
  h->set_context("html");
  EXPECT_TRUE(h->maketext("[output,asis," + text + "]") == "<em>a</em> &amp; " + calls + " \\)");
}

TEST(Output, EmbeddedArgumentsComeFromThePhraseCall) {
  auto h = Locale::get_handle();
  h->set_context("plain");
  // _9 lies past the two arguments and becomes empty, and _0 is the class name of the handle. The
  // "_1" inside the second argument is not replaced in turn.
  EXPECT_EQ(h->maketext("[output,asis_for_tests,Hi _1 and _2 _9._0]", {"Ann", "_1 chr(38)"}),
            "Hi Ann and _1 chr(38) .Quorix::Locale::en");
  // The _1 inside the word "file_1" is no reference, and an index too large for an integer type
  // counts as a missing argument and does not wrap to a small one.
  EXPECT_EQ(h->maketext("[output,asis_for_tests,file_1 _99999999999999999999999]", {"x"}), "file_1 ");
  // Outside a phrase call there is no argument list to take from.
  EXPECT_EQ(h->output_asis_for_tests("Hi _1"), "Hi _1");
  EXPECT_EQ(h->output_asis_for_tests(Value()), std::nullopt);
}

TEST(Output, PunycodePair) {
  auto h = Locale::get_handle();
  // The literal is split because a hex escape takes every hex digit that follows: without the
  // break the "c" of "cher" would be read as part of \xBC.
  EXPECT_EQ(h->output_encode_puny("b\xC3\xBC"
                                  "cher.example"),
            "xn--bcher-kva.example");
  EXPECT_EQ(h->output_decode_puny("xn--bcher-kva.example"),
            "b\xC3\xBC"
            "cher.example");
  // A name that is already ASCII gets no "xn--" prefix.
  EXPECT_EQ(h->output_encode_puny("plain.example"), "plain.example");
  EXPECT_EQ(h->maketext("[output,encode_puny,_1]", {"\xE4\xBE\x8B\xE3\x81\x88.jp"}), "xn--r8jz45g.jp");
  EXPECT_THROW(h->output_decode_puny("xn--99999999999999999"), std::runtime_error);
  // FF never occurs in valid UTF-8, so the input fails before there is anything to encode.
  EXPECT_THROW(h->output_encode_puny("\xFF.example"), std::runtime_error);
}

TEST(Output, GraphemeMapIsACopy) {
  auto copy = Utils::get_grapheme_helper_hashref();
  // The size is checked before operator[] is used, since that would add an entry for a missing
  // key.
  EXPECT_EQ(copy.size(), 9u);
  EXPECT_EQ(copy["ellipsis"], "\xE2\x80\xA6");
  copy["ellipsis"] = "...";
  EXPECT_EQ(Utils::get_grapheme_helper_hashref()["ellipsis"], "\xE2\x80\xA6");
  Locale::get_handle();
  EXPECT_EQ(Locale::Grapheme().at("copyright"), "\xC2\xA9");
}

}  // namespace
