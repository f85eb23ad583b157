// Quorix::HTTP::QueryString::Legacy: a URL-encoded text (a query string, or a form body joined to
// one with "&") as an ordered map of field names and decoded values. No value is lost to a
// repeated name: the first "a" is stored as "a", the next ones as "a-0", "a-1", ...
//
//   Quorix::IxHash fields = Quorix::HTTP::QueryString::Legacy::legacy_parse_query_string_sr(qs);
//   // "a=1&a=2&k=x=y&flag" gives a -> 1, a-0 -> 2, k -> "x=y", flag -> null (no "=")
//
// Pieces are split at "&" first and decoded afterwards ("+" is a blank, then %XX), so an encoded
// "%26" stays inside its value. Empty pieces at the end add nothing. Nothing here fails.
//
// legacy_parse_query_string_each hands each field (its stored name, its value) to a callback in
// the same order, for a caller that keeps the fields elsewhere without a copy.
// legacy_parse_query_string_fields reads several texts as if they were joined with "&" (without
// making the joined text) and hands out each field's name as sent, with the number of fields of
// that name before it; its callback returns false to stop.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "Quorix/IxHash.hpp"

namespace Quorix::HTTP::QueryString::Legacy {

IxHash legacy_parse_query_string_sr(std::string_view text);
void legacy_parse_query_string_each(std::string_view text, const std::function<void(std::string&&, Value&&)>& field);

using FieldSink = std::function<bool(std::string_view name, std::size_t earlier, Value&& value)>;
void legacy_parse_query_string_fields(std::initializer_list<std::string_view> texts, const FieldSink& field);

}  // namespace Quorix::HTTP::QueryString::Legacy
