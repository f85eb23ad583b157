// Quorix::Locale::Utils: lexicon files. Each language's lexicon is a constant database
// (tinycdb) under Paths::get_locale_database_root(), read in place and never written by the
// program; a lookup is one read of the file.
//
//   auto& cls = Maketext::define_class("Quorix::Locale::de", {"Quorix::Locale"});
//   cls.Lexicon = std::make_shared<Maketext::Lexicon>();
//   Quorix::Locale::Utils::init_package("Quorix::Locale::de");   // binds de.cdb once
//
//   Quorix::Locale::Utils::create_cdb(path, {{"__VERSION", "3"}, {"Hello", "Hallo"}});
//
// A lexicon file is found by tag ("<tag>.cdb", or "themes/<theme>/<tag>.cdb" first when the
// account's theme, QUDATA key RS, names one). Tags and themes that reach a file name may hold
// only letters, digits and "_"; anything else finds no file. Only a regular file at the path
// counts: a link, FIFO or directory there is passed over, never followed or waited on. The
// file's "__VERSION" entry is the lexicon's version and its health check: a file whose lookup
// fails is dropped with a warning.
//
// Nothing here throws except get_writable_tie: missing paths, missing or damaged files give a
// warning (or an info line) through the logger and leave the lexicon empty.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Quorix/CPAN/Locale/Maketext.hpp"

namespace Quorix::Locale::Utils {

using Lexicon = CPAN::Locale::Maketext::Lexicon;
using LexiconStore = CPAN::Locale::Maketext::LexiconStore;

// The encoding of lexicons that name none.
inline constexpr std::string_view DEFAULT_ENCODING = "utf-8";
// The entry holding a lexicon's version.
inline constexpr std::string_view VERSION_KEY = "__VERSION";

// True only in the tool that builds lexicon files (it expects sources without built files).
bool& i_am_the_compiler();

// True for a non-empty text of letters, digits and "_" only: safe inside a file name.
bool is_safe_name(std::string_view s) noexcept;
// The lexicon file names for a tag, relative to the database root: the theme's first.
std::optional<std::string> lexicon_file_name(std::string_view tag, std::string_view theme = {});
std::optional<std::string> source_file_name(std::string_view tag);

// Finds and binds the lexicon file of a tag. Fills *version from __VERSION and an empty
// *encoding with DEFAULT_ENCODING (either may be null). Returns the path, or nothing when no
// file exists (an info line when only its source does).
std::optional<std::string> init_lexicon(std::string_view tag, Lexicon& lexicon, std::string* version,
                                        std::string* encoding);
// Fills a language class's CDB_File_Path, Lexicon, VERSION and Encoding once (the tag is the
// class name's last component). A class without a Lexicon gets an empty one.
void init_package(std::string_view class_name);
// Binds the lexicon to the file read-only; the binding, or nullptr (with a warning).
const LexiconStore* get_readonly_tie(const std::string& file, Lexicon& lexicon);
// Builds a constant database from the entries into "<file>.tmp.<pid>" (created exclusively
// beside the target, removed on every failure) and renames it over the target. False, with
// a warning, on any failure; the target is then unchanged.
bool create_cdb(const std::string& file, const std::map<std::string, std::string>& entries);
// Lexicon files are never written in place: always throws, the message followed by the call
// stack.
[[noreturn]] void get_writable_tie(std::string_view file = {});

}  // namespace Quorix::Locale::Utils
