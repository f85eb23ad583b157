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
//   de->get_formatted_decimal(Value("1234.5678"));          // "1.234,568"
//   de->get_plural_form(5, forms);                          // the form of the "other" category
//   de->get_list_and(items);                                // "a, b und c"
//
// Numbers, plural categories and list patterns are CLDR's through ICU; the formatters are made
// on first use and kept by the object.
//
// Tags are written as in class names ("pt_br"); "pt-BR" is accepted too. An unknown tag gives
// nullptr (create) or nothing (the name lookups). get_formatted_decimal and get_plural_form
// throw std::invalid_argument for a value that is not a finite decimal number (the message
// names the value).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::CPAN::Locales {

class Object {
 public:
  // The database's version: native names (above 0.06) and orientations (above 0.09) are known.
  static constexpr double VERSION = 0.34;

  // The object for a tag ICU has data for; nullptr otherwise.
  static std::shared_ptr<Object> create(std::string_view tag);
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

  // ---- Numbers and plurals ------------------------------------------------------------------

  // The number in this locale's digits, decimal sign and grouping, rounded half to even to at
  // most max_decimal_places places (the integer part of its absolute value; absent: the
  // locale's decimal pattern, 3 places). A number is a JSON number or a decimal text (sign,
  // digits, fraction, exponent; blanks around it ignored) of any size; null and the empty text
  // are 0. Anything else, NaN and the infinities throw.
  std::string get_formatted_decimal(const Value& number, std::optional<double> max_decimal_places = std::nullopt) const;
  // The plural categories of this language in CLDR order (zero, one, two, few, many, other).
  const std::vector<std::string>& get_plural_form_categories() const;
  // The category of a number as it would be shown with at most `places` decimal places.
  std::string get_plural_form_category(const Value& number, std::optional<double> places = std::nullopt) const;
  // Forms are given in the order of get_plural_form_categories(); one form more than there are
  // categories is the form for exactly 0 (then `zero` is true). A category without its form
  // takes the last form given; no forms give the empty text.
  struct PluralForm {
    std::string form;
    bool zero = false;
  };
  // `formatted`, when given, receives get_formatted_decimal(number, places).
  PluralForm get_plural_form(const Value& number, std::span<const Value> forms,
                             std::optional<double> places = std::nullopt, std::string* formatted = nullptr) const;
  // Throws (as get_formatted_decimal does) unless the value is a finite decimal number.
  static void check_decimal(const Value& number);

  // ---- Lists ---------------------------------------------------------------------------------

  // The items joined by this locale's pattern for "and" / "or" lists. With misc's
  // list_quote_mode "all", every item is put in the locale's quotation marks first.
  std::string get_list_and(std::span<const std::string> items) const;
  std::string get_list_or(std::span<const std::string> items) const;
  // The locale's quotation marks.
  std::pair<std::string, std::string> quotation_marks() const;

  // Settings callers may change: list_quote_mode ("none", or "all" to quote list items).
  Value misc = Value{{"list_quote_mode", "none"}};

  // True: ICU carries every known language's name in that language.
  bool native_data = true;

  explicit Object(std::string tag);
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

 private:
  struct Formatters;
  Formatters& formatters() const;
  std::string list(std::span<const std::string> items, bool conjunction_and) const;

  std::string tag_;
  mutable std::unique_ptr<Formatters> formatters_;
};

}  // namespace Quorix::CPAN::Locales
