// Fuzzes the terminal renderer: a console driven by any sequence of operations, with any bytes
// written into its cells, is rendered against no previous frame, against an earlier state of
// itself, or against another console. The frame must be valid UTF-8 in which the only escape
// bytes are those of the renderer's own sequences and the only control byte besides them is the
// line feed of a scroll; and a frame rendered against the frame just remembered must be empty.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "screen/console.h"
#include "screen/render.h"
#include "text/failure.h"

namespace {

namespace screen = vortelin::screen;

// Stops the fuzzer when a condition the renderer guarantees does not hold.
void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Applies up to count operations taken from the input. A refused argument (failure 5) is part
// of the console's contract and leaves it usable.
void driveConsole(screen::Console& console, FuzzedDataProvider& input, int count) {
  for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    try {
      switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
          console.clear();
          break;
        case 1:
          console.moveTo(input.ConsumeIntegralInRange<int>(-1, 27),
                         input.ConsumeIntegralInRange<int>(-1, 82));
          break;
        case 2:
          console.setColour(input.ConsumeIntegralInRange<int>(-1, 33),
                            input.ConsumeIntegralInRange<int>(-1, 17));
          break;
        case 3:
          console.print(input.ConsumeRandomLengthString(200));
          break;
        case 4:
          console.printLine(input.ConsumeRandomLengthString(200));
          break;
        case 5:
          console.tabTo(input.ConsumeIntegralInRange<int>(-1, 82));
          break;
        case 6:
          console.setWindow(input.ConsumeIntegralInRange<int>(-1, 27),
                            input.ConsumeIntegralInRange<int>(-1, 27));
          break;
        default:
          console.beep();
          break;
      }
    } catch (const vortelin::text::Failure& failure) {
      require(failure.number == vortelin::text::kIllegalFunctionCall);
    }
  }
}

// The length of the UTF-8 sequence at the front of bytes, or 0 when it is not valid UTF-8.
std::size_t utf8Length(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || bytes.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
  }
  std::uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (byte(i) & 0x3F);
  }
  static constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// The length of the renderer's own control sequence at the front of bytes (which begin with
// 27), or 0 when it is none of them: CSI with digits and ';' ending in H, m or r, or CSI ?25 l/h.
std::size_t ownSequenceLength(std::string_view bytes) {
  if (bytes.starts_with("\x1b[?25l") || bytes.starts_with("\x1b[?25h")) {
    return 6;
  }
  if (!bytes.starts_with("\x1b[")) {
    return 0;
  }
  for (std::size_t at = 2; at < bytes.size(); ++at) {
    char c = bytes[at];
    if ((c >= '0' && c <= '9') || c == ';') {
      continue;
    }
    return c == 'H' || c == 'm' || c == 'r' ? at + 1 : 0;
  }
  return 0;
}

// Checks a frame byte by byte.
void checkFrame(std::string_view frame) {
  while (!frame.empty()) {
    std::size_t length = 0;
    if (frame[0] == '\x1b') {
      length = ownSequenceLength(frame);
    } else {
      auto first = static_cast<unsigned char>(frame[0]);
      require(first >= 0x20 || first == '\n');
      require(first != 0x7F);
      length = utf8Length(frame);
    }
    require(length > 0);
    frame.remove_prefix(length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int rowOffset = input.ConsumeIntegralInRange<int>(0, 3);
  const int previous = input.ConsumeIntegralInRange<int>(0, 2);
  screen::Console now;
  now.scrollBeforeFirstOutput = input.ConsumeBool();
  screen::Console other;
  screen::Console* shown = nullptr;
  if (previous == 1) {
    // An earlier state of the same console, as the terminal showed it.
    driveConsole(now, input, input.ConsumeIntegralInRange<int>(0, 40));
    std::string first = screen::renderFrame(now, nullptr, rowOffset);
    checkFrame(first);
    screen::rememberFrame(now, other);
    shown = &other;
  } else if (previous == 2) {
    driveConsole(other, input, input.ConsumeIntegralInRange<int>(0, 40));
    shown = &other;
  }
  driveConsole(now, input, 1000);
  std::string frame = screen::renderFrame(now, shown, rowOffset);
  checkFrame(frame);

  screen::Console painted;
  screen::rememberFrame(now, painted);
  require(screen::renderFrame(now, &painted, rowOffset).empty());
  return 0;
}
