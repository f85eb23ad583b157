// Quorix::Template::Engine::Stash: the variable store of a rendering, and the values it holds.
//
//   Stash stash;
//   stash.set("title", Var(Value("Welcome")));
//   const Var* v = stash.find("title");        // nullptr when the variable was never set
//   Stash local = stash;                       // INCLUDE renders with a copy, changes stay inside
//
// Template data is Quorix::Value; plugin objects and loop iterators are Objects, which answer
// method calls. Text and number forms follow the reference template language: text as it is,
// integers in decimal, other numbers with 15 significant digits, undefined as nothing.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::Template::Engine {

class Context;
struct Var;

// A value with methods: a plugin object, a loop iterator.
class Object {
 public:
  virtual ~Object() = default;
  // The class name, used as the object's text form.
  virtual std::string class_name() const = 0;
  // The result of a method call, or nothing when the object has no such method.
  virtual std::optional<Var> method(Context& context, std::string_view name, std::vector<Var>& args) = 0;
};

struct Var {
  Value v;
  std::shared_ptr<Object> obj;

  Var() = default;
  Var(Value value) : v(std::move(value)) {}              // NOLINT: implicit on purpose
  Var(std::shared_ptr<Object> o) : obj(std::move(o)) {}  // NOLINT

  bool defined() const noexcept { return obj || !v.is_null(); }
};

// The engine's text form of a value (numbers as the reference language prints them).
std::string text_of(const Value& v);
std::string text_of(const Var& v);
void append_text(std::string& out, const Value& v);
// Truth of a value (the system's one rule; objects are true).
bool truth_of(const Var& v) noexcept;

// A number as the reference language reads one from a value: leading blanks, sign, digits,
// fraction and exponent; anything else reads as 0.
struct Number {
  bool is_int = true;
  std::int64_t i = 0;
  double d = 0;
  double as_double() const noexcept { return is_int ? static_cast<double>(i) : d; }
  // The integer part, or nothing when it lies outside the 64-bit range (or is not a number).
  std::optional<std::int64_t> integer_part() const noexcept;
  // The integer part, held at the ends of the 64-bit range; not a number reads as 0.
  std::int64_t saturated_integer() const noexcept;
};
Number to_number(const Value& v) noexcept;
Value from_number(const Number& n);

class Stash {
 public:
  const Var* find(std::string_view name) const;
  Var* find_mutable(std::string_view name);
  void set(const std::string& name, Var value);
  // The variable's slot, created undefined when missing.
  Var& slot(const std::string& name);

 private:
  std::map<std::string, Var, std::less<>> vars_;
};

}  // namespace Quorix::Template::Engine
