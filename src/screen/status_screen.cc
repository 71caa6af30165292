#include "screen/status_screen.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/clock.h"
#include "text/number_forms.h"
#include "text/scan_kernels.h"
#include "text/version.h"

namespace vortelin::screen {
namespace {

constexpr unsigned char kTopLeft = 201;
constexpr unsigned char kTopRight = 187;
constexpr unsigned char kBottomLeft = 200;
constexpr unsigned char kBottomRight = 188;
constexpr unsigned char kLine = 205;

// The panel's colours: light green on black.
constexpr int kPanelForeground = 10;
constexpr int kPanelBackground = 0;

// Where the extracts count of the panel is written; it is the panel's last value.
constexpr int kExtractsRow = 9;
constexpr int kExtractsColumn = 48;

const std::string kBlankRow(kColumns, ' ');

// count times the horizontal frame line.
std::string lines(int count) { return std::string(static_cast<std::size_t>(count), kLine); }

// The length of printedNumber(value): sign position, digits, trailing blank.
int printedLength(std::int64_t value) {
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  int digits = 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++digits;
  }
  return digits + 2;
}

__extension__ typedef unsigned __int128 Wide;

// The decimal digits of a wide number.
std::string wideDigits(Wide value) {
  constexpr std::uint64_t kTenPow19 = 10'000'000'000'000'000'000ULL;
  if (value <= UINT64_MAX) {
    return text::bareNumber(static_cast<std::uint64_t>(value));
  }
  std::string low = text::bareNumber(static_cast<std::uint64_t>(value % kTenPow19));
  return wideDigits(value / kTenPow19) + std::string(19 - low.size(), '0') + low;
}

// The percentage text: floor(bytes read x 100 / log size) in whole numbers, then "%". An empty
// log counts as read to the end. Counters are never negative; a log of no known size has no
// percentage.
std::string percentText(const ProgressCounts& counters) {
  if (counters.logSize < 0) {
    return {};
  }
  if (counters.logSize == 0) {
    return "100%";
  }
  Wide bytes = static_cast<Wide>(static_cast<std::uint64_t>(counters.bytesRead));
  Wide size = static_cast<Wide>(static_cast<std::uint64_t>(counters.logSize));
  return wideDigits(bytes * 100 / size) + "%";
}

// The colours of the labels of the panel's rows.
constexpr int kLabelForeground = 11;

// One value of the panel with the label before it, where both stand while nothing pushes them.
struct PanelField {
  int labelColumn;
  std::string_view label;
  int valueColumn;
  std::string value;
};

// Prints a text at a cell of the row, cut at column 80 rather than wrapped to the next row.
void printInRow(Console& console, int row, int column, std::string_view text) {
  if (column > kColumns) {
    return;
  }
  console.moveTo(row, column);
  console.print(text.substr(0, static_cast<std::size_t>(kColumns + 1 - column)));
}

// Writes the values of one panel row. A value too long for its field pushes the label after
// it, and everything after that on the row, to the right, one blank after the value; the row is
// then written anew from its first value on, labels included. The first label never moves.
template <std::size_t N>
void writePanelRow(Console& console, int row, const std::array<PanelField, N>& fields) {
  std::array<int, N> shifts{};
  int shift = 0;
  int end = 1;  // the first column after the value before
  for (std::size_t i = 0; i < N; ++i) {
    shift = std::max(shift, end - fields[i].labelColumn);
    shifts[i] = shift;
    end = fields[i].valueColumn + shift + static_cast<int>(fields[i].value.size());
  }
  if (shift == 0) {
    for (const PanelField& field : fields) {
      printInRow(console, row, field.valueColumn, field.value);
    }
    // The row's last value can get shorter (the percentage, when a followed log grows): what is
    // left of the longer text after it is blanked.
    const int after = fields[N - 1].valueColumn + static_cast<int>(fields[N - 1].value.size());
    int leftover = after;
    while (leftover <= kColumns && console.cell(row, leftover).ch != ' ') {
      ++leftover;
    }
    if (leftover > after) {
      printInRow(console, row, after, std::string(static_cast<std::size_t>(leftover - after), ' '));
    }
    return;
  }
  const int first = fields[0].valueColumn;
  printInRow(console, row, first, std::string(static_cast<std::size_t>(kColumns + 1 - first), ' '));
  const int valueForeground = console.foreground;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) {
      console.setColour(kLabelForeground, kPanelBackground);
      printInRow(console, row, fields[i].labelColumn + shifts[i], fields[i].label);
      console.setColour(valueForeground, kPanelBackground);
    }
    printInRow(console, row, fields[i].valueColumn + shifts[i], fields[i].value);
  }
}

