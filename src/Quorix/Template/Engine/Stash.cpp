/*
 * Turns template values into text and numbers and keeps the variables of a rendering by name.
 * Printing goes through append_text, with text_of as its wrapper. Arithmetic goes through
 * to_number, which stays with an exact 64-bit integer as long as the value fits and falls back to
 * a double; from_number leads back to a value.
 */
#include "Quorix/Template/Engine/Stash.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace Quorix::Template::Engine {

void append_text(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::string:
      out += v.get_ref<const std::string&>();
      return;
    case Value::value_t::null:
    case Value::value_t::discarded:
      return;
    case Value::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return;
    case Value::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case Value::value_t::number_float: {
      const double d = v.get<double>();
      if (std::isnan(d)) {
        out += "NaN";
      } else if (std::isinf(d)) {
        out += d > 0 ? "Inf" : "-Inf";
      } else {
        // The longest %.15g form is about 22 characters, so 40 is ample. Fifteen digits hide
        // binary rounding: 0.1 + 0.2 prints as 0.3.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        out += buf;
      }
      return;
    }
    default:
      out += Quorix::text(v);
  }
}

std::string text_of(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  std::string out;
  append_text(out, v);
  return out;
}

std::string text_of(const Var& v) { return v.obj ? v.obj->class_name() : text_of(v.v); }

bool truth_of(const Var& v) noexcept { return v.obj ? true : Quorix::truth(v.v); }

Number to_number(const Value& v) noexcept {
  Number n;
  switch (v.type()) {
    case Value::value_t::number_integer:
      n.i = v.get<std::int64_t>();
      return n;
    case Value::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        n.i = static_cast<std::int64_t>(u);
      } else {
        n.is_int = false;
        n.d = static_cast<double>(u);
      }
      return n;
    }
    case Value::value_t::number_float:
      n.is_int = false;
      n.d = v.get<double>();
      return n;
    case Value::value_t::boolean:
      n.i = v.get<bool>() ? 1 : 0;
      return n;
    case Value::value_t::string: {
      const std::string& s = v.get_ref<const std::string&>();
      const char* p = s.c_str();
      while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
      const char* q = p;
      if (*q == '+' || *q == '-') ++q;
      const char* digits = q;
      while (*q >= '0' && *q <= '9') ++q;
      bool integral = q > digits;
      const bool has_int_digits = q > digits;
      bool frac_digits = false;
      if (*q == '.') {
        const char* f = q + 1;
        while (*f >= '0' && *f <= '9') ++f;
        frac_digits = f > q + 1;
        if (frac_digits || has_int_digits) {
          integral = false;
          q = f;
        }
      }
      // Stops before strtod, which would otherwise accept words such as "inf" and "nan".
      if (!has_int_digits && !frac_digits) return n;  // no number at all: 0
      if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        // An exponent counts only with a digit behind it: "3e2" becomes the double 300, "3e" stays
        // the integer 3.
        if (*e >= '0' && *e <= '9') integral = false;
      }
      if (integral) {
        // strtoll sets errno on overflow but never clears it, so an old ERANGE would be mistaken
        // for one. Digits that overflow are read again as a double below.
        errno = 0;
        const long long x = std::strtoll(p, nullptr, 10);
        if (errno != ERANGE) {
          n.i = x;
          return n;
        }
      }
      n.is_int = false;
      n.d = std::strtod(p, nullptr);
      return n;
    }
    default:
      return n;
  }
}

namespace {
// 2^63: the first double beyond the 64-bit integers (-2^63 is the last one inside).
constexpr double kTwoTo63 = 9223372036854775808.0;
}  // namespace

std::optional<std::int64_t> Number::integer_part() const noexcept {
  if (is_int) return i;
  const double t = std::trunc(d);
  // The upper bound is exclusive because 2^63 itself does not fit; casting a double outside the
  // range is undefined behaviour.
  if (!(t >= -kTwoTo63 && t < kTwoTo63)) return std::nullopt;  // NaN fails both tests
  return static_cast<std::int64_t>(t);
}

std::int64_t Number::saturated_integer() const noexcept {
  if (auto n = integer_part()) return *n;
  // Only NaN, the infinities and values out of range get this far: 1e300 gives the largest
  // integer, minus infinity the smallest.
  if (std::isnan(d)) return 0;
  return d < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

Value from_number(const Number& n) {
  if (n.is_int) return n.i;
  return n.d;
}

// The pointer leads into the map, whose nodes stay in place when other variables are added.
const Var* Stash::find(std::string_view name) const {
  auto it = vars_.find(name);
  return it == vars_.end() ? nullptr : &it->second;
}

Var* Stash::find_mutable(std::string_view name) {
  auto it = vars_.find(name);
  return it == vars_.end() ? nullptr : &it->second;
}

void Stash::set(const std::string& name, Var value) { vars_[name] = std::move(value); }

// Asking for a slot adds the name, so find then returns an undefined variable instead of nullptr.
Var& Stash::slot(const std::string& name) { return vars_[name]; }

}  // namespace Quorix::Template::Engine
