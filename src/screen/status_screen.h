// The status display: the status screen drawn before the scan, the progress panel and the view
// window that change during it, and the closing lines after it.
//
// The display owns the console and what it holds back of the scan's drawing: view lines and
// panel values are taken at once but reach the console's cells only when the screen is next
// shown or read. StatusDisplay::console() is the one way to the console; it writes what was
// held back first, so that every frame, every reading and every later drawing sees the screen
// whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace vortelin::screen {

// The second line of the status screen.
inline constexpr const char* kCreditLine = "Session extractor and toll calculator for mailer logs";

// The colours of the view window: normal lines, lines of extracted sessions, the background.
inline constexpr int kNormalColour = 7;
inline constexpr int kHighlightColour = 14;
inline constexpr int kWindowBackground = 12;

// How many rows the view window has (rows 12 to 23).
inline constexpr int kViewRows = 12;

// The longest line worth showing later as a run of one line (see showViewRunLater): a run's
// latest lines are found from its end when it is drawn, which reads a long line's bytes again,
// while a line shown as a line is known where it starts.
inline constexpr std::size_t kLongestLineInRun = 4 * kColumns;

// What the status screen shows of the run's settings.
struct StatusFacts {
  std::string_view logPath;
  std::string_view extractPath;
  std::string_view configPath;
  std::string_view nodeAddress;
  std::string_view viewMode;  // "ON" or "OFF"
};

// The values of the progress panel.
struct ProgressCounts {
  std::int64_t bytesRead = 0;
  std::int64_t logSize = 0;  // negative: not known (a pipe before its end)
  std::int64_t linesRead = 0;
  std::int64_t extracts = 0;
};

// View rows shown but not yet written into the console's cells: the rows that lines of glyphs
// and tabs fill, each of which scrolls the window once and fills its bottom row from column 1,
// the rest of the row blank in the line's colours. Of a run of them only the latest kViewRows
// decide the cells.
struct PendingViewRows {
  // A ring of sixteen slots (a power of two, so that finding a slot takes no division); row n
  // (from 0) is in slot n % 16, and the latest kViewRows are kept.
  static constexpr std::size_t kSlots = 16;
  std::array<std::array<char, kColumns>, kSlots> texts{};
  std::array<std::uint8_t, kSlots> lengths{};
  std::array<std::uint8_t, kSlots> colours{};
  std::uint64_t count = 0;  // rows held back since the last write
};

// Lines shown whose bytes are only read when the console is next asked for, or when
// keepViewLines says that they are about to change: of a stretch of them, only the latest that
// hold kViewRows lines between them are ever drawn. A piece is one line (no line end) or a run
// of whole lines with their line ends, in two parts: the bytes copied when it was shown, then
// the bytes that stay where they were.
struct LaterViewLines {
  struct Piece {
    const char* kept = nullptr;
    std::size_t keptSize = 0;
    std::size_t copiedAt = 0;  // in copies
    std::size_t copiedSize = 0;
    std::uint64_t lines = 0;
    int colour = 0;
    bool run = false;
  };
  // Those hidden by the latest kViewRows lines are given up when the slots are full (a power of
  // two, so that finding a slot takes no division).
  static constexpr std::size_t kSlots = 64;
  std::array<Piece, kSlots> pieces{};
  std::uint64_t first = 0;  // the serial of the oldest piece kept; piece n is in slot n % 64
  std::uint64_t end = 0;    // one past the serial of the latest
  std::string copies;
};

class StatusDisplay {
 public:
  // The console with everything held back written first: for frames, for reading and for the
  // screens drawn after the scan. A reference kept past the display's next operation does not
  // see what that operation holds back; ask again.
  Console& console();

  // View mode: the window shows the log's lines. Set by drawStatusScreen.
  bool viewOn() const { return viewOn_; }

