/*
 * Reads template source into a Document in two passes. Lexer splits the source into literal text
 * and [% ... %] directives, chomps whitespace beside them and breaks the directives into tokens;
 * Grammar then walks the tokens by recursive descent and builds Node trees, putting BLOCK bodies
 * into the document's block map. Expressions inside strings and namespace code go through a new
 * Lexer and Grammar that share the document and the nesting counter with the outer ones. Lexing is
 * complete before the grammar starts, since the grammar looks ahead, steps back and holds
 * references into the token list.
 */
#include "Quorix/Template/Engine/Parser.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "Quorix/Text.hpp"

namespace Quorix::Template::Engine {
namespace {

// SQuote and DQuote hold the text between the quotes with its escapes still in place. Semi stands
// for a written ';' and also for the end of a directive.
enum class Tok { Text, Name, Keyword, Number, SQuote, DQuote, Punct, Filename, Semi, End };

// dir, pos and len point back into Lexer::directives so that Grammar::source_between can cut out
// an argument as written; Text and End tokens keep dir at -1. line is where the token ends, so a
// string over two lines counts as being on the second.
struct Token {
  Tok type;
  std::string text;
  int line = 0;
  int dir = -1;         // index of the directive the token came from
  std::size_t pos = 0;  // offset in that directive's text
  std::size_t len = 0;
};

// The match is exact and upper case: and, or, not, div and mod arrive as names, which the
// expression productions test for. Words without a step in simple_statement, such as WHILE, are
// listed so that they are reported as unsupported instead of being read as variables.
const std::set<std::string, std::less<>>& keywords() {
  static const std::set<std::string, std::less<>> k = {
      "GET",    "CALL",    "SET",     "DEFAULT", "INCLUDE", "PROCESS", "BLOCK",   "END",    "USE",
      "FILTER", "AND",     "OR",      "NOT",     "DIV",     "MOD",     "IF",      "UNLESS", "ELSE",
      "ELSIF",  "FOR",     "FOREACH", "NEXT",    "LAST",    "IN",      "WRAPPER", "INSERT", "MACRO",
      "PERL",   "RAWPERL", "WHILE",   "SWITCH",  "CASE",    "TRY",     "THROW",   "CATCH",  "FINAL",
      "RETURN", "STOP",    "CLEAR",   "META",    "TO",      "STEP",    "PLUGIN",  "VIEW",   "DEBUG"};
  return k;
}

inline bool is_word(char c) { return Text::is_word(c); }
inline bool is_hspace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
inline bool is_space(char c) { return is_hspace(c) || c == '\n'; }

// Whitespace removal beside a directive, as the chomp flags and options ask.
void chomp_before(std::string& pre, int mode) {
  // Mode 1 takes a single line break: "a\n  " becomes "a", while "a  " stays whole because no
  // break comes before the blanks.
  if (mode == 1) {
    // Trailing blanks of the last line and the line break before them, when the directive stands
    // on its own line (or at the very start).
    std::size_t i = pre.size();
    while (i > 0 && is_hspace(pre[i - 1]) && pre[i - 1] != '\r') --i;
    if (i == 0) {
      pre.clear();
    } else if (pre[i - 1] == '\n') {
      --i;
      // The '\r' of a "\r\n" pair goes with its '\n', or it would be left at the end of the text.
      if (i > 0 && pre[i - 1] == '\r') --i;
      pre.resize(i);
    }
  } else if (mode == 2 || mode == 3) {
    std::size_t i = pre.size();
    while (i > 0 && is_space(pre[i - 1])) --i;
    // Modes 2 and 3 take whitespace across lines. Mode 2 leaves one space in its place, so "a \n "
    // becomes "a ", but adds none where there was no whitespace.
    if (i < pre.size()) {
      pre.resize(i);
      if (mode == 2) pre.push_back(' ');
    }
  }
}

void chomp_after(std::string& post, int mode) {
  // The mirror of chomp_before: in mode 1 "  \nfoo" becomes "foo", while "  foo" keeps its blanks
  // because text follows on the same line.
  if (mode == 1) {
    std::size_t i = 0;
    while (i < post.size() && is_hspace(post[i]) && post[i] != '\r') ++i;
    if (i < post.size() && post[i] == '\r' && i + 1 < post.size() && post[i + 1] == '\n') ++i;
    if (i < post.size() && post[i] == '\n') post.erase(0, i + 1);
  } else if (mode == 2 || mode == 3) {
    std::size_t i = 0;
    while (i < post.size() && is_space(post[i])) ++i;
    if (i > 0) {
      post.erase(0, i);
      if (mode == 2) post.insert(post.begin(), ' ');
    }
  }
}

// Gives -1 for a character that is no flag, as 0 is a real answer: '+' turns off a chomp that the
// options ask for.
int flag_mode(char c) {
  switch (c) {
    case '-':
      return 1;
    case '=':
      return 2;
    case '~':
      return 3;
    case '+':
      return 0;
    default:
      return -1;
  }
}

class Lexer {
 public:
  // The whole job is done in the constructor. Tokens and directives own copies of their text, so
  // src may go once it returns, but name is kept by reference and has to outlive the lexer.
  Lexer(std::string_view src, const ParserOptions& opt, const std::string& name) : name_(name) { split(src, opt); }
  std::vector<Token> tokens;
  std::vector<std::string> directives;

 private:
  const std::string& name_;

  [[noreturn]] void error(int line, const std::string& what) const {
    throw ParseError("parse error - " + name_ + " line " + std::to_string(line) + ": " + what);
  }