// Writes the five panel values in the panel's colours; the window must include rows 8 and 9.
// A log of no known size leaves its size and the percentage blank.
void writePanel(Console& console, const ProgressCounts& counters) {
  const bool sized = counters.logSize >= 0;
  writePanelRow<3>(console, 8,
                   {{{1, "Bytes :", 8, text::printedNumber(counters.bytesRead)},
                     {19, "of:", 22, sized ? text::printedNumber(counters.logSize) : ""},
                     {41, "Percnt: ", 49, percentText(counters)}}});
  writePanelRow<2>(console, kExtractsRow,
                   {{{1, "Lines :", 8, text::printedNumber(counters.linesRead)},
                     {41, "Xtract: ", kExtractsColumn, text::printedNumber(counters.extracts)}}});
}

// The room for a path on its row of the status screen: columns 9 to 80.
constexpr std::size_t kPathRoom = kColumns - 8;

// A text cut to at most room characters by taking out its middle for "...": both its ends stay.
std::string shortenedInTheMiddle(std::string_view text, std::size_t room) {
  if (text.size() <= room) {
    return std::string(text);
  }
  const std::size_t kept = room > 3 ? room - 3 : 0;
  const std::size_t head = (kept + 1) / 2;
  std::string shortened(text.substr(0, head));
  shortened += "...";
  shortened += text.substr(text.size() - (kept - head));
  return shortened;
}

// The view window's rows.
constexpr int kViewTop = 12;
constexpr int kViewBottom = 23;

// The console's cursor, colours and print window.
struct ConsoleSpot {
  int row;
  int column;
  int foreground;
  int background;
  int top;
  int bottom;
};

// Takes the console's cursor, colours and print window.
ConsoleSpot spotOf(const Console& console) {
  return ConsoleSpot{console.cursorRow,  console.cursorColumn, console.foreground,
                     console.background, console.windowTop,    console.windowBottom};
}

// Puts back what spotOf took, a pending wrap included, which no console operation can set.
void restoreSpot(Console& console, const ConsoleSpot& spot) {
  console.cursorRow = spot.row;
  console.cursorColumn = spot.column;
  console.foreground = spot.foreground;
  console.background = spot.background;
  console.windowTop = spot.top;
  console.windowBottom = spot.bottom;
}

}  // namespace

std::string progressLine(const ProgressCounts& counts) {
  const auto number = [](std::int64_t value) {
    return text::bareNumber(static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0)));
  };
  std::string line = "Bytes: " + number(counts.bytesRead);
  if (counts.logSize >= 0) {
    line += " of " + number(counts.logSize) + " (" + percentText(counts) + ")";
  }
  line += "  Lines: " + number(counts.linesRead) + "  Xtracts: " + number(counts.extracts);
  return line;
}

void showLogName(StatusDisplay& display, std::string_view path, std::size_t number,
                 std::size_t count) {
  Console& console = display.console();
  const ConsoleSpot spot = spotOf(console);
  const std::string counted = " (" + std::to_string(number) + " of " + std::to_string(count) + ")";
  // The last column stays untouched, so that no print reaches the row's end and wraps; the rest
  // of the row is blanked, so that a shorter name replaces a longer one.
  constexpr std::size_t kRoom = kPathRoom - 1;
  std::string shown =
      shortenedInTheMiddle(path, kRoom > counted.size() + 3 ? kRoom - counted.size() : 3) + counted;
  shown.resize(kRoom, ' ');
  console.setWindow(1, kRows);
  console.setColour(15, 0);
  console.moveTo(4, 9);
  console.print(shown);
  restoreSpot(console, spot);
}