 private:
  friend void drawStatusScreen(StatusDisplay& display, const StatusFacts& facts);
  friend void updateProgress(StatusDisplay& display, const ProgressCounts& counts);
  friend void showViewLine(StatusDisplay& display, std::string_view line, int colour);
  friend void showViewRun(StatusDisplay& display, std::string_view before, std::string_view bytes,
                          std::uint64_t lines, int colour);
  friend void showViewLineLater(StatusDisplay& display, std::string_view line, int colour);
  friend void showViewRunLater(StatusDisplay& display, std::string_view before,
                               std::string_view bytes, std::uint64_t lines, int colour);
  friend void showViewRunLaterApart(StatusDisplay& display, std::string_view before,
                                    std::string_view bytes, std::uint64_t lines, int colour);
  friend void keepViewLines(StatusDisplay& display);
  friend void viewBytesWithoutBells(StatusDisplay& display, std::string_view bytes);

  // Writes what was held back: the view rows first, then the panel values, each as it would
  // have been written at its call.
  void settle();
  // Writes the view rows held back into the window's cells.
  void writePendingView();
  // What showViewLine and showViewRun do once the lines shown later are held as rows.
  void viewLineNow(std::string_view line, int colour);
  void viewRunNow(std::string_view before, std::string_view bytes, std::uint64_t lines, int colour);
  // Whether a line may be shown later: only what the console takes without a word can wait.
  bool canWait(int colour) const {
    return viewOn_ && !console_.scrollBeforeFirstOutput && colour >= 0 && colour <= 31;
  }
  // Adds the piece written into the next slot of the lines shown later.
  void addLater() {
    // The line's print window, colours and cursor take the place of the panel's.
    panelPlacePending_ = false;
    if (++later_.end - later_.first == LaterViewLines::kSlots) {
      dropHiddenLater();
    }
  }
  // Adds a run shown later to the latest piece when its bytes follow that piece's where they
  // stay, in its colour: true when it did. A run's lines are whole, so two such runs side by
  // side are one run of the lines of both, unless a carriage return at the end of the first and
  // a line feed at the start of the second would read as one line end.
  bool joinLater(std::string_view bytes, std::uint64_t lines, int colour) {
    if (bytes.data() != laterRunEnd_ || colour != laterRunColour_ || bytes.empty() ||
        (laterRunEnd_[-1] == '\r' && bytes.front() == '\n')) {
      return false;
    }
    LaterViewLines::Piece& last = later_.pieces[(later_.end - 1) % LaterViewLines::kSlots];
    last.keptSize += bytes.size();
    last.lines += lines;
    laterRunEnd_ += bytes.size();
    panelPlacePending_ = false;
    return true;
  }
  // Gives up the pieces before the latest that hold kViewRows lines.
  void dropHiddenLater();
  // The bells of some bytes, none when they lie in those known to hold none.
  std::uint64_t bellsUnlessFree(const char* bytes, std::size_t size) const;
  // Holds the lines shown later as rows, in their order, as if each had been shown at its call.
  void holdLaterLines();

  Console console_;
  bool viewOn_ = false;
  // The panel values as updateProgress last took them, whether they still wait to be written,
  // and whether the print window, colours and cursor still wait to be left as the panel leaves
  // them.
  ProgressCounts panel_;
  bool panelPending_ = false;
  bool panelPlacePending_ = false;
  PendingViewRows pendingView_;
  LaterViewLines later_;
  std::string_view bellFree_;  // bytes known to hold no bell
  // Where the bytes that stay in place of the latest piece shown later end, and its colour,
  // when that piece is a run and has such bytes; null otherwise.
  const char* laterRunEnd_ = nullptr;
  int laterRunColour_ = 0;
};

// Clears the screen and draws the labels, the settings and, in view mode, the window frame. A
// path too long for its row (72 characters) is shown without its middle, "..." in its place.
void drawStatusScreen(StatusDisplay& display, const StatusFacts& facts);

// Shows the log being read on the input row as "name (K of N)", the name shortened in the
// middle as the status screen shortens paths, for a run over several logs.
void showLogName(StatusDisplay& display, std::string_view path, std::size_t number,
                 std::size_t count);

