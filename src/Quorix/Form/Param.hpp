// Quorix::Form::Param: the fields of a form map with the numbered names of repeated fields
// ("acl", "acl-0", "acl-1", ...) turned back into one list of values per field.
//
//   auto p = Quorix::Form::Param::new_({{"parseform_hr", args}});   // over an argument map
//   std::vector<Quorix::Value> acls = p->param_list("acl");           // "acl", then acl-0, acl-1...
//   std::optional<Quorix::Value> first = p->param("acl");             // the first value
//   p->param_set("acl", {"a", "b"});                                  // replaces the list
//
// Keys sort by their numeric suffix (a key without one counts as -1); keys of equal number keep
// the map's order (a Quorix::Value map: ascending key order; an IxHash: insertion order). The
// suffix "-digits" is then removed, so a field whose own name ends in "-2" ("page-2") joins the
// list of "page".
//
// new_ without parseform_hr returns the object built last, or, when none was built yet, one over
// the request's form (Quorix::Form::parseform, which then reads the request once for the
// process). Never throws for any form content.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quorix/IxHash.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Form {

class Param {
 public:
  using Pairs = std::vector<std::pair<std::string, Value>>;

  // Options: parseform_hr, a form map (a Quorix::Value map).
  static std::shared_ptr<Param> new_(const Value& options = Value::object());
  // Over an ordered form map; kept for reuse as the object built last.
  static std::shared_ptr<Param> new_from_form(const IxHash& form);

  explicit Param(const Pairs& ordered_form) { _init_from_parseform_hr(ordered_form); }

  // The field names, in the order they were first seen.
  std::vector<std::string> param_names() const;
  // Every value of the field; nullopt when there is no such field.
  std::optional<std::vector<Value>> param_list(std::string_view name) const;
  // The field's first value; nullopt when there is no such field (or no value).
  std::optional<Value> param(std::string_view name) const;
  // The field's list becomes these values.
  void param_set(std::string_view name, std::vector<Value> values);

  void _init_from_parseform_hr(const Pairs& ordered_form);

  // The object built last, for the life of the process.
  static std::shared_ptr<Param>& _last();

 private:
  std::vector<std::pair<std::string, std::vector<Value>>> fields_;
};

}  // namespace Quorix::Form
