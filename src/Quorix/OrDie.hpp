// Quorix::OrDie: turning a throwing call into a two-part result and back.
//
//   auto r = Quorix::OrDie::convert_die_to_multi_return([&] { return writer.save_or_die(); });
//   if (!r) log(r.error);            // r.ok, r.value (the call's result), r.error (its text)
//
//   auto v = Quorix::OrDie::multi_return([&] { return writer.save(); });  // throws on failure
//
// A two-part result is MultiReturn<T>: ok with the value, or not ok with the error text. For a
// call without a result T is std::monostate. Functions that give one are [[nodiscard]]: a
// caller that drops it has not looked at the failure.
//
// Errors: convert_die_to_multi_return never throws for an error of the call (any exception is
// caught and becomes its text, Exception::get_string); multi_return throws the root
// Exception, created from the error text unchanged.
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "Quorix/Exception.hpp"

namespace Quorix::OrDie {

template <class T>
struct MultiReturn {
  bool ok = false;
  T value{};
  std::string error;
  explicit operator bool() const noexcept { return ok; }
};

// The result carries the failure: dropping it would lose the error unseen.
template <class F>
[[nodiscard]] auto convert_die_to_multi_return(F&& code) {
  using R = std::invoke_result_t<F>;
  using T = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  MultiReturn<T> r;
  try {
    if constexpr (std::is_void_v<R>) std::forward<F>(code)();
    else r.value = std::forward<F>(code)();
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = Exception::get_string(e);
  }
  return r;
}

// The value of a successful two-part result; a failed one is thrown as an Exception.
template <class T>
T multi_return(MultiReturn<T> r) {
  if (!r.ok) throw Exception::create_raw(std::move(r.error));
  return std::move(r.value);
}

template <class F>
requires std::is_invocable_v<F>
auto multi_return(F&& code) { return multi_return(std::forward<F>(code)()); }

}  // namespace Quorix::OrDie
