// Quorix::Template::Engine::Parser: template source text to a Document (syntax tree).
//
//   Parser parser(options);                       // chomp options and namespace handlers
//   Document doc = parser.parse(source, "page.tmpl");   // throws ParseError
//
// The language is the subset of the reference template language that our pages use: [% %]
// directives holding variables with dotted access and arguments, SET/DEFAULT, GET/CALL,
// IF/ELSIF/ELSE/UNLESS, FOREACH/FOR with NEXT/LAST, INCLUDE/PROCESS, BLOCK, USE, FILTER and |
// filters, [%# comments %] and # comments, the chomp flags - + = ~, and expressions with the
// operators of the reference language (== and != compare as text, _ joins, div and mod).
// Namespace handlers (the NAMESPACE option) turn a dotted variable under their name into a
// lookup compiled into the tree; see NamespaceHandler.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Template/Engine/Document.hpp"

namespace Quorix::Template::Engine {

// A syntax error; what() is the engine's error text ("parse error - NAME line N: ...").
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compile-time handler of a variable namespace. ident receives the variable as a list of texts:
// element 0 the quoted namespace name, element 1 its argument text ("0" when none), then for
// each further path element its quoted name and argument text ("0", or "[ a, b ]" holding the
// source of each argument). It returns code text in the engine's namespace code (below), which
// the parser compiles in place of the variable:
//   lookup:  [FUNCTION(] $MAP->{'key'}->{'key'}... [)]
//   store:   $MAP->{ KEY-EXPRESSION } = VALUE-EXPRESSION
// MAP names a map registered with register_code_map; FUNCTION one of the encoders registered
// with register_code_function.
class NamespaceHandler {
 public:
  virtual ~NamespaceHandler() = default;
  virtual std::string ident(const std::vector<std::string>& ident_list) = 0;
};

struct ParserOptions {
  int pre_chomp = 0;  // 0 none, 1 one line, 2 collapse, 3 greedy
  int post_chomp = 0;
  std::map<std::string, std::shared_ptr<NamespaceHandler>, std::less<>> namespaces;
};

class Parser {
 public:
  explicit Parser(ParserOptions options = {}) : options_(std::move(options)) {}
  Document parse(std::string_view source, const std::string& name) const;

 private:
  ParserOptions options_;
};

}  // namespace Quorix::Template::Engine
