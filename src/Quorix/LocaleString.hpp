// Quorix::LocaleString: a phrase in bracket notation and its arguments, kept unformatted until
// it is shown, so that a text made early is shown in the language of whoever reads it.
//
//   Quorix::LocaleString s("Copied [_1] files.", {3});
//   std::string shown = s.to_string();        // in the process's locale handle's language
//   Quorix::Value v = s;                        // JSON: the formatted text ...
//   {
//     auto frozen = Quorix::LocaleString::set_json_to_freeze();
//     Quorix::Value w = s;                      // ... or, while frozen, [class, phrase, args...]
//   }
//   auto back = Quorix::LocaleString::thaw(w);  // an equal object
//
// The handle is the shared one of Quorix::Locale (made on first use and kept); when none can be
// made the phrase is still shown, with its arguments filled in by the fallback formatter, and
// the next call tries again. The freeze mode is one process-wide setting: destroying any guard
// ends it. new (the constructor) throws std::runtime_error for an empty phrase, thaw for a value
// that is not a list.
//
// LocaleString::Raw holds a text that is shown as it is, never translated nor formatted (a
// title an optional component registered in its own words); it freezes under its own class
// name, and clone_with_args of a Raw string is a Raw string again. thaw makes an object of the
// class it is called on (LocaleString::thaw, LocaleString::Raw::thaw), whatever the frozen form
// names.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/CPAN/Locale/Maketext.hpp"
#include "Quorix/Finally.hpp"
#include "Quorix/Value.hpp"

namespace Quorix {

class LocaleString {
 public:
  static constexpr std::string_view CLASS = "Quorix::LocaleString";

  explicit LocaleString(std::string phrase, std::vector<Value> args = {});
  virtual ~LocaleString() = default;
  LocaleString(const LocaleString&) = default;
  LocaleString& operator=(const LocaleString&) = default;

  // The class name written into the frozen form; derived classes return their own.
  virtual std::string_view class_name() const noexcept { return CLASS; }

  virtual std::string to_string() const;
  virtual std::string to_en_string() const;
  // A new string of the same class with the same phrase and these arguments.
  virtual std::unique_ptr<LocaleString> clone_with_args(std::vector<Value> args) const;
  // The phrase followed by the arguments.
  std::vector<Value> to_list() const;
  const std::string& phrase() const noexcept { return phrase_; }
  const std::vector<Value>& args() const noexcept { return args_; }

  // to_string(), or the frozen form while a freeze guard is alive.
  Value TO_JSON() const;
  Value _to_list_ref() const;

  // While the returned guard lives, TO_JSON gives the frozen form.
  class JSON_MODE_ : public Finally {
   public:
    using Finally::Finally;
  };
  [[nodiscard]] static JSON_MODE_ set_json_to_freeze();
  static bool json_is_frozen() noexcept;

  // A new object from a frozen form (the phrase and arguments after the class name).
  static LocaleString thaw(const Value& frozen);
  // 1 when the value is a frozen form of the class (or of a class derived from it).
  static bool is_frozen(const Value& value, std::string_view class_name = CLASS);

  // The substitute handle used when no locale handle can be made.
  class Quorix_Locale_unavailable_ {
   public:
    std::string makevar(std::string_view phrase, const std::vector<Value>& args) const;
    std::string makethis_base(std::string_view phrase, const std::vector<Value>& args) const {
      return makevar(phrase, args);
    }
  };

  // The shared locale handle, made on first success; nullptr when none can be made now.
  static CPAN::Locale::HandlePtr _locale();

  class Raw;

 private:
  std::string phrase_;
  std::vector<Value> args_;
};

class LocaleString::Raw : public LocaleString {
 public:
  static constexpr std::string_view CLASS = "Quorix::LocaleString::Raw";

  using LocaleString::LocaleString;
  std::string_view class_name() const noexcept override { return CLASS; }
  // The text as it is, in every language.
  std::string to_string() const override { return phrase(); }
  std::string to_en_string() const override { return phrase(); }
  std::unique_ptr<LocaleString> clone_with_args(std::vector<Value> args) const override;

  static Raw thaw(const Value& frozen);
  static bool is_frozen(const Value& value, std::string_view class_name = CLASS) {
    return LocaleString::is_frozen(value, class_name);
  }
};

// JSON encoding goes through TO_JSON: `Quorix::Value v = s;`.
void to_json(Value& j, const LocaleString& s);

}  // namespace Quorix