int centredColumn(std::string_view text) {
  // A text wider than the screen starts in column 1 and wraps.
  std::int64_t column = (kColumns - static_cast<std::int64_t>(text.size())) / 2;
  return static_cast<int>(std::max<std::int64_t>(column, 1));
}

void drawStatusScreen(StatusDisplay& display, const StatusFacts& settings) {
  Console& console = display.console();
  console.clear();
  console.setColour(11, 0);
  console.moveTo(1, 1);
  console.print("Vortelin Version ");
  console.print(text::kVersionText);
  console.print("  ");
  console.printLine(text::kNoticeLine);
  console.printLine(kCreditLine);
  console.printLine("");

  console.moveTo(4, 1);
  console.setColour(12, 0);
  console.printLine("Input : ");
  console.printLine("Output: ");
  console.printLine("Config: ");
  console.print("Node  : ");
  console.tabTo(41);
  console.printLine("View  : ");

  console.setColour(11, 0);
  console.print("Bytes :           of: ");
  console.tabTo(41);
  console.printLine("Percnt: ");
  console.print("Lines : ");
  console.tabTo(41);
  console.printLine("Xtract: ");

  console.setColour(15, 0);
  console.moveTo(4, 9);
  console.print(shortenedInTheMiddle(settings.logPath, kPathRoom));
  console.moveTo(5, 9);
  console.print(shortenedInTheMiddle(settings.extractPath, kPathRoom));
  console.moveTo(6, 9);
  console.print(shortenedInTheMiddle(settings.configPath, kPathRoom));
  console.moveTo(7, 9);
  console.print(settings.nodeAddress);
  console.moveTo(7, 49);
  console.print(settings.viewMode);

  const bool viewOn = settings.viewMode == "ON";
  display.viewOn_ = viewOn;
  std::string viewLine;
  if (viewOn) {
    viewLine = std::string(1, static_cast<char>(kTopLeft)) + lines(21) + " View Mode ON " +
               lines(2) + " Press ESC to abort " + lines(21) +
               std::string(1, static_cast<char>(kTopRight));
  } else {
    viewLine = " View Mode OFF " + lines(2) + " Press ESC to abort ";
  }

  console.setColour(15, kWindowBackground);
  if (viewOn) {
    console.moveTo(11, 1);
    console.print(viewLine);
    for (int row = 12; row <= 23; ++row) {
      console.moveTo(row, 1);
      console.print(kBlankRow);
    }
    console.moveTo(24, 1);
    console.print(std::string(1, static_cast<char>(kBottomLeft)) + lines(78) +
                  std::string(1, static_cast<char>(kBottomRight)));
  } else {
    console.moveTo(11, centredColumn(viewLine));
    console.print(viewLine);
  }
}

void showClosingScreen(StatusDisplay& display, std::int64_t extracts, std::string_view extractPath,
                       float startSeconds, float nowSeconds) {
  Console& console = display.console();

  console.setWindow(11, 24);
  for (int row = 11; row <= 24; ++row) {
    console.moveTo(row, 1);
    console.print(kBlankRow);
  }
  console.setWindow(1, 25);
  console.setColour(15, 1);

  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about a chain of + from " ".
  std::string first(1, ' ');
  first += lines(4);
  first += " Wrote";
  first += text::numericText(extracts);
  first += extracts == 1 ? " Xtract" : " Xtracts";
  first += " to ";
  // The line keeps to its row: a path too long for it loses its middle.
  const std::size_t around = first.size() + 6;
  first += shortenedInTheMiddle(extractPath, around < kColumns ? kColumns - around : 3);
  first += ' ';
  first += lines(4);
  first += ' ';
  console.moveTo(11, centredColumn(first));
  console.printLine(first);

  float elapsed = nowSeconds - startSeconds;
  if (elapsed < 0) {
    // The run passed midnight.
    elapsed += 86400;
  }
  const auto wholeSeconds = text::roundToWhole<std::int32_t>(elapsed);
  const std::int64_t minutes = text::divTrunc(wholeSeconds, 60);
  const std::int64_t seconds = text::modTrunc(wholeSeconds, 60);
  std::string second = lines(2) + " Processing took (" + text::bareNumber(minutes) +
                       ") minutes, (" + text::bareNumber(seconds) + ") seconds " + lines(2);
  console.setColour(14, 0);
  console.moveTo(13, centredColumn(second));
  console.printLine(second);
}

