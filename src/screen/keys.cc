#include "screen/keys.h"

#include <algorithm>

#include "text/letters.h"

namespace vortelin::screen {
namespace {

// The longest escape sequence taken as a key; a longer one is dropped whole.
constexpr std::size_t kLongestSequence = 32;

// What an escape sequence at the front of the pending bytes amounts to.
struct Sequence {
  enum Kind { kIncomplete, kComplete, kMalformed } kind = kIncomplete;
  std::size_t size = 0;        // bytes of the sequence (complete or malformed)
  unsigned char scanCode = 0;  // 0: a sequence of no key this program knows
};

// The scan code of a sequence with a final byte and its first number (0 when none).
unsigned char scanCodeFor(unsigned char final, int number, bool hasNumber) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'E':
      return kScanCentre;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'Z':
      return kScanBackTab;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // F1 to F4; with numbers only as 1;modifiers (a cursor position report is not a key).
      if (hasNumber && number != 1) {
        return 0;
      }
      return static_cast<unsigned char>(kScanF1 + (final - 'P'));
    case '~':
      switch (number) {
        case 1:
        case 7:
          return kScanHome;
        case 2:
          return kScanInsert;
        case 3:
          return kScanDelete;
        case 4:
        case 8:
          return kScanEnd;
        case 5:
          return kScanPageUp;
        case 6:
          return kScanPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
          return static_cast<unsigned char>(kScanF1 + (number - 11));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
          return static_cast<unsigned char>(kScanF1 + 5 + (number - 17));
        case 23:
          return kScanF11;
        case 24:
          return kScanF12;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

// Reads the escape sequence (27 followed by '[' or 'O') at the front of bytes.
Sequence readSequence(std::string_view bytes) {
  Sequence sequence;
  // The Linux console's F1 to F5: 27 '[' '[' and a letter A to E.
  if (bytes.size() >= 3 && bytes[1] == '[' && bytes[2] == '[') {
    if (bytes.size() < 4) {
      return sequence;
    }
    auto letter = static_cast<unsigned char>(bytes[3]);
    sequence.kind = Sequence::kComplete;
    sequence.size = 4;
    if (letter >= 'A' && letter <= 'E') {
      sequence.scanCode = static_cast<unsigned char>(kScanF1 + (letter - 'A'));
    }
    return sequence;
  }
  int number = 0;
  bool hasNumber = false;
  bool firstNumber = true;
  for (std::size_t at = 2; at < bytes.size(); ++at) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    if (text::isDigit(static_cast<char>(byte))) {
      if (firstNumber && number < 1000) {
        number = number * 10 + (byte - '0');
        hasNumber = true;
      }
    } else if (byte >= 0x3A && byte <= 0x3F) {
      firstNumber = false;  // ';' and the other parameter bytes end the first number
    } else if (byte >= 0x20 && byte <= 0x2F) {
      firstNumber = false;  // intermediate bytes
    } else if (byte >= 0x40 && byte <= 0x7E) {
      sequence.kind = Sequence::kComplete;
      sequence.size = at + 1;
      // An overlong sequence is no key this program knows; it goes as a whole.
      if (sequence.size <= kLongestSequence) {
        sequence.scanCode = scanCodeFor(byte, number, hasNumber);
      }
      return sequence;
    } else {
      // A control or other byte cannot be part of a sequence: drop what came before it.
      sequence.kind = Sequence::kMalformed;
      sequence.size = at;
      return sequence;
    }
  }
  return sequence;
}

}  // namespace

void feedKeyBytes(KeyDecoder& decoder, std::string_view bytes, std::int64_t nowNanos) {
  if (bytes.empty()) {
    return;
  }
  std::size_t room = kKeyBytesKept - std::min(decoder.pending.size(), kKeyBytesKept);
  decoder.pending.append(bytes.substr(0, room));
  decoder.lastByteNanos = nowNanos;
}

std::string nextKey(KeyDecoder& decoder, std::int64_t nowNanos) {
  std::string& pending = decoder.pending;
  bool waitedLongEnough = nowNanos - decoder.lastByteNanos >= kEscapeWaitNanos;
  while (!pending.empty()) {
    auto first = static_cast<unsigned char>(pending[0]);
    if (first == 0) {
      pending.erase(0, 1);
      continue;
    }
    if (first != 27) {
      pending.erase(0, 1);
      return std::string(1, static_cast<char>(first));
    }
    if (pending.size() == 1) {
      if (!waitedLongEnough) {
        return {};
      }
      pending.clear();
      return "\x1b";
    }
    if (pending[1] != '[' && pending[1] != 'O') {
      // 27 followed by anything else: the Escape key, then that byte as a key of its own.
      pending.erase(0, 1);
      return "\x1b";
    }
    Sequence sequence = readSequence(pending);
    if (sequence.kind == Sequence::kIncomplete) {
      if (!waitedLongEnough) {
        return {};
      }
      // The rest never came: the start of a key sequence is still no Escape.
      pending.clear();
      return {};
    }
    pending.erase(0, sequence.size);
    if (sequence.kind == Sequence::kComplete && sequence.scanCode != 0) {
      std::string key(1, '\0');
      key += static_cast<char>(sequence.scanCode);
      return key;
    }
  }
  return {};
}

}  // namespace vortelin::screen
