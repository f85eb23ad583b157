// Quorix::IP::Network: one IPv4 or IPv6 address or network, parsed from the text forms that the
// API token whitelists keep: a bare address ("10.0.0.5", "2001:db8::1") or a network in CIDR
// notation ("10.0.0.0/8", "2001:db8::/32").
//
//   auto net = Quorix::IP::Network::parse(entry);      // std::nullopt when it does not parse
//   auto addr = Quorix::IP::Network::parse(remote);
//   if (net && addr && net->contains(*addr).value_or(false)) ...   // nullopt: other family
//   net->to_string();                                  // canonical: "10.0.0.0/8", "10.0.0.5"
//
// Parsing is strict: the address goes through inet_pton (no zone identifiers, no shortened IPv4
// forms), the prefix length is 1 to 3 decimal digits within the family's width. Host bits below
// the prefix are cleared, so "10.0.0.5/8" is the network 10.0.0.0/8. Values order by family
// (IPv4 first), then by the numeric network address, then by prefix length.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quorix::IP {

class Network {
 public:
  static std::optional<Network> parse(std::string_view text);

  // 4 or 6.
  int version() const noexcept { return v6_ ? 6 : 4; }
  // Number of address bits of the family: 32 or 128.
  unsigned bits() const noexcept { return v6_ ? 128 : 32; }
  // True when the mask covers the whole address.
  bool is_single_address() const noexcept { return prefix_ == bits(); }

  // The network address in inet_ntop's canonical form.
  std::string address_text() const;
  // The address alone when the mask covers it, otherwise address/prefix.
  std::string to_string() const;

  // Whether other lies inside this network (identity included); nullopt when the families
  // differ, so that no answer can be given.
  std::optional<bool> contains(const Network& other) const noexcept;

  friend bool operator==(const Network&, const Network&) = default;
  friend std::strong_ordering operator<=>(const Network& a, const Network& b) noexcept;

 private:
  Network() = default;
  bool v6_ = false;
  std::array<std::uint8_t, 16> bytes_{};  // IPv4 uses the first four
  unsigned prefix_ = 0;
};

}  // namespace Quorix::IP