// Writes the view rows held back into the window's cells, leaving the cursor, colours and
// print window as they are: the window scrolls once per row, and the latest rows fill its
// bottom rows, each padded to 80 columns, which is what its blank row and its print left.
void StatusDisplay::writePendingView() {
  PendingViewRows& pending = pendingView_;
  if (pending.count == 0) {
    return;
  }
  Console& console = console_;
  const ConsoleSpot spot = spotOf(console);
  console.setWindow(kViewTop, kViewBottom);
  console.scrollWindow(pending.count);
  const auto kept = std::min<std::uint64_t>(pending.count, kViewRows);
  std::string row;
  for (std::uint64_t i = 0; i < kept; ++i) {
    const std::uint64_t serial = pending.count - kept + i;
    const auto slot = static_cast<std::size_t>(serial % PendingViewRows::kSlots);
    row.assign(pending.texts[slot].data(), pending.lengths[slot]);
    row.resize(kColumns, ' ');
    console.setColour(pending.colours[slot], kWindowBackground);
    console.moveTo(kViewBottom - static_cast<int>(kept) + 1 + static_cast<int>(i), 1);
    console.print(row);
  }
  pending.count = 0;
  restoreSpot(console, spot);
}

void StatusDisplay::settle() {
  // The view lines first: the window gets its lines before the panel is redrawn.
  holdLaterLines();
  writePendingView();
  if (panelPlacePending_) {
    // Where the panel's last update left the console: after the extracts count, so that
    // whatever is written next lands exactly as it would after the values themselves.
    panelPlacePending_ = false;
    console_.setWindow(1, 25);
    console_.setColour(kPanelForeground, kPanelBackground);
    console_.moveTo(kExtractsRow, kExtractsColumn + printedLength(panel_.extracts));
  }
  if (!panelPending_) {
    return;
  }
  panelPending_ = false;
  const ConsoleSpot spot = spotOf(console_);
  console_.setWindow(1, 25);
  console_.setColour(kPanelForeground, kPanelBackground);
  writePanel(console_, panel_);
  restoreSpot(console_, spot);
}

Console& StatusDisplay::console() {
  settle();
  return console_;
}