  void split(std::string_view src, const ParserOptions& opt) {
    std::string pending;  // text waiting for the next directive's pre-chomp
    int line = 1;
    int post_mode = 0;  // the previous directive's chomp of the text after it
    std::size_t pos = 0;
    auto take_text = [&](std::string_view chunk) {
      // Lines are counted before the chomp, so a line break that is removed still counts in error
      // messages.
      for (char c : chunk)
        if (c == '\n') ++line;
      std::string text(chunk);
      chomp_after(text, post_mode);
      pending += text;
    };
    while (true) {
      // The search does not look at quotes: the first "%]" ends the directive, even inside a
      // string.
      const std::size_t open = src.find("[%", pos);
      // A "[%" that no "%]" closes opens no directive: it is text, as the rest after it.
      const std::size_t close = open == std::string_view::npos ? open : src.find("%]", open + 2);
      if (close == std::string_view::npos) {
        take_text(src.substr(pos));
        break;
      }
      take_text(src.substr(pos, open - pos));
      std::string_view body = src.substr(open + 2, close - open - 2);
      // The options give the default, and a flag next to a delimiter overrides it for that side
      // alone. The '-' in [%-x%] is therefore a flag and not a minus sign.
      int pre = opt.pre_chomp, post = opt.post_chomp;
      if (!body.empty() && flag_mode(body.front()) >= 0) {
        pre = flag_mode(body.front());
        body.remove_prefix(1);
      }
      // The front flag has been cut off already, so in [%-%] the one '-' counts for the text
      // before the directive and the body is empty here.
      if (!body.empty() && flag_mode(body.back()) >= 0 && body.size() >= 1) {
        post = flag_mode(body.back());
        body.remove_suffix(1);
      }
      chomp_before(pending, pre);
      if (!pending.empty()) tokens.push_back({Tok::Text, std::move(pending), line});
      pending.clear();
      // Kept because line runs on to the end of the body before the lexing; lex_directive counts
      // the same lines again from here.
      const int dir_line = line;
      for (char c : body)
        if (c == '\n') ++line;
      // The whole directive is a comment when it opens with '#'.
      if (body.empty() || body.front() != '#') lex_directive(body, dir_line);
      // Set for comment directives as well, so [%# note -%] chomps the text after it.
      post_mode = post;
      pos = close + 2;
    }
    if (!pending.empty()) tokens.push_back({Tok::Text, std::move(pending), line});
    // Grammar relies on this token: peek and next stop at it instead of running off the list.
    tokens.push_back({Tok::End, "", line});
  }

  // Where the reading of one directive stands.
  struct Cursor {
    std::string_view body;
    std::size_t i = 0;
    int line = 0;
    int dir = 0;
    bool filename_next = false;  // after INCLUDE and its like, a bare path is a file name
  };

  void lex_directive(std::string_view body, int line) {
    const int dir = static_cast<int>(directives.size());
    directives.emplace_back(body);
    Cursor at{body, 0, line, dir};
    while (at.i < body.size()) {
      if (skip_blank_or_comment(at)) continue;
      const char c = body[at.i];
      // Blanks were skipped above without clearing the flag, so it still applies to the first real
      // character. A quote or '$' opens a string or a variable there and is read as usual.
      if (at.filename_next && c != '"' && c != '\'' && c != '$') {
        at.filename_next = false;
        if (lex_filename(at)) continue;
      }
      at.filename_next = false;
      if (Text::is_alpha(c) || c == '_') lex_word(at);
      else if (Text::is_digit(c)) lex_number(at);
      else if (c == '\'' || c == '"') lex_string(at);
      else if (!lex_operator(at)) error(at.line, std::string("unexpected character '") + c + "'");
    }
    // Closes the directive, so an expression cannot run on into the next one. The text is empty,
    // unlike that of a written ';'.
    tokens.push_back({Tok::Semi, "", at.line, dir, body.size(), 0});
  }

  // The token that ends at the cursor.
  void add(const Cursor& at, Tok t, std::string text, std::size_t start) {
    tokens.push_back({t, std::move(text), at.line, at.dir, start, at.i - start});
  }

  bool skip_blank_or_comment(Cursor& at) const {
    const char c = at.body[at.i];
    if (c == '\n') {
      ++at.line;
      ++at.i;
      return true;
    }
    if (is_space(c)) {
      ++at.i;
      return true;
    }
    // The newline itself is left for the next call, which counts the line.
    if (c == '#') {
      while (at.i < at.body.size() && at.body[at.i] != '\n') ++at.i;
      return true;
    }
    return false;
  }

  // False when no file name starts here: the text is then read as usual.
  bool lex_filename(Cursor& at) {
    const std::size_t start = at.i;
    const std::string_view body = at.body;
    // Here '.', '/', '-' and ':' belong to the name: after INCLUDE, inc/page-head.tmpl is one
    // token, where elsewhere it would fall into names and operators.
    while (at.i < body.size() &&
           (is_word(body[at.i]) || body[at.i] == '.' || body[at.i] == '/' || body[at.i] == '-' || body[at.i] == ':'))
      ++at.i;
    if (at.i == start) return false;
    add(at, Tok::Filename, std::string(body.substr(start, at.i - start)), start);
    return true;
  }

  void lex_word(Cursor& at) {
    const std::size_t start = at.i;
    while (at.i < at.body.size() && is_word(at.body[at.i])) ++at.i;
    std::string word(at.body.substr(start, at.i - start));
    // The underscore is a word character too, so a _ b joins two values while a_b is one name.
    if (word == "_") {
      add(at, Tok::Punct, "_", start);  // a lone underscore joins texts
      return;
    }
    if (!keywords().count(word)) {
      add(at, Tok::Name, std::move(word), start);
      return;
    }
    if (word == "INCLUDE" || word == "PROCESS" || word == "BLOCK" || word == "INSERT" || word == "WRAPPER")
      at.filename_next = true;
    add(at, Tok::Keyword, std::move(word), start);
  }

  void lex_number(Cursor& at) {
    const std::size_t start = at.i;
    const std::string_view body = at.body;
    const std::size_t n = body.size();
    while (at.i < n && Text::is_digit(body[at.i])) ++at.i;
    // A fraction only when the previous token is not a dot (list.0.1 is two indices).
    const bool after_dot =
        !tokens.empty() && tokens.back().dir == at.dir && tokens.back().type == Tok::Punct && tokens.back().text == ".";
    // The dot needs a digit behind it: 1.5 is one number, but 1..5 gives 1, '..' and 5.
    if (!after_dot && at.i + 1 < n && body[at.i] == '.' && Text::is_digit(body[at.i + 1])) {
      ++at.i;
      while (at.i < n && Text::is_digit(body[at.i])) ++at.i;
    }
    add(at, Tok::Number, std::string(body.substr(start, at.i - start)), start);
  }

