// Quorix::Validate::IP (stand-in for the product's address validator): whether a text names an
// IP address, a CIDR network, or an IPv4 prefix of whole octets.
//
//   Quorix::Validate::IP::is_valid_ip_cidr_or_prefix("10.0.0.0/8");   // true
//   Quorix::Validate::IP::is_valid_ip_cidr_or_prefix("192.168.");     // true: a prefix
//   Quorix::Validate::IP::is_valid_ip_cidr_or_prefix("10.0.0.256");   // false
//
// Never throws.
#pragma once

#include <string_view>

namespace Quorix::Validate::IP {

bool is_valid_ip_cidr_or_prefix(std::string_view text) noexcept;

}  // namespace Quorix::Validate::IP
