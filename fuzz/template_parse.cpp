// libFuzzer target: the template parser and the compiled form of what it parses. Any source text
// either parses or is refused with a parse error; a parsed document's compiled form loads again
// and gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Quorix/Template/Engine/Document.hpp"
#include "Quorix/Template/Engine/Parser.hpp"

using Quorix::Template::Engine::Document;
using Quorix::Template::Engine::ParseError;
using Quorix::Template::Engine::Parser;
using Quorix::Template::Engine::ParserOptions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chomp options, as a template's configuration would.
  ParserOptions options;
  options.pre_chomp = data[0] & 3;
  options.post_chomp = (data[0] >> 2) & 3;
  std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<Document> doc;
  try {
    doc = Parser(options).parse(source, "fuzz.tmpl");
  } catch (const ParseError&) {
    return 0;
  }
  std::string compiled = doc->as_compiled_text();
  std::string why;
  std::optional<Document> again = Document::from_compiled_text(compiled, &why);
  if (!again || again->as_compiled_text() != compiled) std::abort();
  return 0;
}
