// Lists, joins and conditions of Quorix::CPAN::Locale::Maketext::Utils (declared in
// Quorix/CPAN/Locale/Maketext/Utils.hpp).
#include <stdexcept>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/CPAN/Locales.hpp"
#include "Quorix/Finally.hpp"

namespace Quorix::CPAN::Locale {
namespace {

// Items with lists replaced by their elements, one level deep.
std::vector<std::string> flatten(std::span<const Value> items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const Value& item : items) {
    // An empty list contributes no item. A list inside a list is not opened but turned into text
    // as one item.
    if (item.is_array())
      for (const Value& element : item) out.push_back(::Quorix::text(element));
    else out.push_back(::Quorix::text(item));
  }
  return out;
}

const Value& at(std::span<const Value> params, std::size_t i) {
  // Static so that the returned reference outlives the call. A parameter that was not passed reads
  // as null.
  static const Value absent;
  return i < params.size() ? params[i] : absent;
}

}  // namespace

std::string Maketext::Utils::list_and(std::span<const Value> items) {
  return main_locales_obj().get_list_and(flatten(items));
}

std::string Maketext::Utils::list_or(std::span<const Value> items) {
  return main_locales_obj().get_list_or(flatten(items));
}

namespace {
// Runs a list method with the locale object's quote mode set for the call only.
template <class F>
std::string quoted(::Quorix::CPAN::Locales::Object& locale, F&& list) {
  Value& misc = locale.misc;
  if (!misc.is_object()) misc = Value::object();
  std::optional<Value> previous;
  if (auto it = misc.find("list_quote_mode"); it != misc.end()) previous = *it;
  // Set up before the mode is changed, so the old state returns even if the list method throws. A
  // key that was absent is erased again instead of being left behind with a value.
  Quorix::Finally restore{[&misc, previous] {
    if (previous) misc["list_quote_mode"] = *previous;
    else misc.erase("list_quote_mode");
  }};
  misc["list_quote_mode"] = Maketext::Utils::LIST_QUOTE_MODE;
  return list();
}
}  // namespace

std::string Maketext::Utils::list_and_quoted(std::span<const Value> items) {
  // The mode takes effect because list_and asks main_locales_obj() for the same object that quoted
  // has just changed.
  return quoted(main_locales_obj(), [&] { return list_and(items); });
}

std::string Maketext::Utils::list_or_quoted(std::span<const Value> items) {
  return quoted(main_locales_obj(), [&] { return list_or(items); });
}

std::string Maketext::Utils::join(std::span<const Value> params) {
  const std::string separator = ::Quorix::text(at(params, 0));
  std::string out;
  bool first = true;
  // subspan(1) on an empty span is undefined, hence the test. The parameters ", ", [1, 2] and 3
  // give "1, 2, 3".
  for (const std::string& item : flatten(params.empty() ? params : params.subspan(1))) {
    if (!first) out += separator;
    out += item;
    first = false;
  }
  return out;
}

// The parameters are the value, the text for true, the text for false and an optional text for
// null. A null value without the fourth text uses the one for false. A missing text gives an empty
// string.
std::string Maketext::Utils::boolean(std::span<const Value> params) {
  const Value& value = at(params, 0);
  const Value* chosen = &at(params, 2);
  if (truth(value)) chosen = &at(params, 1);
  else if (value.is_null() && !at(params, 3).is_null()) chosen = &at(params, 3);
  return expand_embedded_args(*chosen).value_or(std::string());
}

// The parameters are the value, the text for defined, the text for null and an optional text for a
// value that is defined but false. So 0 selects the fourth text if there is one and the second
// otherwise.
std::string Maketext::Utils::is_defined(std::span<const Value> params) {
  const Value& value = at(params, 0);
  const Value* chosen = &at(params, 1);
  if (value.is_null()) chosen = &at(params, 2);
  else if (!at(params, 3).is_null() && !truth(value)) chosen = &at(params, 3);
  return expand_embedded_args(*chosen).value_or(std::string());
}

std::string Maketext::Utils::convert(std::span<const Value>) {
  throw std::runtime_error(
      "The “convert” bracket method is not available: this system does not convert units or values.");
}

}  // namespace Quorix::CPAN::Locale
