#include "Quorix/JSON.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Quorix/Exception.hpp"

namespace Quorix::JSON {

Value Load(std::string_view text, const Value& path) {
  try {
    return Value::parse(text);
  } catch (const Value::parse_error& e) {
    throw Exception::JSONParseError("The system failed to parse the JSON: [_1]", {e.what()},
                                    {{"error", e.what()}, {"path", path}, {"data", std::string(text)}});
  }
}

Value LoadRelaxed(std::string_view text, const Value& path) { return Load(text, path); }

std::string Dump(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::ignore); }
std::string canonical_dump(const Value& v) { return Dump(v); }
std::string pretty_dump(const Value& v) { return v.dump(3, ' ', false, Value::error_handler_t::ignore); }
std::string pretty_canonical_dump(const Value& v) { return pretty_dump(v); }
std::string SafeDump(const Value& v) { return Dump(v); }

Value LoadFile(const std::string& file, const Value& path, int) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Failed to open “" + file + "”");
  std::stringstream ss;
  ss << in.rdbuf();
  if (ss.str().empty()) throw std::runtime_error("“" + file + "” is empty.");
  return Load(ss.str(), path.is_null() ? Value(file) : path);
}
Value LoadFileRelaxed(const std::string& file, const Value& path, int d) { return LoadFile(file, path, d); }
Value SafeLoadFile(const std::string& file, const Value& path, int d) { return LoadFile(file, path, d); }

bool DumpFile(const std::string& file, const Value& data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << Dump(data);
  return static_cast<bool>(out.flush());
}
bool DumpFileCanonical(const std::string& file, const Value& data) { return DumpFile(file, data); }

bool looks_like_json(std::string_view text) {
  auto p = text.find_first_not_of(" \t\r\n\f\v");
  if (p == std::string_view::npos) return false;
  char c = text[p];
  return c == '[' || c == '{' || c == '"' || (c >= '0' && c <= '9');
}

}  // namespace Quorix::JSON
