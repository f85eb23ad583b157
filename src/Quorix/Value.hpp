// Quorix::Value: the one type for dynamic data (claims, API arguments and metadata, state files,
// template variables). It is nlohmann::json with sorted keys; undefined is null, absent is a
// missing key.
//
//   Quorix::Value v = Quorix::Value::object();
//   if (Quorix::truth(v["result"])) ...      // null, "", "0", 0 and false are false
//   std::string s = Quorix::text(v["name"]); // the text form of a scalar
//
// Strings are byte strings: they may hold any bytes, including invalid UTF-8; the JSON codec
// (Quorix/JSON.hpp) keeps them unchanged on the way in and out.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace Quorix {

using Value = nlohmann::json;

// Truth as everywhere in the system: null, "", "0", numeric 0 and false are false; every
// other scalar, and every list or map (even empty), is true.
bool truth(const Value& v) noexcept;

// The text form of a value: a string as it is, a number in its shortest exact form
// (integers without a decimal point), true as "1", false and null as "", lists and maps as
// their compact JSON text.
std::string text(const Value& v);

// A member of a map, or null when v is not a map or lacks the key. Never inserts.
const Value& member(const Value& v, std::string_view key) noexcept;

}  // namespace Quorix