// Redraws the values of the progress panel. Only takes the values: they reach the cells, and the
// console the print window, colours and cursor the panel leaves, when the console is next asked
// for. A value too long for its field pushes the rest of its row to the right, one blank after
// it; a size that is not known is left blank, with the percentage.
inline void updateProgress(StatusDisplay& display, const ProgressCounts& counts) {
  display.panel_ = counts;
  display.panelPending_ = true;
  display.panelPlacePending_ = true;
}

// The progress panel as one line, for a terminal too small for the status screen and for
// --progress: "Bytes: B of S (P%)  Lines: L  Xtracts: X", without " of S (P%)" for a log of no
// known size.
std::string progressLine(const ProgressCounts& counts);

// Adds one line at the bottom of the view window in the given colour (view mode only). A line
// of glyphs, tabs and bells, however long, reaches the cells when the console is next asked for,
// and only its rows that can still be seen are kept; the print window, the colours, the cursor
// and the bells are left at once as if it had been written.
void showViewLine(StatusDisplay& display, std::string_view line, int colour);

// Adds the lines of a run to the view window in one colour, as showViewLine would add each in
// turn: bytes holds lines whole lines, each with its line end (a carriage return, a line feed, or
// a carriage return and a line feed), and neither a NUL nor a character 26, as the line reader
// takes a run of lines without handing them out. Only the latest kViewRows lines are shown one by
// one; of those before them, which the window scrolls out before anyone can see it, only the
// bells are counted, and each counts as one row scrolled.
void showViewRun(StatusDisplay& display, std::string_view bytes, std::uint64_t lines, int colour);
// The same for a run whose lines are in two pieces of whole lines, before and bytes.
void showViewRun(StatusDisplay& display, std::string_view before, std::string_view bytes,
                 std::uint64_t lines, int colour);

// showViewLine for a line whose bytes stay where they are, unchanged, until keepViewLines or
// the next call of console(): they are read then, and only when they can still be seen.
inline void showViewLineLater(StatusDisplay& display, std::string_view line, int colour) {
  if (!display.canWait(colour)) {
    showViewLine(display, line, colour);
    return;
  }
  // Written where it stays, field by field: a piece made elsewhere and copied in would be read
  // back before its fields are all stored.
  LaterViewLines::Piece& piece = display.later_.pieces[display.later_.end % LaterViewLines::kSlots];
  piece.kept = line.data();
  piece.keptSize = line.size();
  piece.copiedAt = 0;
  piece.copiedSize = 0;
  piece.lines = 1;
  piece.colour = colour;
  piece.run = false;
  display.laterRunEnd_ = nullptr;
  display.addLater();
}
// showViewRun for a run whose bytes stay where they are, as showViewLineLater asks; those of
// before are copied at once. A run whose bytes follow those of the run shown later before it,
// in the same colour, only makes that one longer: the lines of a log read in order are shown
// later in a few pieces, not one for each session.
void showViewRunLaterApart(StatusDisplay& display, std::string_view before, std::string_view bytes,
                           std::uint64_t lines, int colour);
inline void showViewRunLater(StatusDisplay& display, std::string_view before,
                             std::string_view bytes, std::uint64_t lines, int colour) {
  // Only a run that could wait leaves the latest piece a run to join.
  if (before.empty() && display.joinLater(bytes, lines, colour)) {
    return;
  }
  showViewRunLaterApart(display, before, bytes, lines, colour);
}
// Copies what the view window needs of the lines shown later: called before their bytes change.
void keepViewLines(StatusDisplay& display);

// Tells the display that the lines shown later from bytes (until the next call) hold no bell,
// so that it need not look at those it gives up; empty: nothing is known.
inline void viewBytesWithoutBells(StatusDisplay& display, std::string_view bytes) {
  display.bellFree_ = bytes;
}

// The closing lines: how many extracts were written to the extract file and how long the
// processing took, from the run's start to now (seconds since midnight; a run that passed
// midnight is counted on). A path too long for the row is shown without its middle.
void showClosingScreen(StatusDisplay& display, std::int64_t extracts, std::string_view extractPath,
                       float startSeconds, float nowSeconds);

// The column at which a text starts when centred on the 80 columns.
int centredColumn(std::string_view text);

}  // namespace vortelin::screen
