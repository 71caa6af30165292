// The keyboard decoder: turns the bytes a terminal sends for key presses into the keys that
// a key poll returns. An ordinary key is its one byte; a cursor or function key, which a
// terminal sends as an escape sequence, is one key of a 0 byte and its scan code, never an
// Escape; the Escape key alone is the byte 27, known as such once no further byte follows it
// within kEscapeWaitNanos.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vortelin::screen {

// How long a 27 waits for the rest of an escape sequence before it counts as the Escape key.
inline constexpr std::int64_t kEscapeWaitNanos = 50'000'000;

// The most bytes kept waiting for decoding; a flood beyond it is dropped.
inline constexpr std::size_t kKeyBytesKept = 4096;

// Scan codes of the keys without a character.
inline constexpr unsigned char kScanF1 = 59;  // F2 to F10 follow: 60 to 68
inline constexpr unsigned char kScanHome = 71;
inline constexpr unsigned char kScanUp = 72;
inline constexpr unsigned char kScanPageUp = 73;
inline constexpr unsigned char kScanLeft = 75;
inline constexpr unsigned char kScanCentre = 76;
inline constexpr unsigned char kScanRight = 77;
inline constexpr unsigned char kScanEnd = 79;
inline constexpr unsigned char kScanDown = 80;
inline constexpr unsigned char kScanPageDown = 81;
inline constexpr unsigned char kScanInsert = 82;
inline constexpr unsigned char kScanDelete = 83;
inline constexpr unsigned char kScanF11 = 133;
inline constexpr unsigned char kScanF12 = 134;
inline constexpr unsigned char kScanBackTab = 15;

// Bytes received from the terminal that are not yet taken as keys.
struct KeyDecoder {
  std::string pending;
  std::int64_t lastByteNanos = 0;  // monotonic time the latest byte arrived
};

// Adds bytes read from the terminal at monotonic time now.
void feedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::int64_t nowNanos);

// Takes the oldest whole key at monotonic time now: empty when none is complete yet. Escape
// sequences of keys this program does not know, and 0 bytes, are dropped.
std::string nextKey(KeyDecoder& decoder, std::int64_t nowNanos);

}  // namespace vortelin::screen