  // A quoted text, kept raw (escapes and all) for the grammar to read.
  void lex_string(Cursor& at) {
    const std::size_t start = at.i;
    const std::string_view body = at.body;
    const std::size_t n = body.size();
    const char quote = body[at.i++];
    std::string raw;
    while (at.i < n && body[at.i] != quote) {
      // The backslash and the character after it are copied together, so an escaped quote does not
      // end the string: 'it\'s' is kept as it\'s.
      if (body[at.i] == '\\' && at.i + 1 < n) {
        raw.push_back(body[at.i++]);
      }
      if (body[at.i] == '\n') ++at.line;
      raw.push_back(body[at.i++]);
    }
    if (at.i >= n) error(at.line, "unterminated string");
    ++at.i;
    // start is at the opening quote and the cursor past the closing one, so the token's span
    // includes the quotes though its text does not.
    add(at, quote == '\'' ? Tok::SQuote : Tok::DQuote, std::move(raw), start);
  }

  // An operator or punctuation of two characters or one; false when none starts here.
  bool lex_operator(Cursor& at) {
    // Tried before the single characters; otherwise == would be read as two '=' tokens.
    static constexpr std::string_view kTwo[] = {"==", "!=", "<=", ">=", "&&", "||", "=>", ".."};
    const std::size_t start = at.i;
    if (start + 1 < at.body.size()) {
      for (auto t : kTwo) {
        if (at.body.substr(start, 2) == t) {
          at.i += 2;
          add(at, Tok::Punct, std::string(t), start);
          return true;
        }
      }
    }
    const char c = at.body[start];
    if (std::string_view("=<>!?:,.()[]{}$+-*/%_|;").find(c) == std::string_view::npos) return false;
    ++at.i;
    if (c == ';') add(at, Tok::Semi, ";", start);
    else add(at, Tok::Punct, std::string(1, c), start);
    return true;
  }
};

Node make(Kind k, std::string text = {}) {
  Node n;
  n.kind = k;
  n.text = std::move(text);
  return n;
}

// A production starts at the token p_ points to and leaves p_ after what it has read. Tokens,
// directives, options, document, name and counter are held by reference and have to outlive the
// grammar.
class Grammar {
 public:
  // nesting counts the productions in progress, across the grammars of one parse (an
  // interpolated string gets a grammar of its own).
  Grammar(std::vector<Token>& toks, std::vector<std::string>& dirs, const ParserOptions& opt, Document& doc,
          const std::string& name, int& nesting)
      : t_(toks), dirs_(dirs), opt_(opt), doc_(doc), name_(name), nesting_(nesting) {}

  Node document() {
    // With no closing keyword given, the block runs to the End token, and a stray END or ELSE is
    // an error.
    Node root = block({});
    if (peek().type != Tok::End) unexpected();
    return root;
  }

 private:
  std::vector<Token>& t_;
  std::vector<std::string>& dirs_;
  const ParserOptions& opt_;
  Document& doc_;
  const std::string& name_;
  int& nesting_;
  std::size_t p_ = 0;

  // One recursive production in progress. Both the recursion and the tree it builds stay
  // within MAX_NESTING, the bound the compiled-form loader applies too: the parser never
  // overflows its stack, and every tree it makes can be stored and loaded again.
  class Nested {
   public:
    explicit Nested(Grammar& g) : g_(g) {
      if (++g_.nesting_ > MAX_NESTING) {
        // A constructor that throws gets no destructor call, so the count is taken back here.
        --g_.nesting_;
        g_.too_deep();
      }
    }
    ~Nested() { --g_.nesting_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Grammar& g_;
  };

  [[noreturn]] void too_deep() const {
    fail("the template is nested more than " + std::to_string(MAX_NESTING) + " levels deep");
  }

  // Makes kid a child of parent; the parent's height follows, and may not exceed the bound.
  void adopt(Node& parent, Node kid) {
    // Nested does not cover this: a + b + c is built in a loop, and the tree grows a level per
    // operator without deeper recursion. A kid of height 255 is accepted and makes its parent 256;
    // one of height 256 is refused.
    if (kid.height >= MAX_NESTING) too_deep();
    parent.height = std::max<std::uint16_t>(parent.height, static_cast<std::uint16_t>(kid.height + 1));
    parent.kids.push_back(std::move(kid));
  }

  const Token& peek(std::size_t ahead = 0) const {
    const std::size_t k = p_ + ahead;
    return k < t_.size() ? t_[k] : t_.back();
  }
  const Token& next() {
    const Token& tok = peek();
    // The End token is not passed, so reading on at the end of input gives it again. The returned
    // reference stays valid because the grammar does not change the token list.
    if (p_ < t_.size() - 1) ++p_;
    return tok;
  }
  bool is(Tok type, std::string_view text) const { return peek().type == type && peek().text == text; }
  bool punct(std::string_view text) const { return is(Tok::Punct, text); }
  bool kw(std::string_view text) const { return is(Tok::Keyword, text); }
  bool accept_punct(std::string_view text) {
    if (!punct(text)) return false;
    next();
    return true;
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw ParseError("parse error - " + name_ + " line " + std::to_string(peek().line) + ": " + what);
  }
  [[noreturn]] void unexpected() const {
    const Token& tok = peek();
    if (tok.type == Tok::End) fail("unexpected end of input");
    if (tok.type == Tok::Text) fail("unexpected text");
    fail("unexpected token (" + (tok.type == Tok::Semi ? std::string(";") : tok.text) + ")");
  }
  void expect_punct(std::string_view text) {
    if (!accept_punct(text)) unexpected();
  }
  void expect_kw(std::string_view text) {
    if (!kw(text)) unexpected();
    next();
  }

