// Quorix::CPAN::Locales (stand-in): the locales database, answered from ICU's locale data. The
// locale object is the class Quorix::CPAN::Locales::Object (the namespace also holds the
// database's lookup tables, Quorix::CPAN::Locales::DB::...).
// The product's own database lives outside this program; this gives what the locale handle
// relies on: an object per known tag with language names, orientations and a fallback list.
//
//   auto de = Quorix::CPAN::Locales::Object::create("de");          // nullptr for an unknown tag
//   de->get_language_from_code("fr");                       // "Französisch"
//   de->get_native_language_from_code("fr");                // "français"
//   de->get_character_orientation_from_code_fast("ar");     // "right-to-left"
//
// Tags are written as in class names ("pt_br"); "pt-BR" is accepted too. Nothing here throws;
// an unknown tag gives nullptr (create) or nothing (the name lookups).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorix::CPAN::Locales {

class Object {
 public:
  // The database's version: native names (above 0.06) and orientations (above 0.09) are known.
  static constexpr double VERSION = 0.34;

  // The object for a tag ICU has data for; nullptr otherwise.
  static std::shared_ptr<const Object> create(std::string_view tag);
  // The tag in the database's form: lower case, "_" between parts; nothing for a non-tag.
  static std::optional<std::string> normalize_tag(std::string_view tag);

  const std::string& get_locale() const noexcept { return tag_; }
  // The name of the language of `code` in this object's language. For a code the database does
  // not know: nothing, or with always_return the code itself.
  std::optional<std::string> get_language_from_code(std::string_view code, bool always_return = false) const;
  // The name of the language of `code` in that language itself.
  std::optional<std::string> get_native_language_from_code(std::string_view code, bool always_return = false) const;
  // "left-to-right" or "right-to-left" (the former for unknown codes).
  std::string get_character_orientation_from_code_fast(std::string_view code) const;
  // The tags to try after this one, ending with "en". `special`, when given, may answer for a
  // tag first (its answer replaces the database's list).
  using SpecialLookup = std::function<std::optional<std::vector<std::string>>(std::string_view tag)>;
  std::vector<std::string> get_fallback_list(const SpecialLookup& special = {}) const;

  // True: ICU carries every known language's name in that language.
  bool native_data = true;

  explicit Object(std::string tag) : tag_(std::move(tag)) {}

 private:
  std::string tag_;
};

}  // namespace Quorix::CPAN::Locales
