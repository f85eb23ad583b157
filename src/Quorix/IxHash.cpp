/*
 * Keeps keys and values in two parallel vectors in the order of first storing, with a hash index
 * from key to position. Every change must keep all three in step, because lookups take a position
 * from the index and use it on the vectors unchecked. FETCH is the reading path that applies the
 * process-wide filter: it looks the name from Modify() up in a fixed table and calls the function
 * found there. FIRSTKEY and NEXTKEY share one cursor per object, so two walks over the same object
 * disturb each other.
 */
#include "Quorix/IxHash.hpp"

#include <cstdio>
#include <stdexcept>

#include "Quorix/Carp.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/QUVAR.hpp"
#include "Quorix/UTF8/Strict.hpp"

#if __has_include("Quorix/Encoder/Tiny.hpp")
#include "Quorix/Encoder/Tiny.hpp"
// Without the header, the names of its filters stay in the table below but lead to
// missing_encoder, so using one throws instead of being taken for an unknown name.
#define QUORIX_HAVE_ENCODER_TINY 1
#endif
#if __has_include("Quorix/Encoder/URI.hpp")
#include "Quorix/Encoder/URI.hpp"
#define QUORIX_HAVE_ENCODER_URI 1
#endif

namespace Quorix {
namespace {

using Filter = std::string (*)(std::string_view);

[[noreturn, maybe_unused]] std::string missing_encoder(std::string_view) {
  throw std::runtime_error("This output filter's encoder is not part of this build.");
}

struct FilterEntry {
  std::string_view name;
  Filter fn;
};

const FilterEntry* find_filter(std::string_view name) {
  static const FilterEntry table[] = {
#ifdef QUORIX_HAVE_ENCODER_URI
      {"uri_encode", [](std::string_view s) { return Encoder::URI::_uri_encode_str_fast(s); }},
      {"uri_decode", [](std::string_view s) { return Encoder::URI::_uri_decode_str_fast(s); }},
#else
      {"uri_encode", missing_encoder},           {"uri_decode", missing_encoder},
#endif
#ifdef QUORIX_HAVE_ENCODER_TINY
      {"html_encode", [](std::string_view s) { return Encoder::Tiny::safe_html_encode_str(s); }},
      {"safe_html_encode", [](std::string_view s) { return Encoder::Tiny::safe_html_encode_str(s); }},
      {"angle_bracket_encode", [](std::string_view s) { return Encoder::Tiny::angle_bracket_encode(s); }},
      {"safe_xml_encode", [](std::string_view s) { return Encoder::Tiny::safe_xml_encode_str(s); }},
#else
      {"html_encode", missing_encoder},          {"safe_html_encode", missing_encoder},
      {"angle_bracket_encode", missing_encoder}, {"safe_xml_encode", missing_encoder},
#endif
      {"html_decode", IxHash::na_modifier},
      {"safe_html_decode", IxHash::na_modifier},
  };
  for (const auto& e : table)
    if (e.name == name) return &e;
  return nullptr;
}

void write_stderr(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stderr); }

void debug_report(std::string_view key, std::string_view filter, const Value& value) {
  if (text(member(QUVAR(), "debug")) != "1") return;
  write_stderr("[IxHash] fetching “" + std::string(key) + "” through the output filter “" + std::string(filter) +
               "”\n");
  std::string t = value.is_string() ? value.get<std::string>() : text(value);
  if (t.size() <= IxHash::MAX_MANGLE_LEN) return;
  std::string chars;
  if (UTF8::Strict::is_valid(t)) {
    std::size_t n = 0;
    // Continuation bytes (10xxxxxx) are not counted: “é”, C3 A9, adds one character and two bytes.
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    chars = std::to_string(n) + " characters";
  } else {
    chars = "not UTF-8, so no count of characters";
  }
  write_stderr("[IxHash] the value of “" + std::string(key) + "” is " + std::to_string(t.size()) + " bytes long (" +
               chars + ")\n");
  write_stderr("[IxHash] values longer than " + std::to_string(IxHash::MAX_MANGLE_LEN) + " bytes are mangled by “" +
               std::string(filter) + "”\n");
  write_stderr(Carp::safe_longmess("[IxHash] called:"));
}

}  // namespace

std::string& IxHash::Modify() {
  static std::string modify(NO_FILTER);
  return modify;
}

std::string IxHash::na_modifier(std::string_view) {
  throw std::runtime_error(Carp::safe_longmess("This decoder is not available in a fetch."));
}

IxHash::IxHash(Pairs pairs) { Push(std::move(pairs)); }

void IxHash::STORE(std::string_view key, Value value) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    values_[it->second] = std::move(value);
    return;
  }
  // The position is the size before the push, so this line must come before keys_ grows.
  index_.emplace(std::string(key), keys_.size());
  keys_.emplace_back(key);
  values_.push_back(std::move(value));
}

std::optional<Value> IxHash::FETCH(std::string_view key, std::source_location where) const {
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  const Value& v = values_[it->second];
  const std::string& modify = Modify();
  if (modify == NO_FILTER) return v;
  const FilterEntry* f = find_filter(modify);
  if (!f) {
    Debug::log_warn("IxHash: unknown output filter “" + modify + "” at " + where.file_name() + " line " +
                    std::to_string(where.line()));
    return v;
  }
  // An undefined value stays undefined; lists and maps are never form values and pass as they are.
  std::optional<Value> out;
  // These never reach the filter function, so a null or a list can be fetched even while
  // html_decode, which throws for any text, is selected.
  if (v.is_null() || v.is_structured()) out = v;
  else out = Value(f->fn(v.is_string() ? v.get_ref<const std::string&>() : text(v)));
  // Runs after the filter, so a filter that throws leaves no debug output.
  debug_report(key, modify, v);
  return out;
}

std::optional<Value> IxHash::DELETE(std::string_view key) {
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  const std::size_t p = it->second;
  index_.erase(it);
  Value removed = std::move(values_[p]);
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(p));
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(p));
  // Each later key has moved down by one, so its index entry is renumbered; a deletion therefore
  // costs time in proportion to the keys behind it.
  for (std::size_t i = p; i < keys_.size(); ++i) index_.find(keys_[i])->second = i;
  // A walk in progress continues with the key that followed the deleted one.
  if (iterator_ > p) --iterator_;
  return removed;
}

bool IxHash::EXISTS(std::string_view key) const { return index_.find(key) != index_.end(); }

void IxHash::CLEAR() {
  index_.clear();
  keys_.clear();
  values_.clear();
  iterator_ = 0;
}

std::optional<std::string> IxHash::FIRSTKEY() {
  iterator_ = 0;
  return NEXTKEY();
}

std::optional<std::string> IxHash::NEXTKEY() {
  // iterator_ is the position of the key to hand out next. With keys a, b, c it is 2 after b was
  // returned; deleting b lowers it to 1, where c now stands.
  if (iterator_ < keys_.size()) return keys_[iterator_++];
  return std::nullopt;
}

std::size_t IxHash::Push(std::vector<std::pair<std::string, Value>> pairs) {
  for (auto& [k, v] : pairs) STORE(k, std::move(v));
  return keys_.size();
}

const Value* IxHash::stored(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &values_[it->second];
}

// The pointer lasts until a new key is stored or a key is deleted: the vector may then move or
// drop its elements.
Value* IxHash::stored(std::string_view key) {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &values_[it->second];
}

}  // namespace Quorix