  // Statements up to one of the closing keywords (not consumed).
  Node block(std::initializer_list<std::string_view> until) {
    Nested nested(*this);
    Node b = make(Kind::Block);
    while (true) {
      const Token& tok = peek();
      if (tok.type == Tok::End) {
        // End of input is fine for the whole document, but here a block is still waiting for its
        // closing keyword.
        if (until.size()) fail("unexpected end of input");
        return b;
      }
      if (tok.type == Tok::Semi) {
        next();
        continue;
      }
      if (tok.type == Tok::Text) {
        adopt(b, make(Kind::Text, tok.text));
        next();
        continue;
      }
      if (tok.type == Tok::Keyword) {
        // The closing keyword stays unread so that the caller can tell ELSIF, ELSE and END apart.
        for (auto u : until)
          if (tok.text == u) return b;
        if (tok.text == "END" || tok.text == "ELSE" || tok.text == "ELSIF") unexpected();
      }
      Node st = statement();
      // An empty Block is what block_definition returns in place of the definition, so it is
      // dropped.
      if (st.kind != Kind::Block || !st.kids.empty()) adopt(b, std::move(st));
    }
  }

  Node statement() {
    Node st = simple_statement();
    // Postfix forms: filters, conditions and loops applied to the statement before them.
    while (true) {
      // Each turn wraps what came before, so the forms apply from left to right: x | a | b gives
      // the filter b around the filter a around x.
      if (punct("|") || kw("FILTER")) {
        next();
        Node f = make(Kind::Filter);
        adopt(f, std::move(st));
        adopt(f, filter_spec());
        st = std::move(f);
      } else if (kw("IF") || kw("UNLESS")) {
        const bool neg = peek().text == "UNLESS";
        next();
        Node cond = expr();
        Node i = make(Kind::If);
        i.op = neg ? IF_NEGATED : 0;
        adopt(i, std::move(cond));
        // The single statement is wrapped in a Block so that the If has the same kids here as in
        // its IF ... END form.
        Node body = make(Kind::Block);
        adopt(body, std::move(st));
        adopt(i, std::move(body));
        st = std::move(i);
      } else if (kw("FOREACH") || kw("FOR")) {
        next();
        Node loop = loop_head();
        Node body = make(Kind::Block);
        adopt(body, std::move(st));
        adopt(loop, std::move(body));
        st = std::move(loop);
      } else {
        break;
      }
    }
    // The statement has to end here: two side by side in one directive need a ';' between them.
    if (peek().type != Tok::Semi && peek().type != Tok::End) unexpected();
    return st;
  }

  Node filter_spec() {
    // name [ (args) ]  -- an alias (NAME = filter) is accepted and ignored
    if (peek().type != Tok::Name && peek().type != Tok::Keyword) unexpected();
    std::string fname = next().text;
    if (punct("=")) {
      next();
      if (peek().type != Tok::Name) unexpected();
      fname = next().text;
    }
    // A Seg holds the name and arguments as it does in a variable, and well_formed requires this
    // kind for the filters of a Filter node.
    Node seg = make(Kind::Seg, fname);
    if (punct("(")) {
      seg.op |= SEG_HAS_ARGS;
      args(seg);
    }
    return seg;
  }

  // Three heads are read: x IN list and x = list set the loop variable x, while a bare list leaves
  // text empty. The caller adds the body as the second kid.
  Node loop_head() {
    Node loop = make(Kind::Foreach);
    if (peek().type == Tok::Name && (is(Tok::Keyword, "IN") || peek(1).type == Tok::Keyword) &&
        (peek(1).text == "IN" || (peek(1).type == Tok::Punct && peek(1).text == "="))) {
      loop.text = next().text;
      next();
    } else if (peek().type == Tok::Name && peek(1).type == Tok::Punct && peek(1).text == "=") {
      loop.text = next().text;
      next();
    }
    adopt(loop, expr());
    return loop;
  }

  // A statement that opens with a keyword is read by that keyword's step, which starts at the
  // token after the keyword; any other statement is an expression or assignments.
  Node simple_statement() {
    using KeywordStep = Node (Grammar::*)(const std::string& keyword);
    // A new directive needs an entry here and in keywords(); without the one here it ends in the
    // unsupported error below.
    static constexpr std::pair<std::string_view, KeywordStep> kKeywordSteps[] = {
        {"GET", &Grammar::get_or_call},        {"CALL", &Grammar::get_or_call},  {"SET", &Grammar::set_or_default},
        {"DEFAULT", &Grammar::set_or_default}, {"IF", &Grammar::if_statement},   {"UNLESS", &Grammar::if_statement},
        {"FOREACH", &Grammar::foreach_block},  {"FOR", &Grammar::foreach_block}, {"NEXT", &Grammar::loop_control},
        {"LAST", &Grammar::loop_control},      {"INCLUDE", &Grammar::include},   {"PROCESS", &Grammar::include},
        {"BLOCK", &Grammar::block_definition}, {"USE", &Grammar::use_plugin},    {"FILTER", &Grammar::filter_block},
    };
    const Token& tok = peek();
    if (tok.type == Tok::Keyword) {
      const std::string k = tok.text;
      for (const auto& [keyword, step] : kKeywordSteps) {
        if (keyword != k) continue;
        next();
        return (this->*step)(k);
      }
      // NOT is let through because it can open an expression.
      if (k != "NOT") fail("the " + k + " directive is not supported");
    }
    return expression_or_assignments();
  }

  Node get_or_call(const std::string& k) {
    Node g = make(k == "CALL" ? Kind::Call : Kind::Get);
    adopt(g, expr());
    return g;
  }

  Node set_or_default(const std::string& k) {
    Node s = assignments();
    // The flag is on the Set as a whole, so DEFAULT a = 1, b = 2 marks both assignments.
    s.op = k == "DEFAULT" ? SET_DEFAULT : 0;
    return s;
  }

