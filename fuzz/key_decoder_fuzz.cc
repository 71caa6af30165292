// Fuzzes the keyboard decoder with any bytes arriving at any times. Every key it gives must be
// one byte other than 0, or a 0 byte and one of the scan codes the program knows; the bytes kept
// waiting never exceed their limit; and when no 27 byte arrived at all, the keys are exactly the
// bytes kept, without their 0 bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "screen/keys.h"

namespace {

namespace screen = vortelin::screen;

// Stops the fuzzer when a condition the decoder guarantees does not hold.
void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// True for the scan codes of the keys without a character.
bool knownScanCode(unsigned char code) {
  return (code >= screen::kScanF1 && code <= screen::kScanF1 + 9) || code == screen::kScanHome ||
         code == screen::kScanUp || code == screen::kScanPageUp || code == screen::kScanLeft ||
         code == screen::kScanCentre || code == screen::kScanRight || code == screen::kScanEnd ||
         code == screen::kScanDown || code == screen::kScanPageDown ||
         code == screen::kScanInsert || code == screen::kScanDelete || code == screen::kScanF11 ||
         code == screen::kScanF12 || code == screen::kScanBackTab;
}

// Checks one key and adds it to the keys seen.
void takeKey(const std::string& key, std::string& keys) {
  if (key.empty()) {
    return;
  }
  require(key.size() == 1 || key.size() == 2);
  if (key.size() == 1) {
    require(key[0] != '\0');
  } else {
    require(key[0] == '\0' && knownScanCode(static_cast<unsigned char>(key[1])));
  }
  keys += key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  screen::KeyDecoder decoder;
  std::int64_t now = input.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t{1} << 62);
  std::string kept;  // every byte the decoder took in
  std::string keys;  // every key it gave
  while (input.remaining_bytes() > 0) {
    now += input.ConsumeIntegralInRange<std::int64_t>(0, 2 * screen::kEscapeWaitNanos);
    if (input.ConsumeBool()) {
      std::string bytes = input.ConsumeRandomLengthString(64);
      std::size_t room =
          screen::kKeyBytesKept - std::min(decoder.pending.size(), screen::kKeyBytesKept);
      kept += bytes.substr(0, room);
      screen::feedKeyBytes(decoder, bytes, now);
    } else {
      takeKey(screen::nextKey(decoder, now), keys);
    }
    require(decoder.pending.size() <= screen::kKeyBytesKept);
  }
  // Long after the last byte everything pending is decided.
  now += 2 * screen::kEscapeWaitNanos;
  for (std::string key = screen::nextKey(decoder, now); !key.empty();
       key = screen::nextKey(decoder, now)) {
    takeKey(key, keys);
  }
  require(decoder.pending.empty());
  if (kept.find('\x1b') == std::string::npos) {
    kept.erase(std::remove(kept.begin(), kept.end(), '\0'), kept.end());
    require(keys == kept);
  }
  return 0;
}
