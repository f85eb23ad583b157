// build_lexicon SOURCE.json OUTPUT.cdb: turns a lexicon source into the constant database the
// locale handles read.
//
// A source is one JSON object: each key a phrase in bracket notation, each value its text in
// the source's language; an empty value stands for the phrase itself (so the English source
// may leave every value empty). The key "__VERSION" is the lexicon's version (default "1").
// Every text is compiled once here as a locale handle would, so a phrase with a syntax error,
// or one that calls a bracket method outside the default allow list or that the handle does
// not have, fails the build rather than a page. Exit status 0 on success, 1 with a message on
// standard error otherwise; the output file is then left as it was.
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/LoadFile.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/Locale/Utils.hpp"

int main(int argc, char** argv) {
  using Quorix::CPAN::Locale::Maketext;
  if (argc != 3) {
    std::cerr << "usage: build_lexicon SOURCE.json OUTPUT.cdb\n";
    return 1;
  }
  Quorix::Locale::Utils::i_am_the_compiler() = true;
  try {
    std::string source_text;
    try {
      source_text = Quorix::LoadFile::loadfile(argv[1]);
    } catch (const std::exception&) {
      throw std::runtime_error(std::string("cannot read ") + argv[1]);
    }
    Quorix::Value source = Quorix::JSON::Load(source_text);
    if (!source.is_object()) throw std::runtime_error("the source is not a JSON object");
    // The handle base's compiler, under the allow list every installed handle starts with.
    auto checker = Maketext::create(Maketext::Utils::CLASS);
    checker->whitelist({Quorix::Locale::DEFAULT_WHITELIST.begin(), Quorix::Locale::DEFAULT_WHITELIST.end()});
    auto check = [&](const std::string& text) {
      Maketext::CompiledPtr compiled = checker->_compile(text);
      for (const Maketext::Piece& piece : compiled->pieces)
        if (piece.group && !piece.method.empty() && !Quorix::Locale::Handle::class_methods().find(piece.method))
          throw std::runtime_error("the bracket method “" + piece.method + "” does not exist, in the phrase:\n" + text);
    };
    std::map<std::string, std::string> entries;
    entries.emplace(std::string(Quorix::Locale::Utils::VERSION_KEY), std::string("1"));
    for (const auto& [phrase, value] : source.items()) {
      if (!value.is_string()) throw std::runtime_error("the text of “" + phrase + "” is not a string");
      std::string text = value.get<std::string>();
      if (phrase == "__VERSION") {
        entries[phrase] = text;
        continue;
      }
      if (phrase.empty()) throw std::runtime_error("a phrase is empty");
      if (text.empty()) text = phrase;
      check(phrase);
      check(text);
      entries[phrase] = std::move(text);
    }
    if (!Quorix::Locale::Utils::create_cdb(argv[2], entries))
      throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "build_lexicon: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