  // IF cond ... [ELSIF cond ...]... [ELSE ...] END: the kids are condition, block pairs, then
  // the ELSE block.
  Node if_statement(const std::string& k) {
    Node i = make(Kind::If);
    i.op = k == "UNLESS" ? IF_NEGATED : 0;
    adopt(i, expr());
    adopt(i, block({"ELSIF", "ELSE", "END"}));
    while (kw("ELSIF")) {
      next();
      adopt(i, expr());
      adopt(i, block({"ELSIF", "ELSE", "END"}));
    }
    if (kw("ELSE")) {
      next();
      // Conditions and blocks come in pairs, so an odd number of kids means that the last one is
      // the ELSE block: IF a ... ELSE ... END has three. An ELSIF after ELSE is an error.
      adopt(i, block({"END"}));
    }
    expect_kw("END");
    return i;
  }

  Node foreach_block(const std::string&) {
    Node loop = loop_head();
    adopt(loop, block({"END"}));
    expect_kw("END");
    return loop;
  }

  Node loop_control(const std::string& k) { return make(k == "LAST" ? Kind::Last : Kind::Next); }

  // INCLUDE name [var = value [,]]...: the assignments hold for the included template.
  Node include(const std::string& k) {
    Node inc = make(Kind::Include);
    inc.op = k == "PROCESS" ? INCLUDE_PROCESS : 0;
    adopt(inc, template_name());
    // Added even when it is empty, because well_formed demands two kids of an Include.
    Node sets = make(Kind::Set);
    while (peek().type == Tok::Name || punct("$")) {
      assignment(sets);
      accept_punct(",");
    }
    adopt(inc, std::move(sets));
    return inc;
  }

  // BLOCK name ... END goes into the document's blocks; in place it leaves nothing.
  Node block_definition(const std::string&) {
    std::string bname;
    if (peek().type == Tok::Filename || peek().type == Tok::Name) bname = next().text;
    else if (peek().type == Tok::SQuote || peek().type == Tok::DQuote) bname = next().text;
    else unexpected();
    // The block map is flat: a block defined inside another is stored beside it, and a later block
    // of the same name replaces an earlier one.
    Node body = block({"END"});
    expect_kw("END");
    (*doc_.blocks)[bname] = std::move(body);
    return make(Kind::Block);
  }

  // USE [alias =] plugin[.part]... [(args)]
  Node use_plugin(const std::string&) {
    // USE t = A.B gives the text t and the callee A.B; USE A.B gives A.B for both.
    Node u = make(Kind::Use);
    if (peek().type != Tok::Name) unexpected();
    std::string first = next().text;
    if (accept_punct("=")) {
      u.text = first;
      if (peek().type != Tok::Name) unexpected();
      first = next().text;
    }
    std::string plugin = first;
    while (punct(".") && peek(1).type == Tok::Name) {
      next();
      plugin += "." + next().text;
    }
    if (u.text.empty()) u.text = plugin;
    u.callee = plugin;
    if (punct("(")) args(u);
    return u;
  }

  Node filter_block(const std::string&) {
    Node f = make(Kind::Filter);
    // The filter comes first in the source, but the body has to be kids[0], so the spec is held
    // back until the block is read.
    Node spec = filter_spec();
    adopt(f, block({"END"}));
    expect_kw("END");
    adopt(f, std::move(spec));
    return f;
  }

  // An expression, or assignments when it is a variable followed by '='.
  Node expression_or_assignments() {
    if (peek().type == Tok::Name || punct("$")) {
      // The variable is read on trial to see whether '=' follows; then p_ goes back and it is read
      // for good. a.b = 1 is an assignment, but a.b == 1 is not, since == is a token of its own.
      const std::size_t save = p_;
      ident(false);
      if (punct("=")) {
        p_ = save;
        return assignments();
      }
      p_ = save;
    }
    Node g = make(Kind::Get);
    adopt(g, expr());
    return g;
  }

  Node assignments() {
    Node s = make(Kind::Set);
    assignment(s);
    while (true) {
      // Commas are optional, so a = 1 b = 2 holds two assignments. The first one is required: SET
      // with nothing after it is an error.
      accept_punct(",");
      if (peek().type == Tok::Name || punct("$")) assignment(s);
      else break;
    }
    return s;
  }

  void assignment(Node& set) {
    // With namespaces allowed, a target whose first name has a handler would turn into that
    // handler's node; a Set needs an Ident here.
    Node target = ident(false);
    if (!accept_punct("=")) unexpected();
    adopt(set, std::move(target));
    adopt(set, expr());
  }

  Node template_name() {
    // The name becomes an expression node however it is written: page.tmpl gives a Str, $page.file
    // an Ident, and ${ a _ b } the node of the expression in the braces.
    const Token& tok = peek();
    if (tok.type == Tok::Filename) return make(Kind::Str, next().text);
    if (tok.type == Tok::SQuote) return make(Kind::Str, unquote_single(next().text));
    if (tok.type == Tok::DQuote) return interpolated(next());
    if (punct("$")) {
      next();
      if (accept_punct("{")) {
        Node e = expr();
        expect_punct("}");
        return e;
      }
      return ident_after_dollar();
    }
    unexpected();
  }

  Node ident_after_dollar() {
    if (peek().type != Tok::Name) unexpected();
    Node id = make(Kind::Ident);
    adopt(id, make(Kind::Seg, next().text));
    while (punct(".") && (peek(1).type == Tok::Name || peek(1).type == Tok::Number)) {
      next();
      adopt(id, make(Kind::Seg, next().text));
    }
    return id;
  }

  // expressions, lowest precedence first
  Node expr() {
    // Parentheses, arguments, list items and the branches of ?: come back through here, so their
    // nesting is counted.
    Nested nested(*this);
    Node c = or_expr();
    if (accept_punct("?")) {
      Node a = expr();
      expect_punct(":");
      // The third operand is a whole expression too, so a ? b : c ? d : e groups to the right.
      Node b = expr();
      Node t = make(Kind::Ternary);
      adopt(t, std::move(c));
      adopt(t, std::move(a));
      adopt(t, std::move(b));
      return t;
    }
    return c;
  }

