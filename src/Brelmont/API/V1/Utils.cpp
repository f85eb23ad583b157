#include "Brelmont/API/V1/Utils.hpp"

#include "Quorix/Exception.hpp"
#include "Quorix/Form/Param.hpp"

namespace Brelmont::API::V1::Utils {

using Quorix::Exception;

namespace {

bool is_empty(const Value& v) { return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()); }

[[noreturn]] void missing(std::string_view name) {
  throw Exception::MissingParameter("Provide the “[_1]” parameter.", {std::string(name)},
                                    {{"name", std::string(name)}});
}

[[noreturn]] void empty(std::string_view name) {
  throw Exception::Empty("The “[_1]” parameter may not be empty.", {std::string(name)}, {{"name", std::string(name)}});
}

Value pair_up(const std::vector<Value>& keys, const std::vector<Value>& values, std::string_view key_name,
              std::string_view value_name) {
  if (keys.size() != values.size())
    throw Exception::InvalidParameter("You must give the same number of “[_1]” parameters as “[_2]” parameters.",
                                      {std::string(key_name), std::string(value_name)},
                                      {{"name", std::string(key_name)}, {"value_name", std::string(value_name)}});
  Value out = Value::object();
  for (std::size_t i = 0; i < keys.size(); ++i) out[Quorix::text(keys[i])] = values[i];
  return out;
}

}  // namespace

Value get_required_argument(const Value& args, std::string_view name) {
  const Value& v = Quorix::member(args, name);
  if (v.is_null()) missing(name);
  return v;
}

Value get_length_required_argument(const Value& args, std::string_view name) {
  Value v = get_required_argument(args, name);
  if (is_empty(v)) empty(name);
  return v;
}

std::optional<Value> get_length_argument(const Value& args, std::string_view name) {
  if (!args.is_object() || !args.contains(name)) return std::nullopt;
  const Value& v = Quorix::member(args, name);
  if (is_empty(v)) empty(name);
  return v;
}

std::vector<Value> get_arguments(const Value& args, std::string_view name) {
  // A private object: the one kept for the request's form stays what it was.
  Quorix::Form::Param::Pairs pairs;
  if (args.is_object())
    for (const auto& [k, v] : args.items()) pairs.emplace_back(k, v);
  return Quorix::Form::Param(pairs).param_list(name).value_or(std::vector<Value>{});
}

std::vector<Value> get_length_arguments(const Value& args, std::string_view name) {
  std::vector<Value> values = get_arguments(args, name);
  for (const auto& v : values)
    if (is_empty(v))
      throw Exception::Empty("No “[_1]” parameter value may be empty.", {std::string(name)},
                             {{"name", std::string(name)}});
  return values;
}

std::vector<Value> get_length_required_arguments(const Value& args, std::string_view name) {
  std::vector<Value> values = get_length_arguments(args, name);
  if (values.empty())
    throw Exception::MissingParameter("Provide at least one “[_1]” parameter.", {std::string(name)},
                                      {{"name", std::string(name)}});
  return values;
}

Value map_length_required_multiple_to_key_values(const Value& args, std::string_view key_name,
                                                 std::string_view value_name) {
  return pair_up(get_length_required_arguments(args, key_name), get_length_required_arguments(args, value_name),
                 key_name, value_name);
}

Value map_length_multiple_to_key_values(const Value& args, std::string_view key_name, std::string_view value_name) {
  return pair_up(get_length_arguments(args, key_name), get_arguments(args, value_name), key_name, value_name);
}

void set_metadata_ok(Value& metadata) {
  metadata["result"] = 1;
  metadata["reason"] = "OK";
}

void set_metadata_not_ok(Value& metadata, std::string reason) {
  metadata["result"] = 0;
  metadata["reason"] = std::move(reason);
}

}  // namespace Brelmont::API::V1::Utils
