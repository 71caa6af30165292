#include "screen/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vortelin::screen {
namespace {

constexpr std::int64_t kStart = 1'000'000'000;

// Every key the decoder gives for bytes arriving at once, polled right away and then again
// after the Escape wait.
std::vector<std::string> keysFor(std::string_view bytes) {
  KeyDecoder decoder;
  feedKeyBytes(decoder, bytes, kStart);
  std::vector<std::string> keys;
  for (std::int64_t now : {kStart, kStart + kEscapeWaitNanos}) {
    for (std::string key = nextKey(decoder, now); !key.empty(); key = nextKey(decoder, now)) {
      keys.push_back(key);
    }
  }
  EXPECT_TRUE(decoder.pending.empty());
  return keys;
}

// A key without a character: a 0 byte and the scan code.
std::string scan(unsigned char code) { return std::string(1, '\0') + static_cast<char>(code); }

TEST(KeyDecoder, DecodesKeysAndSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"letters", "ab", {"a", "b"}},
      {"lone escape", "\x1b", {"\x1b"}},
      {"cursor up", "\x1b[A", {scan(kScanUp)}},
      {"application cursor left", "\x1bOD", {scan(kScanLeft)}},
      {"ctrl right", "\x1b[1;5C", {scan(kScanRight)}},
      {"F1", "\x1bOP", {scan(kScanF1)}},
      {"F5", "\x1b[15~", {scan(kScanF1 + 4)}},
      {"F10", "\x1b[21~", {scan(kScanF1 + 9)}},
      {"F12", "\x1b[24~", {scan(kScanF12)}},
      {"page down", "\x1b[6~", {scan(kScanPageDown)}},
      {"linux console F2", "\x1b[[B", {scan(kScanF1 + 1)}},
      {"shift F3", "\x1b[1;2R", {scan(kScanF1 + 2)}},
      {"cursor report is no key", "\x1b[24;1R", {}},
      {"mouse report is no key", "\x1b[<0;10;5M", {}},
      {"unknown sequence dropped", "\x1b[99~x", {"x"}},
      {"escape then letter", "\x1bx", {"\x1b", "x"}},
      {"two escapes", "\x1b\x1b", {"\x1b", "\x1b"}},
      {"escape then arrow", "\x1b\x1b[B", {"\x1b", scan(kScanDown)}},
      {"keys around an arrow", "a\x1b[Ab", {"a", scan(kScanUp), "b"}},
      {"zero bytes dropped", std::string("a\0b", 3), {"a", "b"}},
      {"sequence cut by a control byte", "\x1b[1\rz", {"\r", "z"}},
      {"overlong sequence dropped", "\x1b[" + std::string(40, '1') + "~q", {"q"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(keysFor(row.bytes), row.keys);
  }
}

TEST(KeyDecoder, EscapeWaitsBrieflyForTheRestOfASequence) {
  KeyDecoder decoder;
  feedKeyBytes(decoder, "\x1b", kStart);
  EXPECT_EQ(nextKey(decoder, kStart + kEscapeWaitNanos - 1), "");
  // The rest of an arrow key arrives late but within the wait: one key, never an Escape.
  feedKeyBytes(decoder, "[", kStart + kEscapeWaitNanos - 1);
  EXPECT_EQ(nextKey(decoder, kStart + kEscapeWaitNanos + 10), "");
  feedKeyBytes(decoder, "C", kStart + kEscapeWaitNanos + 20);
  EXPECT_EQ(nextKey(decoder, kStart + kEscapeWaitNanos + 20), scan(kScanRight));

  // A sequence whose rest never comes is dropped, not taken as Escape.
  feedKeyBytes(decoder, "\x1b[1;", kStart + 5 * kEscapeWaitNanos);
  EXPECT_EQ(nextKey(decoder, kStart + 6 * kEscapeWaitNanos), "");
  EXPECT_TRUE(decoder.pending.empty());
}

TEST(KeyDecoder, KeepsABoundedNumberOfWaitingBytes) {
  KeyDecoder decoder;
  feedKeyBytes(decoder, std::string(kKeyBytesKept + 100, 'k'), kStart);
  feedKeyBytes(decoder, "more", kStart);
  EXPECT_EQ(decoder.pending.size(), kKeyBytesKept);
}

}  // namespace
}  // namespace vortelin::screen