  Node binary(Op op, Node a, Node b) {
    Node n = make(Kind::Binary);
    n.op = static_cast<std::uint8_t>(op);
    adopt(n, std::move(a));
    adopt(n, std::move(b));
    return n;
  }

  Node or_expr() {
    // Each binary level reads its operands from the next tighter one and joins them in a loop, so
    // operators of one level group to the left: a - b - c is (a - b) - c. From loose to tight the
    // levels are or, and, equality, comparison, additive, multiplicative and unary.
    Node a = and_expr();
    while (punct("||") || kw("OR") || is(Tok::Name, "or")) {
      next();
      a = binary(Op::Or, std::move(a), and_expr());
    }
    return a;
  }
  Node and_expr() {
    Node a = eq_expr();
    while (punct("&&") || kw("AND") || is(Tok::Name, "and")) {
      next();
      a = binary(Op::And, std::move(a), eq_expr());
    }
    return a;
  }
  Node eq_expr() {
    Node a = rel_expr();
    while (punct("==") || punct("!=")) {
      const Op op = next().text == "==" ? Op::Eq : Op::Ne;
      a = binary(op, std::move(a), rel_expr());
    }
    return a;
  }
  Node rel_expr() {
    Node a = add_expr();
    while (punct("<") || punct(">") || punct("<=") || punct(">=")) {
      const std::string o = next().text;
      const Op op = o == "<" ? Op::Lt : o == ">" ? Op::Gt : o == "<=" ? Op::Le : Op::Ge;
      a = binary(op, std::move(a), add_expr());
    }
    return a;
  }
  Node add_expr() {
    Node a = mul_expr();
    // The joining '_' shares the level of + and -, so 'n' _ 1 + 2 groups as ('n' _ 1) + 2.
    while (punct("+") || punct("-") || punct("_")) {
      const std::string o = next().text;
      const Op op = o == "+" ? Op::Add : o == "-" ? Op::Sub : Op::Cat;
      a = binary(op, std::move(a), mul_expr());
    }
    return a;
  }
  Node mul_expr() {
    Node a = unary();
    while (punct("*") || punct("/") || punct("%") || kw("DIV") || kw("MOD") || is(Tok::Name, "div") ||
           is(Tok::Name, "mod")) {
      const std::string o = next().text;
      // '/' and DIV are different operators: the first gives Div, while DIV and div are what is
      // left for IntDiv at the end of the chain.
      const Op op = o == "*"                                 ? Op::Mul
                    : o == "/"                               ? Op::Div
                    : (o == "%" || o == "MOD" || o == "mod") ? Op::Mod
                                                             : Op::IntDiv;
      a = binary(op, std::move(a), unary());
    }
    return a;
  }
  Node unary() {
    // Counted here as well because a run such as !!!!x recurses without passing through expr.
    Nested nested(*this);
    // NOT binds tighter than a comparison: NOT a == b reads as (NOT a) == b.
    if (punct("!") || kw("NOT") || is(Tok::Name, "not")) {
      next();
      Node n = make(Kind::Unary);
      n.op = static_cast<std::uint8_t>(Op::Not);
      adopt(n, unary());
      return n;
    }
    // Number tokens carry no sign, so -2 becomes Neg over the Int 2.
    if (punct("-")) {
      next();
      Node n = make(Kind::Unary);
      n.op = static_cast<std::uint8_t>(Op::Neg);
      adopt(n, unary());
      return n;
    }
    return primary();
  }

  Node number(const std::string& text) {
    if (text.find('.') != std::string::npos) {
      Node n = make(Kind::Num);
      n.number = std::strtod(text.c_str(), nullptr);
      return n;
    }
    Node n = make(Kind::Int);
    // strtoll leaves errno alone on success, so an old ERANGE would pass for an overflow.
    errno = 0;
    n.integer = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) {
      // Too large for 64 bits: 9223372036854775808 becomes a floating-point Num. integer goes back
      // to 0 because strtoll returned its limit, which put_node would otherwise store.
      n.kind = Kind::Num;
      n.number = std::strtod(text.c_str(), nullptr);
      n.integer = 0;
    }
    return n;
  }

  Node primary() {
    const Token& tok = peek();
    switch (tok.type) {
      case Tok::Number:
        return number(next().text);
      case Tok::SQuote:
        return make(Kind::Str, unquote_single(next().text));
      case Tok::DQuote:
        return interpolated(next());
      case Tok::Name:
        return ident(true);
      case Tok::Punct:
        if (tok.text == "$") return ident(true);
        // Parentheses leave no node of their own; the grouping shows in the shape of the tree.
        if (tok.text == "(") {
          next();
          Node e = expr();
          expect_punct(")");
          return e;
        }
        if (tok.text == "[") return list();
        if (tok.text == "{") return hash();
        break;
      default:
        break;
    }
    unexpected();
  }

  Node list() {
    expect_punct("[");
    Node l = make(Kind::List);
    while (!punct("]")) {
      if (peek().type == Tok::End || peek().type == Tok::Semi) unexpected();
      adopt(l, expr());
      if (punct("..")) {
        next();
        Node r = make(Kind::Range);
        // In [1..5] the 1 is already in the list as an item; it moves over to become the lower
        // bound.
        adopt(r, std::move(l.kids.back()));
        adopt(r, expr());
        l.kids.pop_back();
        expect_punct("]");
        return r;
      }
      // The comma is optional, yet [1 -2] is one item, since the '-' is read as a subtraction.
      accept_punct(",");
    }
    next();
    return l;
  }

