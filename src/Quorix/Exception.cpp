#include "Quorix/Exception.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Quorix {

bool Exception::IN_EXCEPTION_CREATION = false;
bool Exception::LOCALIZE_STRINGS = true;

namespace {

Exception::PhraseFormatter& formatter() {
  static Exception::PhraseFormatter f;
  return f;
}

// Identifiers only tell one report from another in the logs; they are not secrets.
std::string new_id() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x = static_cast<std::uint64_t>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string id(6, 'a');
  for (auto& c : id) {
    c = alphabet[x % 36];
    x /= 36;
  }
  return id;
}

struct CreationFlag {
  bool previous;
  CreationFlag() : previous(Exception::IN_EXCEPTION_CREATION) { Exception::IN_EXCEPTION_CREATION = true; }
  ~CreationFlag() { Exception::IN_EXCEPTION_CREATION = previous; }
};

}  // namespace

Exception::Exception(std::string phrase, std::vector<Value> args, Value metadata)
    : phrase_(std::move(phrase)), args_(std::move(args)), metadata_(std::move(metadata)), id_(new_id()) {
  if (!metadata_.is_object()) metadata_ = Value::object();
}

const char* Exception::what() const noexcept {
  try {
    if (what_.empty()) const_cast<Exception*>(this)->what_ = format(true);
    return what_.c_str();
  } catch (...) {
    return phrase_.c_str();
  }
}

const Value& Exception::get(std::string_view key) const noexcept { return member(metadata_, key); }

void Exception::set(const std::string& key, Value value) { metadata_[key] = std::move(value); }

std::string Exception::format(bool english) const {
  if (raw_) return phrase_;
  CreationFlag flag;
  auto& f = formatter();
  if (f && LOCALIZE_STRINGS) {
    try {
      return f(phrase_, args_, english);
    } catch (...) {
      // A broken phrase or lexicon must not hide the failure itself.
    }
  }
  return basic_format(phrase_, args_);
}

std::string Exception::to_string() const { return "(XID " + id_ + ") " + to_string_no_id(); }
std::string Exception::to_string_no_id() const { return format(false); }
std::string Exception::to_en_string() const { return "(XID " + id_ + ") " + to_en_string_no_id(); }
std::string Exception::to_en_string_no_id() const { return format(true); }

void Exception::add_auxiliary_exception(const std::exception& e) { auxiliary_.push_back(get_string(e)); }

std::string Exception::get_string(const std::exception& e) {
  if (auto* q = dynamic_cast<const Exception*>(&e)) return q->to_string();
  return e.what();
}

std::string Exception::get_string_no_id(const std::exception& e) {
  if (auto* q = dynamic_cast<const Exception*>(&e)) return q->to_string_no_id();
  return e.what();
}

void Exception::set_phrase_formatter(PhraseFormatter f) { formatter() = std::move(f); }

std::string Exception::basic_format(const std::string& phrase, const std::vector<Value>& args) {
  std::string out;
  out.reserve(phrase.size());
  for (std::size_t i = 0; i < phrase.size(); ++i) {
    char c = phrase[i];
    if (c == '~' && i + 1 < phrase.size() &&
        (phrase[i + 1] == '[' || phrase[i + 1] == ']' || phrase[i + 1] == '~' || phrase[i + 1] == ',')) {
      out += phrase[++i];
      continue;
    }
    if (c == '[') {
      auto close = phrase.find(']', i);
      if (close != std::string::npos) {
        std::string_view inner(phrase.data() + i + 1, close - i - 1);
        // [_N] alone, or the first argument reference of a group such as [quant,_1,...].
        std::size_t us = inner.find("_");
        bool simple = inner.size() >= 2 && inner[0] == '_';
        if (simple || us != std::string_view::npos) {
          std::string_view ref = simple ? inner.substr(1) : inner.substr(us + 1);
          auto comma = ref.find(',');
          if (comma != std::string_view::npos) ref = ref.substr(0, comma);
          bool neg = !ref.empty() && ref[0] == '-';
          std::string_view digits = neg ? ref.substr(1) : ref;
          bool numeric = !digits.empty() && digits.size() < 10 &&
                         digits.find_first_not_of("0123456789") == std::string_view::npos;
          if (numeric) {
            long n = std::stol(std::string(digits));
            long idx = neg ? static_cast<long>(args.size()) - n : n - 1;
            if (idx >= 0 && idx < static_cast<long>(args.size())) out += text(args[static_cast<std::size_t>(idx)]);
            i = close;
            continue;
          }
        }
        if (!simple) {
          // A method group without an argument reference: keep its first field as text.
          out.append(inner.substr(0, inner.find(',')));
          i = close;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

long Exception::HTTP::status() const {
  const Value& v = get("status");
  if (v.is_number()) return v.get<long>();
  try {
    return std::stol(text(v));
  } catch (...) {
    return 0;
  }
}
std::string Exception::HTTP::reason() const { return text(get("reason")); }
std::string Exception::HTTP::content() const { return text(get("content")); }

}  // namespace Quorix