namespace {

// Sixteen bytes, as the compiler's vector extension has them (SSE2 on x86-64, NEON on ARM), and
// the answers of a compare of them, each byte 0 or all ones.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
typedef signed char Flags16 __attribute__((vector_size(16)));

// The sixteen bytes from at on.
Bytes16 sixteenAt(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}

// Sixteen times one byte.
Bytes16 everyByteIs(unsigned char byte) { return Bytes16{} + byte; }

// The answers of a compare as one bit for each byte, bit i for byte i, the way a search reads
// them: the lowest bit is the first byte found, the highest the last.
std::uint32_t hitBits(Flags16 hits) {
  std::uint64_t halves[2];
  std::memcpy(halves, &hits, sizeof halves);
  // The top bit of each byte of a half gathered into its top byte by one multiply: the top bit
  // of byte i moves up by 7 x (7 - i) bits, to bit 56 + i, and nothing else reaches that byte.
  constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kGather = 0x0002040810204081ULL;
  const auto gathered = [](std::uint64_t half) {
    return static_cast<std::uint32_t>(((half & kTopBits) * kGather) >> 56);
  };
  if constexpr (std::endian::native == std::endian::big) {
    // Byte i of each half as its bits 8i to 8i + 7, as on a little-endian machine.
    halves[0] = __builtin_bswap64(halves[0]);
    halves[1] = __builtin_bswap64(halves[1]);
  }
  return gathered(halves[0]) | gathered(halves[1]) << 8;
}

// The carriage returns and line feeds of the sixteen bytes from at on, as hitBits has them.
std::uint32_t lineEndBits(const char* at) {
  const Bytes16 bytes = sixteenAt(at);
  return hitBits((bytes == everyByteIs('\r')) | (bytes == everyByteIs('\n')));
}

// Whether the 64 bytes from at on hold a carriage return or a line feed: a line of kilobytes is
// passed over 64 bytes a step.
bool lineEndIn64(const char* at) {
  const Bytes16 cr = everyByteIs('\r');
  const Bytes16 lf = everyByteIs('\n');
  Flags16 hits = {};
  for (std::size_t step = 0; step < 64; step += 16) {
    const Bytes16 bytes = sixteenAt(at + step);
    hits |= (bytes == cr) | (bytes == lf);
  }
  return hitBits(hits) != 0;
}

// The bells of some bytes, which nearly every line shown passes through, mostly without a bell.
std::uint64_t bellsIn(const char* bytes, std::size_t size) {
  if (size >= 16 && size <= 64) {
    // The usual line: whether it holds a bell at all, in four moves of sixteen bytes (the last
    // ones overlapping), without a branch on its length.
    const Bytes16 bell = everyByteIs('\a');
    Flags16 hits = {};
    for (std::size_t step = 0; step < 4; ++step) {
      hits |= sixteenAt(bytes + std::min(step * 16, size - 16)) == bell;
    }
    if (hitBits(hits) == 0) {
      return 0;
    }
  }
  std::uint64_t bells = 0;
  if (size > 64) {
    // The library's search takes longer bytes faster.
    const char* const end = bytes + size;
    for (const char* bell = bytes;; ++bell) {
      bell =
          static_cast<const char*>(std::memchr(bell, '\a', static_cast<std::size_t>(end - bell)));
      if (bell == nullptr) {
        return bells;
      }
      ++bells;
    }
  }
  for (std::size_t at = 0; at < size; ++at) {
    bells += bytes[at] == '\a' ? 1 : 0;
  }
  return bells;
}

// Copies a line of 16 to 80 bytes into a row slot in five moves of sixteen bytes, the last
// ones overlapping so that none reads past the line, and tells whether the line may hold a
// control byte (it holds a byte below 32). No branch depends on the line's length: this runs for
// every line shown, and a copy or a test of a length the compiler only knows to be small becomes
// a loop or a string move whose start costs more than the bytes.
bool copyRowMaybeControl(char* to, const char* from, std::size_t size) {
  const Bytes16 space = everyByteIs(' ');
  Flags16 low = {};
  for (std::size_t step = 0; step < kColumns / 16; ++step) {
    const std::size_t at = std::min(step * 16, size - 16);
    const Bytes16 bytes = sixteenAt(from + at);
    std::memcpy(to + at, &bytes, sizeof bytes);
    low |= bytes < space;
  }
  return hitBits(low) != 0;
}

// Holds back the rows of a line without control bytes: one row per 80 characters (one for an
// empty line), of which only the latest kViewRows are copied. Returns the cursor column the
// line's print leaves on the bottom row (81: a pending wrap).
int holdPlainRows(PendingViewRows& pending, std::string_view line, int colour) {
  constexpr std::size_t kWidth = kColumns;
  const std::size_t size = line.size();
  const std::size_t rows = size == 0 ? 1 : (size + kWidth - 1) / kWidth;
  for (std::size_t row = rows > kViewRows ? rows - kViewRows : 0; row < rows; ++row) {
    const auto slot = static_cast<std::size_t>((pending.count + row) % PendingViewRows::kSlots);
    const std::size_t length = std::min(kWidth, size - row * kWidth);
    std::memcpy(pending.texts[slot].data(), line.data() + row * kWidth, length);
    pending.lengths[slot] = static_cast<std::uint8_t>(length);
    pending.colours[slot] = static_cast<std::uint8_t>(colour);
  }
  pending.count += rows;
  return size == 0 ? 1 : static_cast<int>((size - 1) % kWidth) + 2;
}

// True when the only control bytes of a line are tabs and bells.
bool onlyTabsAndBells(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return !text::kControlBytes[code] || code == '\t' || code == '\a';
  });
}

