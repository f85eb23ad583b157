#include "Quorix/Form/Param.hpp"

#include <algorithm>

#include "Quorix/Form.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::Form {

namespace {

// The digits of a trailing "-digits", or nothing.
std::optional<std::string_view> numeric_suffix(std::string_view key) {
  std::size_t i = key.size();
  while (i > 0 && Quorix::Text::is_digit(key[i - 1])) --i;
  if (i == key.size() || i == 0 || key[i - 1] != '-') return std::nullopt;
  return key.substr(i);
}

// Numbers of any length compare by value: leading zeros dropped, then by length, then digits.
struct SuffixNumber {
  bool none = true;
  std::string_view digits;
  explicit SuffixNumber(std::string_view key) {
    if (auto d = numeric_suffix(key)) {
      none = false;
      digits = *d;
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    }
  }
  friend bool operator<(const SuffixNumber& a, const SuffixNumber& b) {
    if (a.none || b.none) return a.none && !b.none;
    if (a.digits.size() != b.digits.size()) return a.digits.size() < b.digits.size();
    return a.digits < b.digits;
  }
};

}  // namespace

std::shared_ptr<Param>& Param::_last() {
  static std::shared_ptr<Param> last;
  return last;
}

std::shared_ptr<Param> Param::new_(const Value& options) {
  const Value& form = member(options, "parseform_hr");
  if (form.is_object()) {
    Pairs pairs;
    for (const auto& [k, v] : form.items()) pairs.emplace_back(k, v);
    return _last() = std::make_shared<Param>(pairs);
  }
  if (!_last()) return new_from_form(*parseform().form);
  return _last();
}

std::shared_ptr<Param> Param::new_from_form(const IxHash& form) {
  Pairs pairs;
  for (const auto& key : form.keys()) pairs.emplace_back(key, form.FETCH(key).value_or(Value()));
  return _last() = std::make_shared<Param>(pairs);
}

void Param::_init_from_parseform_hr(const Pairs& ordered_form) {
  fields_.clear();
  std::vector<const std::pair<std::string, Value>*> order;
  order.reserve(ordered_form.size());
  for (const auto& p : ordered_form) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return SuffixNumber(a->first) < SuffixNumber(b->first); });
  for (const auto* p : order) {
    std::string_view name = p->first;
    if (auto d = numeric_suffix(name)) name.remove_suffix(d->size() + 1);
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == name; });
    if (it == fields_.end()) it = fields_.insert(fields_.end(), {std::string(name), {}});
    it->second.push_back(p->second);
  }
}

std::vector<std::string> Param::param_names() const {
  std::vector<std::string> names;
  names.reserve(fields_.size());
  for (const auto& f : fields_) names.push_back(f.first);
  return names;
}

std::optional<std::vector<Value>> Param::param_list(std::string_view name) const {
  for (const auto& f : fields_)
    if (f.first == name) return f.second;
  return std::nullopt;
}

std::optional<Value> Param::param(std::string_view name) const {
  for (const auto& f : fields_)
    if (f.first == name) return f.second.empty() ? std::nullopt : std::optional<Value>(f.second.front());
  return std::nullopt;
}

void Param::param_set(std::string_view name, std::vector<Value> values) {
  for (auto& f : fields_)
    if (f.first == name) {
      f.second = std::move(values);
      return;
    }
  fields_.emplace_back(std::string(name), std::move(values));
}

}  // namespace Quorix::Form
