// Mark-up elements and links of the handle base, in the three output contexts, and the
// encoding of outside text for a context.
#include <gtest/gtest.h>

#include "Quorix/Locale.hpp"

namespace {

using namespace Quorix;
using Utils = CPAN::Locale::Maketext::Utils;

// Renders phrases and direct calls as HTML, as text with terminal styles and as plain text, and
// compares the exact output. The context is state of the handle, so it is set before the rendering
// that depends on it. Attribute strings are built by a static helper that is also tested alone.
// The later tests follow text from arguments: maketext puts it into the mark-up without expanding
// it, and encoding it for the context is a separate step that the caller takes first.
constexpr const char* B = "\x1b[1m";
constexpr const char* I = "\x1b[3m";
constexpr const char* U = "\x1b[4m";
// Ends any of the three styles above, so expected terminal text is always an opening sequence, the
// text and this reset.
constexpr const char* R = "\x1b[0m";

// Joins the style constants with text at run time, since pointers cannot be concatenated the way
// adjacent literals are.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

// The tables fill this by position, so the three expected texts must stay in the order HTML,
// terminal, plain.
struct MarkupCase {
  const char* phrase;
  std::vector<Value> args;
  std::string html, ansi, plain;
};

class Markup : public ::testing::Test {
 protected:
  // Takes the handle from get_handle, so a context set in one test may still be set in the next; a
  // test that renders must choose its own.
  void SetUp() override { h = Locale::get_handle(); }
  Locale::HandlePtr h;
};

TEST_F(Markup, EveryMethodInEveryContext) {
  // Attributes show up only in HTML; the other contexts keep the text and, where it matters, the
  // title or address in brackets. Elements without a terminal style, such as sup or block, give
  // the same text in both. An image with a missing or empty alt text uses its address instead. All
  // words after the text of "class" go into one attribute, so a and b give class="a b". The
  // "_type" argument is an instruction to the link, not an attribute: "offsite" turns into a
  // target and a class.
  const MarkupCase cases[] = {
      {"[output,strong,Bold _1]", {"Ann"}, "<strong>Bold Ann</strong>", cat({B, "Bold Ann", R}), "Bold Ann"},
      {"[output,strong,x,id,k]", {}, "<strong id=\"k\">x</strong>", cat({B, "x", R}), "x"},
      {"[output,em,It]", {}, "<em>It</em>", cat({I, "It", R}), "It"},
      {"[output,underline,Un]", {}, "<span style=\"text-decoration: underline\">Un</span>", cat({U, "Un", R}), "Un"},
      {"[output,sup,2]", {}, "<sup>2</sup>", "2", "2"},
      {"[output,sub,2]", {}, "<sub>2</sub>", "2", "2"},
      {"[output,inline,in,class,c]", {}, "<span class=\"c\">in</span>", "in", "in"},
      {"[output,attr,in,title,t]", {}, "<span title=\"t\">in</span>", "in", "in"},
      {"[output,block,bl]", {}, "<div>bl</div>", "bl", "bl"},
      {"[output,class,Text,a,b]", {}, "<span class=\"a b\">Text</span>", cat({B, "Text", R}), "Text"},
      {"[output,class,Text]", {}, "<span class=\"\">Text</span>", cat({B, "Text", R}), "Text"},
      {"[output,img,/i.png,Logo _1]", {"Q"}, "<img src=\"/i.png\" alt=\"Logo Q\"/>", "Logo Q", "Logo Q"},
      {"[output,img,/i.png,,width,5]", {}, "<img src=\"/i.png\" alt=\"/i.png\" width=\"5\"/>", "/i.png", "/i.png"},
      {"[output,img,/i.png]", {}, "<img src=\"/i.png\" alt=\"/i.png\"/>", "/i.png", "/i.png"},
      // The image writes src and alt itself.
      {"[output,img,/i.png,A,src,/evil,alt,B,id,x]", {}, "<img src=\"/i.png\" alt=\"A\" id=\"x\"/>", "A", "A"},
      {"[output,abbr,DNS,Domain Name System]",
       {},
       "<abbr title=\"Domain Name System\">DNS</abbr>",
       "DNS (Domain Name System)",
       "DNS (Domain Name System)"},
      {"[output,abbr,A _1,B _1,title,x,id,y]",
       {"z"},
       "<abbr title=\"B _1\" id=\"y\">A _1</abbr>",
       "A _1 (B _1)",
       "A _1 (B _1)"},
      {"[output,acronym,TLS,Transport Layer Security]",
       {},
       "<abbr title=\"Transport Layer Security\" class=\"initialism\">TLS</abbr>",
       "TLS (Transport Layer Security)",
       "TLS (Transport Layer Security)"},
      {"[output,acronym,TLS,T,class,big]",
       {},
       "<abbr title=\"T\" class=\"initialism big\">TLS</abbr>",
       "TLS (T)",
       "TLS (T)"},
      {"[output,url,https://x.example/]",
       {},
       "<a href=\"https://x.example/\">https://x.example/</a>",
       "https://x.example/",
       "https://x.example/"},
      {"[output,url,_1,Docs]",
       {"https://x.example/"},
       "<a href=\"https://x.example/\">Docs</a>",
       "Docs (https://x.example/)",
       "Docs (https://x.example/)"},
      {"[output,url,_1,Docs,_type,offsite]",
       {"https://x.example/"},
       "<a target=\"_blank\" class=\"offsite\" href=\"https://x.example/\">Docs</a>",
       "Docs (https://x.example/)",
       "Docs (https://x.example/)"},
      {"[output,url,_1,html,See _2,plain,See _2 at _1,id,l]",
       {"https://x.example/", "docs"},
       "<a id=\"l\" href=\"https://x.example/\">See docs</a>",
       "See docs at https://x.example/",
       "See docs at https://x.example/"},
      // A plain form that the expansion leaves as it is gets the address after it, even when it
      // already holds the address.
      {"[output,url,https://x.example/,plain,Go to https://x.example/]",
       {},
       "<a href=\"https://x.example/\">https://x.example/</a>",
       "Go to https://x.example/ https://x.example/",
       "Go to https://x.example/ https://x.example/"},
      {"[output,url,_1,plain,Visit _2]",
       {"https://x.example/", "us"},
       "<a href=\"https://x.example/\">https://x.example/</a>",
       "Visit us https://x.example/",
       "Visit us https://x.example/"},
      {"[output,url,_1,plain,]",
       {"https://x.example/"},
       "<a href=\"https://x.example/\">https://x.example/</a>",
       "https://x.example/ https://x.example/",
       "https://x.example/ https://x.example/"},
      {"[output,url,,Nowhere]", {}, "<a href=\"\">Nowhere</a>", "Nowhere ()", "Nowhere ()"},
      {"[output,quorix_error,begin]Failed[output,quorix_error,end]",
       {},
       "<b style=\"color:#cc0000\">Failed</b>",
       "\x1b[1;31mFailed\x1b[0m",
       "Failed"},
      {"[output,quorix_error,middle]", {}, "", "", ""},
  };
  for (const auto& c : cases) {
    // The first element names std::pair so that the type of the list can be deduced; the other two
    // are then converted to it. The pointers refer into the current case and avoid copying its
    // texts.
    for (const auto& [context, expected] : {std::pair{"html", &c.html}, {"ansi", &c.ansi}, {"plain", &c.plain}}) {
      // The same phrase is rendered three times on one handle, so output or compiled text tied to
      // an earlier context would show up here as a mismatch.
      h->set_context(context);
      EXPECT_EQ(h->maketext(c.phrase, c.args), *expected) << c.phrase << " in " << context;
    }
  }
}

TEST_F(Markup, AttributeListsPairsMapsStripAndAddIns) {
  // Attributes come as names and values in turn, optionally with a map at the end.
  struct Case {
    std::vector<Value> attrs;
    std::string expected;
  };
  // The map is set aside before the list is counted, so "id", "a" and a map is not an odd list.
  // Map entries follow the pairs in sorted order: "lang" comes before "title" although it was
  // given second.
  const Case plain[] = {
      {{}, ""},
      {{"id", "a"}, " id=\"a\""},
      {{"skipped", "id", "a"}, " id=\"a\""},  // odd: the first element is not an attribute
      {{"id", "a", Value{{"title", "t"}, {"lang", "de"}}}, " id=\"a\" lang=\"de\" title=\"t\""},
      {{Value{{"src", "x"}, {"id", "m"}}}, " id=\"m\""},
      {{"src", "x", "id", "p"}, " id=\"p\""},
  };
  for (const auto& c : plain) {
    // The helper takes a list it may change, so each case is copied first. The name "src" is
    // passed as one to leave out, which holds for pairs and for map entries.
    std::vector<Value> a = c.attrs;
    EXPECT_EQ(Utils::get_attr_str(a, {"src"}), c.expected) << Value(c.attrs).dump();
  }
  // An add-in is merged with the caller's value of that name and appears once; in a map the
  // merged value is written back.
  std::vector<Value> none;
  // An add-in is written even when the caller gave no attributes.
  EXPECT_EQ(Utils::get_attr_str(none, {}, {{"class", "k"}}), " class=\"k\"");
  std::vector<Value> pair = {"class", "mine", "id", "x"};
  // The added value goes in front of the caller's and takes the place of that pair, so "class"
  // still comes before "id".
  EXPECT_EQ(Utils::get_attr_str(pair, {}, {{"class", "k"}}), " class=\"k mine\" id=\"x\"");
  std::vector<Value> mapped = {Value{{"class", "mine"}}};
  EXPECT_EQ(Utils::get_attr_str(mapped, {}, {{"class", "k"}}), " class=\"k mine\"");
  // The caller's own map has changed after the call, which matters to code that wants to use the
  // same list again.
  EXPECT_EQ(mapped[0]["class"], "k mine");
}

TEST_F(Markup, DirectCallsWithAMapOfAttributes) {
  h->set_context("html");
  // Pairs and a map can be mixed; the pairs are written first.
  const Value attrs[] = {"id", "x", Value{{"class", "c"}}};
  EXPECT_EQ(h->output_strong("t", attrs), "<strong id=\"x\" class=\"c\">t</strong>");
  // An odd list: the first element is the link text, and the pairs start after it. In the result
  // the attribute from the map comes first and the address last.
  const Value url[] = {"Text", "_type", "offsite", Value{{"rel", "noopener"}}};
  EXPECT_EQ(h->output_url("https://e.example/", url),
            "<a rel=\"noopener\" target=\"_blank\" class=\"offsite\" href=\"https://e.example/\">Text</a>");
  // Absent values are empty texts.
  EXPECT_EQ(h->output_em(Value()), "<em></em>");
  EXPECT_EQ(h->output_url(Value()), "<a href=\"\"></a>");
  h->set_context("plain");
  // Both the short form and its title are empty here, but the brackets around the title remain.
  EXPECT_EQ(h->output_abbr(Value()), " ()");
}

// Text from a caller's argument is never expanded: no embedded call, no "_N" reference, also
// when the argument is a list or a map (whose text holds its elements and keys).
TEST_F(Markup, ArgumentTextIsNeverExpanded) {
  // Holds several things that would be expanded in a phrase, and an entity that would change if
  // the text were encoded on the way.
  const Value text = "chr(60)numf(1234) _2 @strong(x) &amp;";
  // The same text alone, in an array next to a reference, and inside a map whose key is itself a
  // reference.
  const Value forms[] = {text, Value::array({text, "_0"}), Value{{"_2", Value::array({text})}}};
  for (const Value& first : forms) {
    const std::vector<Value> hostile = {first, "SECOND"};
    for (const char* context : {"html", "ansi", "plain"}) {
      h->set_context(context);
      // None of these phrases mentions the second argument, so "SECOND" can get into the output
      // only if a reference inside the first one was followed.
      for (const char* phrase : {"[output,strong,_1]", "[output,inline,_1]", "[output,class,_1,c]",
                                 "[output,img,x.png,_1]", "[output,url,u,_1]", "[output,url,u,html,_1,plain,_1]",
                                 "[output,abbr,_1,_1]", "[output,asis,_1]", "[asis,_1]"}) {
        std::string out = h->maketext(phrase, hostile);
        // Only the plain string can be looked for literally; a list or map appears as its
        // serialized text.
        if (first.is_string()) {
          EXPECT_NE(out.find("chr(60)numf(1234) _2 @strong(x) &amp;"), std::string::npos)
              << phrase << " in " << context << ": " << out;
        }
        EXPECT_EQ(out.find("SECOND"), std::string::npos) << phrase << " in " << context << ": " << out;
        // The class name would show that "_0", the handle itself in bracket notation, was filled
        // in.
        EXPECT_EQ(out.find("Quorix::Locale"), std::string::npos) << phrase << " in " << context << ": " << out;
      }
    }
  }
}

TEST_F(Markup, OutsideTextIsEncodedForTheContext) {
  // Mixes mark-up characters, control characters and a two-byte control code with a newline and a
  // tab. The literal is split before "1m" because a hex escape takes every hex digit that follows
  // and would swallow the 1.
  const std::string hostile =
      "<script>\"x\" & 'y'\x1b[2J\x07\xC2\x9B"
      "1m\n\t";
  h->set_context("html");
  // HTML encoding replaces the five mark-up characters and leaves control characters as they are.
  EXPECT_EQ(h->encode_for_context(hostile),
            "&lt;script&gt;&quot;x&quot; &amp; &#39;y&#39;\x1b[2J\x07\xC2\x9B"
            "1m\n\t");
  h->set_context("ansi");
  // For the terminal it is the reverse: control bytes become visible text such as \x1B, both bytes
  // of the two-byte code included, while newline, tab and mark-up characters stay.
  EXPECT_EQ(h->encode_for_context(hostile), "<script>\"x\" & 'y'\\x1B[2J\\x07\\xC2\\x9B1m\n\t");
  h->set_context("plain");
  EXPECT_EQ(h->encode_for_context(hostile), hostile);
  h->set_context("html");
  // Covers nesting and types: strings are encoded at each depth, while numbers and the absent
  // value keep their type and place.
  const Value args[] = {"<b>", 5, Value(), Value::array({"<i>", Value::array({"&"}), 7})};
  auto encoded = h->encode_args_for_context(args);
  EXPECT_EQ(encoded,
            (std::vector<Value>{"&lt;b&gt;", 5, Value(), Value::array({"&lt;i&gt;", Value::array({"&amp;"}), 7})}));
  // The encoded text goes through maketext unchanged, so it is encoded exactly once.
  EXPECT_EQ(h->maketext("[output,strong,_1]", encoded), "<strong>&lt;b&gt;</strong>");
}

}  // namespace
