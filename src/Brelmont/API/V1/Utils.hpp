// Brelmont::API::V1::Utils: reading the arguments of an administration API call and setting
// its result.
//
//   Quorix::Value name = Utils::get_length_required_argument(args, "token_name");
//   std::vector<Quorix::Value> acls = Utils::get_arguments(args, "acl");   // acl, acl-0, acl-1...
//   Utils::set_metadata_ok(metadata);                 // result 1, reason "OK"
//   Utils::set_metadata_not_ok(metadata, reason);     // result 0
//
// An argument map holds one text per parameter name; a parameter given several times arrives
// under numbered names (the base name, then base-0, base-1, ...), which the multi-valued
// helpers gather in that order (see Quorix/Form/Param.hpp).
//
// Errors: Exception::MissingParameter for an absent (or null) required parameter,
// Exception::Empty for an empty one, Exception::InvalidParameter for key and value families of
// unequal length. Each names the parameter (metadata "name").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Value.hpp"

namespace Brelmont::API::V1::Utils {

using Quorix::Value;

Value get_required_argument(const Value& args, std::string_view name);
Value get_length_required_argument(const Value& args, std::string_view name);
// nullopt when absent.
std::optional<Value> get_length_argument(const Value& args, std::string_view name);

std::vector<Value> get_arguments(const Value& args, std::string_view name);
std::vector<Value> get_length_arguments(const Value& args, std::string_view name);
std::vector<Value> get_length_required_arguments(const Value& args, std::string_view name);

// Key to value, paired by position.
Value map_length_required_multiple_to_key_values(const Value& args, std::string_view key_name,
                                                 std::string_view value_name);
Value map_length_multiple_to_key_values(const Value& args, std::string_view key_name, std::string_view value_name);

void set_metadata_ok(Value& metadata);
void set_metadata_not_ok(Value& metadata, std::string reason);

}  // namespace Brelmont::API::V1::Utils
