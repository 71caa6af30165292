/*
 * Reads zone:net/node[.point] addresses by alternating digit runs with separator checks on one
 * shared position, and writes them back in the same form.
 */
#include "text/node_address.h"

#include <limits>

#include "text/letters.h"

namespace vortelin::text {
namespace {

// A run of digits at position i as a 32-bit number; i moves past it. None when there is no
// digit or the number is too large.
std::optional<std::uint32_t> digitRun(std::string_view text, std::size_t& i) {
  const std::size_t first = i;
  std::uint64_t value = 0;
  while (i < text.size() && isDigit(text[i])) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the run is;
    // 4294967296 fails with i still on its last digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    ++i;
  }
  if (i == first) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool addressGoesOnAt(std::string_view text, std::size_t position) {
  if (position >= text.size()) {
    return false;
  }
  const char next = text[position];
  return isDigit(next) ||
         (next == '.' && position + 1 < text.size() && isDigit(text[position + 1]));
}

std::optional<NodeAddress> readNodeAddress(std::string_view text, std::size_t& i) {
  const auto zone = digitRun(text, i);
  if (!zone || i >= text.size() || text[i] != ':') {
    return std::nullopt;
  }
  ++i;
  const auto net = digitRun(text, i);
  if (!net || i >= text.size() || text[i] != '/') {
    return std::nullopt;
  }
  ++i;
  const auto node = digitRun(text, i);
  if (!node) {
    return std::nullopt;
  }
  NodeAddress address{*zone, *net, *node, 0};
  // digitRun has taken all the digits, so only a "." with a digit after it passes here, and the
  // increment skips that "."; in "1:234/5." it stays unread and the point stays 0.
  if (addressGoesOnAt(text, i)) {
    ++i;
    const auto point = digitRun(text, i);
    if (!point) {
      return std::nullopt;
    }
    address.point = *point;
  }
  return address;
}

std::string nodeText(const NodeAddress& address) {
  std::string out = std::to_string(address.zone) + ':' + std::to_string(address.net) + '/' +
                    std::to_string(address.node);
  // "1:2/3.0" therefore comes back as "1:2/3", an equal address.
  if (address.point != 0) {
    out += '.';
    out += std::to_string(address.point);
  }
  return out;
}

}  // namespace vortelin::text