// Holds back the rows of a line of glyphs, tabs and bells, filled as the console's print fills
// them: a tab writes blanks up to the next column after a multiple of eight, a glyph after
// column 80 starts the next row, a bell only counts. Returns the cursor column the print leaves.
int holdRowsWithTabs(PendingViewRows& pending, std::string_view line, int colour,
                     std::uint64_t& bells) {
  std::uint64_t row = pending.count;
  auto slot = static_cast<std::size_t>(row % PendingViewRows::kSlots);
  pending.lengths[slot] = 0;
  pending.colours[slot] = static_cast<std::uint8_t>(colour);
  int column = 1;
  const auto put = [&](char glyph) {
    if (column > kColumns) {
      ++row;
      slot = static_cast<std::size_t>(row % PendingViewRows::kSlots);
      pending.colours[slot] = static_cast<std::uint8_t>(colour);
      column = 1;
    }
    pending.texts[slot][static_cast<std::size_t>(column - 1)] = glyph;
    pending.lengths[slot] = static_cast<std::uint8_t>(column);
    ++column;
  };
  for (const char byte : line) {
    if (byte == '\a') {
      ++bells;
    } else if (byte == '\t') {
      do {
        put(' ');
      } while ((column - 1) % 8 != 0);
    } else {
      put(byte);
    }
  }
  pending.count = row + 1;
  return column;
}

}  // namespace

void showViewLine(StatusDisplay& display, std::string_view line, int colour) {
  if (!display.viewOn_) {
    return;
  }
  display.holdLaterLines();
  // The line's print window, colours and cursor take the place of the panel's.
  display.panelPlacePending_ = false;
  display.viewLineNow(line, colour);
}

void StatusDisplay::viewLineNow(std::string_view line, int colour) {
  Console& console = console_;
  if (console.scrollBeforeFirstOutput || colour < 0 || colour > 31) {
    // What the console settles or refuses first, before anything is held back.
    console.setColour(colour, kWindowBackground);
  }
  console.windowTop = kViewTop;
  console.windowBottom = kViewBottom;
  console.foreground = colour;
  console.background = kWindowBackground;
  console.cursorRow = kViewBottom;
  PendingViewRows& pending = pendingView_;
  const std::size_t size = line.size();
  if (size >= 16 && size <= kColumns) {
    // The usual log line, one row.
    const auto slot = static_cast<std::size_t>(pending.count % PendingViewRows::kSlots);
    if (!copyRowMaybeControl(pending.texts[slot].data(), line.data(), size)) {
      pending.lengths[slot] = static_cast<std::uint8_t>(size);
      pending.colours[slot] = static_cast<std::uint8_t>(colour);
      ++pending.count;
      console.cursorColumn = static_cast<int>(size) + 1;
      return;
    }
  }
  if (text::isPlainText(line)) {
    console.cursorColumn = holdPlainRows(pending, line, colour);
    return;
  }
  if (onlyTabsAndBells(line)) {
    console.cursorColumn = holdRowsWithTabs(pending, line, colour, console.bells);
    return;
  }
  // Anything else is written at once, after the rows held back.
  console.cursorColumn = 1;
  writePendingView();
  console.printLine("");
  console.print(line);
}