  Node hash() {
    expect_punct("{");
    Node h = make(Kind::Hash);
    while (!punct("}")) {
      const Token& k = peek();
      // A bare word is the text of the key and not a variable, and keywords are allowed: { END =>
      // 1 } has the key END.
      if (k.type == Tok::Name || k.type == Tok::Keyword || k.type == Tok::Number)
        adopt(h, make(Kind::Str, next().text));
      else if (k.type == Tok::SQuote) adopt(h, make(Kind::Str, unquote_single(next().text)));
      else if (k.type == Tok::DQuote) adopt(h, interpolated(next()));
      else unexpected();
      if (!accept_punct("=>") && !accept_punct("=")) unexpected();
      adopt(h, expr());
      accept_punct(",");
    }
    next();
    return h;
  }

  // ( args ): expressions and name = value pairs, commas optional.
  void args(Node& out, std::vector<std::string>* sources = nullptr) {
    expect_punct("(");
    Node named = make(Kind::NamedArgs);
    while (!punct(")")) {
      if (peek().type == Tok::End || peek().type == Tok::Semi) unexpected();
      // One token of look-ahead tells a named argument: f(a = 1) is named, while f(a == 1) holds a
      // plain expression.
      if ((peek().type == Tok::Name || peek().type == Tok::SQuote) && peek(1).type == Tok::Punct &&
          (peek(1).text == "=" || peek(1).text == "=>")) {
        const bool quoted = peek().type == Tok::SQuote;
        std::string key = next().text;
        if (quoted) key = unquote_single(key);
        next();
        adopt(named, make(Kind::Str, key));
        adopt(named, expr());
      } else {
        const Token first = peek();
        Node e = expr();
        if (sources) sources->push_back(source_between(first));
        adopt(out, std::move(e));
      }
      accept_punct(",");
    }
    next();
    // Named arguments go last wherever they were written: f(x = 1, y) has the kids y and
    // NamedArgs(x, 1).
    if (!named.kids.empty()) adopt(out, std::move(named));
  }

  // The source text of the tokens from `first` to the last one read (an argument as written).
  std::string source_between(const Token& first) const {
    // The last token read is the one before p_. Quotes and inner blanks are part of the cut, so f(
    // a _ 'b' ) gives a _ 'b'. Offsets count within one directive, so tokens of two directives
    // give no text.
    const Token& last = t_[p_ - 1];
    if (first.dir < 0 || last.dir != first.dir) return {};
    const std::string& d = dirs_[static_cast<std::size_t>(first.dir)];
    return d.substr(first.pos, last.pos + last.len - first.pos);
  }

  // A variable: item ( . item )*, each item a name with optional arguments, $name or ${expr}.
  Node ident(bool allow_namespace) {
    Node id = make(Kind::Ident);
    // Gets two entries per item, the quoted name and then its arguments or 0: NS.get(1, c) gives
    // 'NS', 0, 'get', [ 1, c ].
    std::vector<std::string> ns_list;
    bool first = true;
    while (true) {
      Node seg = make(Kind::Seg);
      std::vector<std::string> arg_sources;
      if (accept_punct("$")) {
        if (accept_punct("{")) {
          seg.op |= SEG_DYNAMIC_NAME;
          adopt(seg, expr());
          expect_punct("}");
        } else {
          if (peek().type != Tok::Name) unexpected();
          seg.op |= SEG_DYNAMIC_NAME;
          // The '$' covers one name: in a.$b.c the name b is looked up by an Ident of its own, and
          // c follows as a static segment.
          Node inner = make(Kind::Ident);
          adopt(inner, make(Kind::Seg, next().text));
          adopt(seg, std::move(inner));
        }
      } else if (peek().type == Tok::Name || (!first && (peek().type == Tok::Number || peek().type == Tok::Keyword))) {
        // After a dot, numbers and keywords serve as names too, as in list.0 or item.LAST.
        seg.text = next().text;
      } else {
        unexpected();
      }
      if (punct("(")) {
        // The flag tells f() from f, since neither has argument kids. With a dynamic name, the
        // arguments follow it in kids.
        seg.op |= SEG_HAS_ARGS;
        args(seg, &arg_sources);
      }
      // The namespace handler sees names quoted and argument texts.
      ns_list.push_back("'" + seg.text + "'");
      if (seg.op & SEG_HAS_ARGS) {
        std::string a = "[ ";
        for (std::size_t k = 0; k < arg_sources.size(); ++k) a += (k ? ", " : "") + arg_sources[k];
        ns_list.push_back(a + " ]");
      } else {
        ns_list.push_back("0");
      }
      adopt(id, std::move(seg));
      first = false;
      if (punct(".") && (peek(1).type == Tok::Name || peek(1).type == Tok::Number || peek(1).type == Tok::Keyword ||
                         (peek(1).type == Tok::Punct && peek(1).text == "$"))) {
        next();
        continue;
      }
      break;
    }
    // A namespace needs a static first name and at least one more item, so NS alone stays a
    // variable. The node made from the handler's code replaces the whole path.
    if (allow_namespace && id.kids.size() > 1 && !(id.kids[0].op & SEG_DYNAMIC_NAME)) {
      auto it = opt_.namespaces.find(id.kids[0].text);
      if (it != opt_.namespaces.end()) return namespace_code(it->second->ident(ns_list));
    }
    return id;
  }

  Node namespace_code(const std::string& code);

