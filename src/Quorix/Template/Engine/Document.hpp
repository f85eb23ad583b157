// Quorix::Template::Engine::Document: a parsed template, its syntax tree, and the compiled form
// in which the tree is kept on disk.
//
//   Document doc = Parser(options).parse(source, name);     // Quorix/Template/Engine/Parser.hpp
//   std::string data = doc.as_compiled_text();              // bytes for the compile directory
//   std::optional<Document> again = Document::from_compiled_text(data, &why);
//
// A compiled template is data only: a versioned, length-checked serialisation of the tree. It is
// never run as code; a file that is truncated, from another version or otherwise malformed is
// refused (from_compiled_text gives nothing and says why), and the caller parses the source again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorix::Template::Engine {

// Node kinds of the tree. Statements and expressions share one node type so that one serialiser
// covers the whole tree.
enum class Kind : std::uint8_t {
  // statements
  Block = 1,  // kids: statements in order
  Text,       // text: literal output
  Get,        // kids[0]: expression to output
  Call,       // kids[0]: expression evaluated, output discarded
  Set,        // kids: pairs (lvalue Ident, expression); op SET_DEFAULT
  If,         // kids: cond, block, cond, block, ... [else block]; op IF_NEGATED
  Foreach,    // text: loop variable (empty: none); kids[0]: list expression, kids[1]: body
  Next,
  Last,
  Include,  // op INCLUDE_PROCESS or 0; kids[0]: name expression; kids[1..]: Set pairs node
  Use,      // text: variable; callee: plugin name; kids: arguments
  Filter,   // kids[0]: body block; kids[1..]: Seg nodes naming the filters with arguments
  // expressions
  Str,        // text: the string
  Int,        // integer
  Num,        // number: floating point
  Interp,     // kids: parts (Str or expressions), concatenated
  Ident,      // kids: Seg nodes
  Seg,        // text: static name; op SEG_* bits; kids: [name,] args
  NamedArgs,  // kids: key, value, key, value ... (collected into one trailing map argument)
  List,       // kids: items
  Range,      // kids[0], kids[1]: bounds
  Hash,       // kids: key, value, key, value, ...
  Binary,     // op: Op; kids[0], kids[1]
  Unary,      // op: Op (Not, Neg); kids[0]
  Ternary,    // kids: cond, then, else
  NsGet,      // namespace lookup compiled in: text: map name; kids: Str keys; callee: the text
              // function the value goes through (empty: none)
  NsSet,      // namespace store compiled in: text: map name; kids[0]: key, kids[1]: value
};

// The op field of the statements and segments that are not operators: flags by kind.
inline constexpr std::uint8_t SET_DEFAULT = 1;       // Set: assign only where the value is false
inline constexpr std::uint8_t IF_NEGATED = 1;        // If: the first condition is negated (UNLESS)
inline constexpr std::uint8_t INCLUDE_PROCESS = 1;   // Include: PROCESS (no localised variables)
inline constexpr std::uint8_t SEG_HAS_ARGS = 1;      // Seg: called with arguments
inline constexpr std::uint8_t SEG_DYNAMIC_NAME = 2;  // Seg: the name is kids[0] ($var or ${expr})

enum class Op : std::uint8_t {
  None = 0,
  Or,
  And,
  Not,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Cat,
  Add,
  Sub,
  Mul,
  Div,
  IntDiv,
  Mod,
  Neg,
};

// The deepest a tree may be (levels of kids below the root), and the deepest the parser's own
// productions may nest: the parser refuses a template beyond it and the loader a compiled file,
// so that neither overflows its stack and every tree the parser makes loads again.
inline constexpr int MAX_NESTING = 256;

// What each field holds depends on the kind (see Kind); a kind leaves the others empty, and
// the compiled form stores only the fields that are set.
struct Node {
  Kind kind = Kind::Block;
  std::uint8_t op = 0;
  std::string text;          // a literal (Text, Str) or a name (loop variable, segment, map, ...)
  std::string callee;        // what is called by name: the plugin (Use), the text function (NsGet)
  std::int64_t integer = 0;  // Int
  double number = 0;         // Num
  std::vector<Node> kids;
  std::uint16_t height = 0;  // levels of kids below this node (kept by the parser and the loader)
};

class Document {
 public:
  Document() = default;

  // The template's own name (its path as the provider found it) and its modification time.
  std::string name;
  std::int64_t modtime = 0;
  Node root;
  // Blocks defined with BLOCK ... END, by name (shared: documents are copied into caches).
  std::shared_ptr<std::map<std::string, Node, std::less<>>> blocks =
      std::make_shared<std::map<std::string, Node, std::less<>>>();

  std::string as_compiled_text() const;
  static std::optional<Document> from_compiled_text(std::string_view data, std::string* why = nullptr);
};

}  // namespace Quorix::Template::Engine
