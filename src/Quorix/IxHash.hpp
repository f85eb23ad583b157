// Quorix::IxHash: a map of text keys that remembers the order in which keys were first stored,
// and can pass each value through an output filter as it is read. The form parser keeps the
// request's fields in one, so that they come out in the order they arrived.
//
//   Quorix::IxHash form;
//   form.STORE("b", "1"); form.STORE("a", "<x>"); form.STORE("b", "2");   // order: b, a
//   for (auto k = form.FIRSTKEY(); k; k = form.NEXTKEY()) ...             // "b", then "a"
//   Quorix::IxHash::Modify() = "html_encode";   // FETCH("a") now gives "&lt;x&gt;"
//
// Modify() is one setting for the whole process; NO_FILTER ("none") returns values as stored.
// The filters: uri_encode, uri_decode, html_encode, safe_html_encode, angle_bracket_encode,
// safe_xml_encode; html_decode and safe_html_decode are not available (na_modifier).
//
// Errors: FETCH with a decoder that is not available, or with an encoder that is not part of
// this build, throws a plain error text; with a name that is no filter at all it logs a warning
// naming the caller's place and returns the stored value. Stored values never change by a read.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix {

class IxHash {
 public:
  static constexpr std::string_view NO_FILTER = "none";
  static constexpr std::size_t MAX_MANGLE_LEN = 64;

  // The output filter of FETCH, for every object of the process.
  static std::string& Modify();

  IxHash() = default;
  using Pairs = std::vector<std::pair<std::string, Value>>;
  IxHash(std::initializer_list<std::pair<std::string, Value>> pairs) : IxHash(Pairs(pairs)) {}
  explicit IxHash(Pairs pairs);

  // An undefined key (nullptr) is the empty text.
  void STORE(std::string_view key, Value value);
  void STORE(std::nullptr_t, Value value) { STORE(std::string_view(), std::move(value)); }
  std::optional<Value> FETCH(std::string_view key, std::source_location where = std::source_location::current()) const;
  std::optional<Value> DELETE(std::string_view key);
  bool EXISTS(std::string_view key) const;
  void CLEAR();
  std::optional<std::string> FIRSTKEY();
  std::optional<std::string> NEXTKEY();
  // Stores the pairs in order; returns the number of keys afterwards.
  std::size_t Push(std::vector<std::pair<std::string, Value>> pairs);

  std::size_t size() const noexcept { return keys_.size(); }
  const std::vector<std::string>& keys() const noexcept { return keys_; }
  // The stored value, never filtered; nullptr for an absent key. The second form lets the owner
  // change a value in place (a list grown one element at a time is not copied each time).
  const Value* stored(std::string_view key) const;
  Value* stored(std::string_view key);

  // The filter for decoders that are not available: always throws.
  [[noreturn]] static std::string na_modifier(std::string_view);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
  std::vector<std::string> keys_;
  std::vector<Value> values_;
  std::size_t iterator_ = 0;
};

}  // namespace Quorix
