/*
 * Turns address text into one canonical form and compares such values. parse fills the bytes in
 * network order and zeroes everything past the prefix. The comparisons rely on that, since they
 * look at the stored bytes as they are.
 */
#include "Quorix/IP/Network.hpp"

#include <arpa/inet.h>

#include <algorithm>

namespace Quorix::IP {

std::optional<Network> Network::parse(std::string_view text) {
  // The C functions read up to the first NUL, so text with one inside would be judged by its front
  // part alone.
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view address = text;
  std::optional<unsigned> prefix;
  if (auto slash = text.find('/'); slash != std::string_view::npos) {
    address = text.substr(0, slash);
    std::string_view digits = text.substr(slash + 1);
    // Three digits keep n at 999 or less; the real limit is checked once the family is known.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    unsigned n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    prefix = n;
  }
  Network net;
  const std::string a(address);
  if (a.find(':') != std::string::npos) {
    if (inet_pton(AF_INET6, a.c_str(), net.bytes_.data()) != 1) return std::nullopt;
    net.v6_ = true;
  } else if (inet_pton(AF_INET, a.c_str(), net.bytes_.data()) != 1) {
    return std::nullopt;
  }
  net.prefix_ = prefix.value_or(net.bits());
  if (net.prefix_ > net.bits()) return std::nullopt;
  // Clear the host bits so that equal networks compare equal.
  for (unsigned i = 0; i < net.bits() / 8; ++i) {
    const unsigned first_bit = i * 8;
    if (first_bit >= net.prefix_) {
      net.bytes_[i] = 0;
    } else if (net.prefix_ - first_bit < 8) {
      net.bytes_[i] &= static_cast<std::uint8_t>(0xFF << (8 - (net.prefix_ - first_bit)));
    }
  }
  return net;
}

std::string Network::address_text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6_ ? AF_INET6 : AF_INET, bytes_.data(), buf, sizeof buf);
  return buf;
}

std::string Network::to_string() const {
  if (is_single_address()) return address_text();
  return address_text() + "/" + std::to_string(prefix_);
}

std::optional<bool> Network::contains(const Network& other) const noexcept {
  if (v6_ != other.v6_) return std::nullopt;
  if (other.prefix_ < prefix_) return false;
  const unsigned full = prefix_ / 8, rest = prefix_ % 8;
  if (!std::equal(bytes_.begin(), bytes_.begin() + full, other.bytes_.begin())) return false;
  // Also keeps a /128 from reading bytes_[16], one past the end.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (bytes_[full] & mask) == (other.bytes_[full] & mask);
}

std::strong_ordering operator<=>(const Network& a, const Network& b) noexcept {
  if (auto c = a.v6_ <=> b.v6_; c != 0) return c;
  // The most significant byte comes first, so byte order is numeric order.
  if (auto c = a.bytes_ <=> b.bytes_; c != 0) return c;
  return a.prefix_ <=> b.prefix_;
}

}  // namespace Quorix::IP
