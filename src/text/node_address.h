// Node addresses as the mailer writes them in its log: zone:net/node, with ".point" when the
// system is a point. An address goes on while a digit follows, or a "." and a digit; so
// "1:234/56" and "1:234/5.1" are not "1:234/5", but "1:234/5." and "1:234/5)" are.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vortelin::text {

struct NodeAddress {
  std::uint32_t zone = 0;
  std::uint32_t net = 0;
  std::uint32_t node = 0;
  std::uint32_t point = 0;
  auto operator<=>(const NodeAddress&) const = default;
};

// True when an address that ends before the position goes on there: a digit, or a "." and a
// digit, follows.
bool addressGoesOnAt(std::string_view text, std::size_t position);

// The address zone:net/node[.point] that begins at position i, its parts runs of digits that
// fit 32 bits; i moves past it. None (i somewhere inside) when the text holds no address there.
std::optional<NodeAddress> readNodeAddress(std::string_view text, std::size_t& i);

// "zone:net/node", with ".point" when the point is not 0.
std::string nodeText(const NodeAddress& address);

}  // namespace vortelin::text