  static std::string unquote_single(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Two escapes count here, a backslash before a backslash or before a single quote; in 'a\n'
      // the backslash and the n both stay.
      if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == '\\' || raw[i + 1] == '\'')) {
        out.push_back(raw[++i]);
      } else {
        out.push_back(raw[i]);
      }
    }
    return out;
  }

  // "text $var.name ${ expr } \n" as a concatenation.
  Node interpolated(const Token& tok) {
    const std::string& raw = tok.text;
    Node parts = make(Kind::Interp);
    std::string lit;
    // Literal text gathers in lit and has to be flushed before an expression is added, or the
    // parts would change places.
    auto flush = [&] {
      if (!lit.empty()) adopt(parts, make(Kind::Str, lit));
      lit.clear();
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (c == '\\' && i + 1 < raw.size()) {
        const char e = raw[++i];
        switch (e) {
          case 'n':
            lit.push_back('\n');
            break;
          case 't':
            lit.push_back('\t');
            break;
          case 'r':
            lit.push_back('\r');
            break;
          default:
            // Other characters stand for themselves, so \$ gives a '$' that starts no variable.
            lit.push_back(e);
            break;
        }
        continue;
      }
      if (c == '$' && i + 1 < raw.size() && raw[i + 1] == '{') {
        // The first '}' ends the expression, so it cannot contain one itself.
        const std::size_t close = raw.find('}', i + 2);
        if (close == std::string::npos) fail("unterminated ${ in string");
        flush();
        adopt(parts, sub_expression(raw.substr(i + 2, close - i - 2)));
        i = close;
        continue;
      }
      if (c == '$' && i + 1 < raw.size() && (Text::is_alpha(raw[i + 1]) || raw[i + 1] == '_')) {
        std::size_t j = i + 1;
        while (true) {
          while (j < raw.size() && is_word(raw[j])) ++j;
          // A dot belongs to the variable only when a word character follows: "Hi $user.name."
          // gives the Str "Hi ", the Ident user.name and the Str ".".
          if (j + 1 < raw.size() && raw[j] == '.' && is_word(raw[j + 1])) {
            ++j;
            continue;
          }
          break;
        }
        flush();
        adopt(parts, sub_expression(raw.substr(i + 1, j - i - 1)));
        // The ++i of the loop then lands on j, the first character after the variable.
        i = j - 1;
        continue;
      }
      lit.push_back(c);
    }
    flush();
    if (parts.kids.empty()) return make(Kind::Str);
    // Text without variables becomes a plain Str, while "$x" on its own stays an Interp with one
    // part.
    if (parts.kids.size() == 1 && parts.kids[0].kind == Kind::Str) return std::move(parts.kids[0]);
    return parts;
  }

  Node sub_expression(const std::string& text);
};

// Compiles an expression found inside another construct (string interpolation, namespace code).
Node parse_expression_text(const std::string& text, const ParserOptions& opt, Document& doc, const std::string& name,
                           int& nesting) {
  // The text is wrapped as a directive so that the usual Lexer can read it. The nesting counter
  // goes on from the outer grammar, so strings within expressions within strings stay under the
  // same bound.
  Lexer lex("[%" + text + "%]", opt, name);
  Grammar g(lex.tokens, lex.directives, opt, doc, name, nesting);
  Node root = g.document();
  // The one statement must be a plain expression.
  if (root.kids.size() != 1 || root.kids[0].kind != Kind::Get)
    throw ParseError("parse error - " + name + ": invalid expression (" + text + ")");
  // The Get wrapper is dropped; the caller adopts the bare expression, whose height is already
  // set.
  return std::move(root.kids[0].kids[0]);
}

Node Grammar::sub_expression(const std::string& text) {
  return parse_expression_text(text, opt_, doc_, name_, nesting_);
}

// The namespace code of NamespaceHandler: a map lookup, optionally wrapped in an encoder, or a
// store into the map.
Node Grammar::namespace_code(const std::string& code) {
  auto bad = [&]() -> Node { fail("invalid namespace code (" + code + ")"); };
  std::string_view c(code);
  auto trim = [](std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
  };
  c = trim(c);
  std::string wrap;
  // Code that does not open with '$' has to be a wrapper call: enc($M->{'a'}) puts enc into wrap
  // and leaves $M->{'a'} to be read below.
  if (!c.empty() && c.front() != '$') {
    const std::size_t open = c.find('(');
    if (open == std::string_view::npos || c.back() != ')') return bad();
    wrap = std::string(c.substr(0, open));
    c = trim(c.substr(open + 1, c.size() - open - 2));
  }
  if (c.empty() || c.front() != '$') return bad();
  // The ':' is accepted so that a qualified name such as A::B is one map name.
  std::size_t i = 1;
  while (i < c.size() && (is_word(c[i]) || c[i] == ':')) ++i;
  const std::string map(c.substr(1, i - 1));
  if (map.empty()) return bad();
  // Store form: $MAP->{ KEY } = VALUE
  const std::size_t eq = c.find("} = ");
  // A store takes its key and value as template expressions, while the keys of a lookup below are
  // quoted literals. Inside a wrapper the store form is not recognised.
  if (wrap.empty() && eq != std::string_view::npos && c.substr(i, 3) == "->{") {
    Node st = make(Kind::NsSet, map);
    adopt(st, sub_expression(std::string(c.substr(i + 3, eq - i - 3))));
    const std::string value(c.substr(eq + 4));
    if (trim(value).empty()) fail("invalid namespace code (" + code + "): no value");
    adopt(st, sub_expression(value));
    return st;
  }
  Node get = make(Kind::NsGet, map);
  get.callee = wrap;
  // One key is read per turn: $M->{'a'}{'b'} adds the Str kids a and b in that order, and $M alone
  // adds none.
  while (i < c.size()) {
    if (c.substr(i, 3) == "->{") i += 3;
    else if (c[i] == '{') i += 1;
    else return bad();
    if (i >= c.size() || c[i] != '\'') return bad();
    std::string key;
    ++i;
    while (i < c.size() && c[i] != '\'') {
      // The backslash is dropped and the next character taken as it is, so a key can contain a
      // quote.
      if (c[i] == '\\' && i + 1 < c.size()) ++i;
      key.push_back(c[i++]);
    }
    if (i + 1 >= c.size() || c[i + 1] != '}') return bad();
    i += 2;
    adopt(get, make(Kind::Str, key));
  }
  return get;
}

}  // namespace

Document Parser::parse(std::string_view source, const std::string& name) const {
  Document doc;
  doc.name = name;
  Lexer lex(source, options_, name);
  int nesting = 0;
  Grammar g(lex.tokens, lex.directives, options_, doc, name, nesting);
  doc.root = g.document();
  // modtime is still 0 at this point. The tree owns its strings, so it needs neither the source
  // nor the tokens any longer.
  return doc;
}

}  // namespace Quorix::Template::Engine
