/*
 * Tries the text as an address or network first, and only then as a dotted IPv4 prefix. An
 * exception from the parser counts as invalid, which keeps the noexcept promise.
 */
#include "Quorix/Validate/IP.hpp"

#include "Quorix/IP/Network.hpp"

namespace Quorix::Validate::IP {

namespace {
// One to three octets, each followed by a dot except perhaps the last: "10.", "10.1", "10.1.2.".
bool is_ipv4_prefix(std::string_view text) noexcept {
  int octets = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) value = value * 10 + (text[i++] - '0');
    // i == start catches an empty octet, as in "10..1"; at most three digits are read, so value
    // stays below 1000.
    if (i == start || value > 255) return false;
    ++octets;
    if (i == text.size()) break;
    if (text[i] != '.') return false;
    ++i;
  }
  return octets >= 1 && octets <= 3;
}
}  // namespace

bool is_valid_ip_cidr_or_prefix(std::string_view text) noexcept {
  if (text.empty()) return false;
  try {
    if (Quorix::IP::Network::parse(text)) return true;
  } catch (...) {
    return false;
  }
  return is_ipv4_prefix(text);
}

}  // namespace Quorix::Validate::IP