namespace {

// Just past the last carriage return or line feed of the bytes up to end, or 0 when there is
// none: sixty-four bytes at a time from the end, then sixteen, since a run's latest lines are
// looked for in every run the scan takes.
std::size_t pastLastLineEnd(const char* bytes, std::size_t end) {
  while (end >= 64 && !lineEndIn64(bytes + end - 64)) {
    end -= 64;
  }
  for (; end >= 16; end -= 16) {
    if (const std::uint32_t ends = lineEndBits(bytes + end - 16); ends != 0) {
      return end - 16 + static_cast<std::size_t>(32 - std::countl_zero(ends));
    }
  }
  for (; end > 0; --end) {
    if (bytes[end - 1] == '\r' || bytes[end - 1] == '\n') {
      break;
    }
  }
  return end;
}

// The first carriage return or line feed of the bytes from at on, or size when there is none:
// sixty-four bytes at a time, then sixteen.
std::size_t nextLineEnd(const char* bytes, std::size_t at, std::size_t size) {
  while (at + 64 <= size && !lineEndIn64(bytes + at)) {
    at += 64;
  }
  for (; at + 16 <= size; at += 16) {
    if (const std::uint32_t ends = lineEndBits(bytes + at); ends != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(ends));
    }
  }
  for (; at < size; ++at) {
    if (bytes[at] == '\r' || bytes[at] == '\n') {
      break;
    }
  }
  return at;
}

// The text of the line that ends at end (just past its line end), in bytes of whole lines.
std::string_view lineBefore(std::string_view bytes, std::size_t end) {
  // A line feed right after a carriage return is part of its line end.
  end -= end >= 2 && bytes[end - 1] == '\n' && bytes[end - 2] == '\r' ? 2 : 1;
  const std::size_t start = pastLastLineEnd(bytes.data(), end);
  return bytes.substr(start, end - start);
}

}  // namespace

void showViewRun(StatusDisplay& display, std::string_view bytes, std::uint64_t lines, int colour) {
  showViewRun(display, {}, bytes, lines, colour);
}

void showViewRun(StatusDisplay& display, std::string_view before, std::string_view bytes,
                 std::uint64_t lines, int colour) {
  if (!display.viewOn_ || lines == 0) {
    return;
  }
  display.holdLaterLines();
  display.panelPlacePending_ = false;
  display.viewRunNow(before, bytes, lines, colour);
}

void StatusDisplay::viewRunNow(std::string_view before, std::string_view bytes, std::uint64_t lines,
                               int colour) {
  if (lines <= kViewRows) {
    // Every line is shown: each found from the one before, which reads the bytes in order.
    for (std::string_view piece : {before, bytes}) {
      std::size_t at = 0;
      while (at < piece.size()) {
        const std::size_t end = nextLineEnd(piece.data(), at, piece.size());
        viewLineNow(piece.substr(at, end - at), colour);
        at = end + (end + 1 < piece.size() && piece[end] == '\r' && piece[end + 1] == '\n' ? 2 : 1);
      }
    }
    return;
  }
  // The latest lines, found from the end, which fill the whole window between them.
  std::array<std::string_view, kViewRows> latest;
  std::size_t found = 0;
  std::size_t from = bytes.size();
  std::size_t fromBefore = before.size();
  while (from > 0 && found < kViewRows) {
    const std::string_view line = lineBefore(bytes, from);
    latest[kViewRows - 1 - found++] = line;
    from = static_cast<std::size_t>(line.data() - bytes.data());
  }
  while (fromBefore > 0 && found < kViewRows) {
    const std::string_view line = lineBefore(before, fromBefore);
    latest[kViewRows - 1 - found++] = line;
    fromBefore = static_cast<std::size_t>(line.data() - before.data());
  }
  // Each of the latest lines scrolls the window at least once, whatever control bytes it holds,
  // so nothing the lines before them leave in the window's cells outlasts them: those lines only
  // scroll, one row each, and ring their bells.
  console_.bells +=
      bellsUnlessFree(before.data(), fromBefore) + bellsUnlessFree(bytes.data(), from);
  pendingView_.count += lines - found;
  for (std::size_t i = kViewRows - found; i < kViewRows; ++i) {
    viewLineNow(latest[i], colour);
  }
}

namespace {

// Past this many bytes of copies the ones still needed are moved to the front.
constexpr std::size_t kCopiesKept = 1 << 16;

// Past this many bytes a run's first part is not copied: the run is shown at once.
constexpr std::size_t kLongestCopy = 1 << 12;

}  // namespace

std::uint64_t StatusDisplay::bellsUnlessFree(const char* bytes, std::size_t size) const {
  const auto at = reinterpret_cast<std::uintptr_t>(bytes);
  const auto free = reinterpret_cast<std::uintptr_t>(bellFree_.data());
  if (at >= free && at + size <= free + bellFree_.size()) {
    return 0;
  }
  return bellsIn(bytes, size);
}

void StatusDisplay::dropHiddenLater() {
  LaterViewLines& later = later_;
  // The latest pieces that hold kViewRows lines between them, or all of them.
  std::uint64_t keptFrom = later.end;
  for (std::uint64_t lines = 0; keptFrom != later.first && lines < kViewRows;) {
    --keptFrom;
    lines += later.pieces[keptFrom % LaterViewLines::kSlots].lines;
  }
  if (keptFrom == later.first) {
    return;
  }
  // Those before them are scrolled out of the window before anyone can see them, whatever their
  // lines hold: they only scroll, one row a line, and ring their bells.
  for (; later.first != keptFrom; ++later.first) {
    const LaterViewLines::Piece& piece = later.pieces[later.first % LaterViewLines::kSlots];
    console_.bells += bellsUnlessFree(piece.kept, piece.keptSize);
    if (piece.copiedSize != 0) {
      console_.bells += bellsIn(later.copies.data() + piece.copiedAt, piece.copiedSize);
    }
    pendingView_.count += piece.lines;
  }
  if (later.copies.size() <= kCopiesKept) {
    return;
  }
  // The copies given up go: the pieces left keep theirs, moved to the front.
  std::string kept;
  for (std::uint64_t serial = later.first; serial != later.end; ++serial) {
    LaterViewLines::Piece& left = later.pieces[serial % LaterViewLines::kSlots];
    const std::size_t at = kept.size();
    kept.append(std::string_view(later.copies).substr(left.copiedAt, left.copiedSize));
    left.copiedAt = at;
  }
  later.copies = std::move(kept);
}

void StatusDisplay::holdLaterLines() {
  LaterViewLines& later = later_;
  if (later.first == later.end) {
    return;
  }
  dropHiddenLater();
  // Each line's print leaves the console as its call would have; the panel's place, when it was
  // updated after the last one, still comes after it when settled.
  for (std::uint64_t serial = later.first; serial != later.end; ++serial) {
    const LaterViewLines::Piece& piece = later.pieces[serial % LaterViewLines::kSlots];
    const std::string_view kept(piece.kept, piece.keptSize);
    if (piece.run) {
      viewRunNow(std::string_view(later.copies).substr(piece.copiedAt, piece.copiedSize), kept,
                 piece.lines, piece.colour);
    } else {
      viewLineNow(kept, piece.colour);
    }
  }
  later.first = later.end;
  later.copies.clear();
  laterRunEnd_ = nullptr;
}

void showViewRunLaterApart(StatusDisplay& display, std::string_view before, std::string_view bytes,
                           std::uint64_t lines, int colour) {
  if (!display.canWait(colour) || before.size() > kLongestCopy) {
    showViewRun(display, before, bytes, lines, colour);
    return;
  }
  if (lines == 0) {
    return;
  }
  LaterViewLines& later = display.later_;
  const std::size_t copiedAt = later.copies.size();
  later.copies.append(before);
  LaterViewLines::Piece& piece = later.pieces[later.end % LaterViewLines::kSlots];
  piece.kept = bytes.data();
  piece.keptSize = bytes.size();
  piece.copiedAt = copiedAt;
  piece.copiedSize = before.size();
  piece.lines = lines;
  piece.colour = colour;
  piece.run = true;
  display.laterRunEnd_ = bytes.empty() ? nullptr : bytes.data() + bytes.size();
  display.laterRunColour_ = colour;
  display.addLater();
}

void keepViewLines(StatusDisplay& display) { display.holdLaterLines(); }

}  // namespace vortelin::screen
