/*
 * Drives a TerminalSession through a set of fake terminal functions and, where tmux is installed,
 * through a helper program running in a real pane. A FakeIo holds the scripted clock, input,
 * events and size, and gathers output and call counts; fakeTerminal wires it into a Terminal, and
 * the session is opened over a Console. Tests then draw on the console, let frameDue look at clock
 * and events, call paintFrame or pollKey, and end with finishTerminal or the session's destructor.
 * The FakeIo must outlive the session, because the functions hold a reference to it and the
 * destructor still writes through them.
 */
#include "run/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "screen/console.h"
#include "screen/render.h"
#include "support/tmux_pane.h"
#include "text/cp437.h"

namespace vortelin::run {
namespace {

using testing::parseCapture;
using testing::rowText;
using testing::SeenCell;
using testing::tmuxInstalled;
using testing::TmuxPane;
using testing::waitForFile;

// Everything a fake terminal records or hands out.
struct FakeIo {
  // Stands still until a test adds to it, so a time limit is crossed exactly where a test says so,
  // however slowly the machine runs.
  std::int64_t now = 5'000'000'000;
  // Lets a test prove that frameDue skipped the clock, which its result alone would not show.
  int clockReads = 0;
  // Used up from the front by readInput; a test may refill it between polls.
  std::string input;
  bool inputEnds = false;  // once input is used up: end of input rather than nothing waiting
  int reads = 0;
  std::string out;
  std::string err;
  bool rawWorks = true;
  int rawEntered = 0;
  int keyboardRestored = 0;
  int signalsCaught = 0;
  int signalsReleased = 0;
  // Returned for any request, whatever was asked; empty stands for a terminal that does not
  // answer.
  std::string cursorReply;
  std::vector<std::string> requests;
  unsigned events = 0;        // handed out by the next look at the terminal's events
  bool foreground = true;     // what inForeground says
  TerminalSize size{80, 25};  // what terminalSize says
  std::string steps;          // keyboard modes and stops, in order: "raw ", "cooked ", "stop "
  bool controllingTerminal = false;  // whether /dev/tty can be had for the keys
};

// A terminal over a FakeIo.
Terminal fakeTerminal(FakeIo& io, bool inputIsTerminal, bool outputIsTerminal,
                      std::string terminalType = "xterm") {
  Terminal terminal;
  terminal.inputIsTerminal = inputIsTerminal;
  terminal.outputIsTerminal = outputIsTerminal;
  terminal.terminalType = std::move(terminalType);
  terminal.monotonicNanos = [&io] {
    ++io.clockReads;
    return io.now;
  };
  // Follows three results: a positive byte count, 0 for nothing waiting yet, and -1 for the end of
  // input. With input "q" and inputEnds set, the first read gives 1 and the next gives -1. The
  // read is counted even when it finds nothing, so tests can tell a poll that read from one that
  // did not.
  terminal.readInput = [&io](char* buffer, std::size_t size) -> long {
    ++io.reads;
    if (io.input.empty()) {
      return io.inputEnds ? -1 : 0;
    }
    // Takes no more than the caller's buffer holds; the rest stays in input for the next read.
    std::size_t count = std::min(size, io.input.size());
    io.input.copy(buffer, count);
    io.input.erase(0, count);
    return static_cast<long>(count);
  };
  terminal.writeOutput = [&io](std::string_view bytes) { io.out += bytes; };
  terminal.writeError = [&io](std::string_view bytes) { io.err += bytes; };
  // Counted and logged before the result is known, so a failed attempt shows up in rawEntered and
  // steps too.
  terminal.enterRawMode = [&io] {
    ++io.rawEntered;
    io.steps += "raw ";
    return io.rawWorks;
  };
  terminal.restoreKeyboard = [&io] {
    ++io.keyboardRestored;
    io.steps += "cooked ";
  };
  // Reading the events clears them, so one event set by a test is seen by one look only; otherwise
  // a stop would be handled again at every look.
  terminal.takeTerminalEvents = [&io] { return std::exchange(io.events, 0u); };
  // Returns at once, which to the session looks like a process that was stopped and has already
  // been continued.
  terminal.stopProcess = [&io] { io.steps += "stop "; };
  terminal.inForeground = [&io] { return io.foreground; };
  terminal.terminalSize = [&io] { return io.size; };
  terminal.keysFromControllingTerminal = [&io] { return io.controllingTerminal; };
  terminal.askTerminal = [&io](std::string_view request, int) {
    io.requests.emplace_back(request);
    return io.cursorReply;
  };
  terminal.catchSignals = [&io] { ++io.signalsCaught; };
  terminal.releaseSignals = [&io] { ++io.signalsReleased; };
  return terminal;
}

// Terminal mode depends on the output and the terminal type, not on the input, which is no
// terminal in any of these cases. An empty type still counts as a terminal; only "dumb" is refused
// here.
TEST(TerminalSession, TerminalModeNeedsATerminalThatIsNotDumb) {
  struct Case {
    bool outputIsTerminal;
    const char* terminalType;
    bool terminalMode;
  };
  const std::vector<Case> cases = {
      {true, "xterm-256color", true},
      {true, "dumb", false},
      {false, "xterm", false},
      {true, "", true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.outputIsTerminal ? "tty " : "file ") + row.terminalType);
    FakeIo io;
    io.cursorReply = "\x1b[3;1R";
    screen::Console console;
    TerminalSession session(console,
                            fakeTerminal(io, false, row.outputIsTerminal, row.terminalType));
    EXPECT_EQ(session.terminalMode, row.terminalMode);
    console.clear();
    // However many bells a frame's lines rang, the frame sounds one.
    for (int bell = 0; bell < 1000; ++bell) {
      console.beep();
    }
    // Bells are held in the console until a frame is painted; nothing may reach the output before
    // that.
    EXPECT_EQ(io.out, "");
    paintFrame(session, console);
    EXPECT_EQ(std::count(io.out.begin(), io.out.end(), '\a'), row.terminalMode ? 1 : 0);
    // Painting again without a new beep must not ring again: the first frame has used up all 1000
    // bells.
    paintFrame(session, console);
    EXPECT_EQ(std::count(io.out.begin(), io.out.end(), '\a'), row.terminalMode ? 1 : 0);
  }
}

// With output that is no terminal, the screen is written as text by the first finishTerminal: to
// the output for status 0, to the error output for any other status tried here. The session's
// start also puts the cursor at row 1, column 1, whatever the console held before.
TEST(TerminalSession, PlainModeDrawsNothingAndWritesTheScreenOnceAtTheEnd) {
  for (int status : {0, 3}) {
    SCOPED_TRACE(status);
    FakeIo io;
    screen::Console console;
    console.cursorRow = 9;
    TerminalSession session(console, fakeTerminal(io, false, false));
    EXPECT_EQ(console.cursorRow, 1);
    EXPECT_EQ(console.cursorColumn, 1);
    EXPECT_TRUE(io.requests.empty());
    console.printLine("Vortelin 1.30");
    console.print("\xcd\xcd");
    // Without a terminal no frame ever falls due, however often the run asks.
    for (int line = 0; line < 1000; ++line) {
      EXPECT_FALSE(frameDue(session));
    }
    paintFrame(session, console);
    EXPECT_EQ(io.out, "");
    finishTerminal(session, console, status);
    // Byte 0xCD of code page 437 is the double horizontal line, U+2550 in UTF-8. Trailing blanks
    // and the empty rows below the text are left out, so 25 rows of cells become two lines.
    std::string expected = "Vortelin 1.30\n\u2550\u2550\n";
    EXPECT_EQ(status == 0 ? io.out : io.err, expected);
    EXPECT_EQ(status == 0 ? io.err : io.out, "");
    // A second finish must add nothing, so the total length of both outputs stays that of one
    // screen.
    finishTerminal(session, console, status);
    EXPECT_EQ(io.out.size() + io.err.size(), expected.size());
    EXPECT_EQ(io.signalsReleased, 0) << "a second signal must not cut the end short";
  }
}

TEST(TerminalSession, TerminalModeStartsAtTheShellCursor) {
  struct Case {
    const char* name;
    std::string reply;
    int row;
    int column;
    int rowOffset;
    bool scrollFirst;
  };
  // The answer's row and column become the console's cursor. Row 25 becomes row 24 with a scroll
  // still owed. Row 40 gives an offset of 40 - 25 = 15 and then counts as row 25. Column 120 is
  // cut to 80. Bytes ahead of the answer, an arrow key included, are passed over. No answer, or
  // one lacking its row or column, is treated like row 25, column 1.
  const std::vector<Case> cases = {
      {"middle", "\x1b[12;5R", 12, 5, 0, false},
      {"row 25", "\x1b[25;1R", 24, 1, 0, true},
      {"taller terminal", "\x1b[40;3R", 24, 3, 15, true},
      {"keys typed ahead", "ab\x1b[A\x1b[3;120R", 3, 80, 0, false},
      {"no answer", "", 24, 1, 0, true},
      {"garbled answer", "\x1b[;7R\x1b[4R", 24, 1, 0, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FakeIo io;
    io.cursorReply = row.reply;
    screen::Console console;
    TerminalSession session(console, fakeTerminal(io, true, true));
    // ESC [ 6 n is the standard request for the cursor position; it must be sent once and nothing
    // else asked.
    ASSERT_EQ(io.requests, std::vector<std::string>{"\x1b[6n"});
    EXPECT_EQ(console.cursorRow, row.row);
    EXPECT_EQ(console.cursorColumn, row.column);
    EXPECT_EQ(session.rowOffset, row.rowOffset);
    EXPECT_EQ(console.scrollBeforeFirstOutput, row.scrollFirst);
  }

  // A keyboard that could not be put into raw mode would echo the answer: no question then.
  FakeIo io;
  io.rawWorks = false;
  screen::Console console;
  TerminalSession session(console, fakeTerminal(io, true, true));
  EXPECT_TRUE(io.requests.empty());
  EXPECT_EQ(console.cursorRow, 24);
}

TEST(TerminalSession, FramesComeAtMostThirtyTimesASecondAndCostNoClockBetween) {
  FakeIo io;
  io.cursorReply = "\x1b[1;1R";
  screen::Console console;
  TerminalSession session(console, fakeTerminal(io, false, true));
  console.clear();
  console.print("first");
  // The first frame is due at once, without waiting for a frame time to pass.
  ASSERT_TRUE(frameDue(session));
  paintFrame(session, console);
  EXPECT_NE(io.out.find("first"), std::string::npos);

  int readsBefore = io.clockReads;
  // Starts at 1 and stops before kCallsPerClockLook, so one call fewer than a full round is made;
  // the call after the loop completes the round and is the one that reads the clock.
  for (std::uint32_t call = 1; call < kCallsPerClockLook; ++call) {
    EXPECT_FALSE(frameDue(session));
  }
  EXPECT_EQ(io.clockReads, readsBefore);
  EXPECT_FALSE(frameDue(session));  // looks at the clock: too soon
  EXPECT_EQ(io.clockReads, readsBefore + 1);

  // Exactly one frame time is enough; a limit that had to be exceeded would leave the loop below
  // without a due frame.
  io.now += screen::kFrameNanos;
  console.print(" second");
  bool due = false;
  for (std::uint32_t call = 0; call < kCallsPerClockLook && !due; ++call) {
    due = frameDue(session);
  }
  ASSERT_TRUE(due);
  std::size_t before = io.out.size();
  paintFrame(session, console);
  std::string frame = io.out.substr(before);
  // "first" fills columns 1 to 5. The space in column 6 looks the same as the blank already there,
  // so the first changed cell is the "s" in column 7. The colours sent are 7 on 0, as 37 and 40.
  EXPECT_NE(frame.find("\x1b[1;7H\x1b[0;37;40msecond"), std::string::npos) << frame;
  EXPECT_EQ(frame.find("first"), std::string::npos) << "only what changed";
}

TEST(TerminalSession, FinishPaintsTheLastFrameAndRestoresOnce) {
  FakeIo io;
  io.cursorReply = "\x1b[1;1R";
  screen::Console console;
  {
    TerminalSession session(console, fakeTerminal(io, true, true));
    EXPECT_EQ(io.rawEntered, 1);
    EXPECT_EQ(io.signalsCaught, 1);
    console.clear();
    paintFrame(session, console);
    console.moveTo(7, 3);
    console.print("end");
    // The clock has not moved since the last frame, so no frame is due here; the text still has to
    // appear, because finishing paints whatever is left over.
    finishTerminal(session, console, 0);
    EXPECT_NE(io.out.find("\x1b[7;3H\x1b[0;37;40mend"), std::string::npos);
    // "end" was written from column 3 to 5, which leaves the cursor at column 6. The order
    // matters: the cursor goes to its place and is shown, and only then the colours are reset.
    EXPECT_NE(io.out.find("\x1b[7;6H\x1b[?25h\x1b[0m\x1b[?25h"), std::string::npos);
    EXPECT_EQ(io.keyboardRestored, 1);
    EXPECT_EQ(io.signalsReleased, 0);
    // Restored: no key is read, and no bell reaches the terminal.
    io.input = "x";
    EXPECT_EQ(pollKey(session), "");
    console.beep();
    std::size_t written = io.out.size();
    // Both calls find the terminal already given back and must write nothing more, not even the
    // bell just rung.
    finishTerminal(session, console, 0);
    restoreTerminal(session);
    EXPECT_EQ(io.out.size(), written);
  }
  EXPECT_EQ(io.keyboardRestored, 1);
  EXPECT_EQ(io.signalsReleased, 1);
}

TEST(TerminalSession, UnwindingWithoutFinishStillRestoresTheTerminal) {
  FakeIo io;
  io.cursorReply = "\x1b[1;1R";
  screen::Console console;
  try {
    TerminalSession session(console, fakeTerminal(io, true, true));
    throw std::runtime_error("failure in the run");
  } catch (const std::runtime_error&) {
  }
  // The last 10 bytes are the 4 of the colour reset and the 6 that show the cursor. The handler
  // runs after the stack has unwound, so the destructor has already written them.
  EXPECT_EQ(io.out.substr(io.out.size() - 10), "\x1b[0m\x1b[?25h");
  EXPECT_EQ(io.keyboardRestored, 1);
  EXPECT_EQ(io.signalsReleased, 1);
}

TEST(TerminalSession, KeyboardKeysAreDecodedAndReadOnlyEveryFewPolls) {
  FakeIo io;
  io.cursorReply = "\x1b[1;1R";
  screen::Console console;
  TerminalSession session(console, fakeTerminal(io, true, true));
  io.input = "\x1b[Ax";
  // One read fetched all four bytes, and the decoder makes two keys of them: an arrow as a zero
  // byte followed by "H", then "x". The length 2 is needed because the zero byte would otherwise
  // end the string.
  EXPECT_EQ(pollKey(session), std::string("\0H", 2));  // an arrow key is never Escape
  EXPECT_EQ(pollKey(session), "x");
  EXPECT_EQ(io.reads, 1);
  io.input = "\x1b";
  // Polls 1 and 2 were made above, so this completes the first kPollsPerRead polls; the next poll
  // is the one allowed to read again.
  for (std::uint32_t poll = 3; poll <= kPollsPerRead; ++poll) {
    EXPECT_EQ(pollKey(session), "");
  }
  EXPECT_EQ(io.reads, 1);
  EXPECT_EQ(pollKey(session), "");  // reads the 27 and waits for what may follow
  EXPECT_EQ(io.reads, 2);
  // A 27 on its own may be the start of a longer key, so it is held back and only given as Escape
  // once this wait has passed with nothing following.
  io.now += screen::kEscapeWaitNanos;
  EXPECT_EQ(pollKey(session), "\x1b");
}

TEST(TerminalSession, InputThatIsNoKeyboardGivesOneByteAtATimeAndEndsQuietly) {
  struct Case {
    const char* name;
    std::string input;
    bool inputEnds;
    std::vector<std::string> keys;  // what the reading polls give
    int reads;
  };
  // Each reading poll takes one byte. For "a" and 27 that makes four reads, two with a byte and
  // two that find an open but empty pipe. A zero byte or the end of input stops reading for good:
  // "b" and then zero make two reads, and the "c" behind them is never given. Here 27 comes out at
  // once, as no key sequence is expected.
  const std::vector<Case> cases = {
      {"pipe with escape", "a\x1b", false, {"a", "\x1b", "", ""}, 4},
      {"zero byte ends the keys", std::string("b\0c", 3), false, {"b", "", "", ""}, 2},
      {"end of input", "q", true, {"q", "", "", ""}, 2},
      {"nothing at all", "", true, {"", "", "", ""}, 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FakeIo io;
    io.input = row.input;
    io.inputEnds = row.inputEnds;
    screen::Console console;
    TerminalSession session(console, fakeTerminal(io, false, false));
    std::vector<std::string> keys;
    // Runs kPollsPerRead polls for each expected key; the first poll of every such group reads,
    // and the others must give nothing.
    for (std::size_t poll = 0; poll < row.keys.size() * kPollsPerRead; ++poll) {
      std::string key = pollKey(session);
      if (poll % kPollsPerRead == 0) {
        keys.push_back(key);
      } else {
        EXPECT_EQ(key, "");
      }
    }
    EXPECT_EQ(keys, row.keys);
    EXPECT_EQ(io.reads, row.reads);
    EXPECT_EQ(io.rawEntered, 0);
  }
}

// Calls frameDue until it has looked at the clock and the terminal's events once: whether that
// look found a frame due.
bool dueAtNextLook(TerminalSession& session) {
  // One full round of calls is certain to contain a look, wherever in the round the session
  // stands; fewer could return false without any look having been made.
  for (std::uint32_t call = 0; call < kCallsPerClockLook; ++call) {
    if (frameDue(session)) {
      return true;
    }
  }
  return false;
}

// What paintFrame writes now.
std::string nextFrame(TerminalSession& session, const screen::Console& console, FakeIo& io) {
  // Remembers the output's length so that only the bytes added by this call are returned;
  // paintFrame itself gives nothing back.
  const std::size_t before = io.out.size();
  paintFrame(session, console);
  return io.out.substr(before);
}

TEST(TerminalSession, StopGivesTheTerminalBackAndContinuingPaintsTheWholeScreen) {
  FakeIo io;
  io.cursorReply = "\x1b[1;1R";
  screen::Console console;
  TerminalSession session(console, fakeTerminal(io, true, true));
  console.clear();
  console.print("status screen");
  ASSERT_TRUE(dueAtNextLook(session));
  paintFrame(session, console);
  // Uses up the look and shows that no frame is due by time, so the true results further down can
  // only come from the events.
  ASSERT_FALSE(dueAtNextLook(session)) << "nothing due: the clock stands still";

  // Ctrl-Z: colours reset, cursor shown on the bottom row, keyboard in its own mode, stopped;
  // continued in the foreground: raw mode again and every cell painted, changed or not.
  io.steps.clear();
  io.events = kTerminalStop;
  std::size_t before = io.out.size();
  // The whole stop happens inside frameDue: the terminal is given back, the process stopped, and,
  // as the fake stop returns at once, raw mode entered again. The keyboard has to be restored
  // before the stop, or the shell would be left with a raw one.
  EXPECT_TRUE(dueAtNextLook(session));
  EXPECT_EQ(io.steps, "cooked stop raw ");
  EXPECT_EQ(io.out.substr(before), "\x1b[0m\x1b[?25h\x1b[25;1H");
  EXPECT_NE(nextFrame(session, console, io).find("status screen"), std::string::npos);
  EXPECT_EQ(nextFrame(session, console, io), "") << "then only what changed again";

  // Continued in the background (bg): nothing drawn, the keyboard left alone, no key read.
  io.steps.clear();
  io.foreground = false;
  io.events = kTerminalContinued;
  EXPECT_FALSE(dueAtNextLook(session));
  console.print(" changed");
  EXPECT_EQ(nextFrame(session, console, io), "");
  const int reads = io.reads;
  // Makes kPollsPerRead + 1 polls, so at least one of them would have read had the session been in
  // the foreground.
  for (std::uint32_t poll = 0; poll <= kPollsPerRead; ++poll) {
    pollKey(session);
  }
  EXPECT_EQ(io.reads, reads);
  EXPECT_EQ(io.steps, "");

  // Back in the foreground (fg): raw mode and the whole screen again.
  io.foreground = true;
  io.events = kTerminalContinued;
  EXPECT_TRUE(dueAtNextLook(session));
  EXPECT_EQ(io.steps, "raw ");
  const std::string frame = nextFrame(session, console, io);
  // The text printed in the background was kept in the console though it was not drawn, and
  // arrives with the full repaint.
  EXPECT_NE(frame.find("status screen changed"), std::string::npos) << frame;
}

TEST(TerminalSession, TerminalBelow80x25GetsNoFramesAndTheScreenAsText) {
  {
    SCOPED_TRACE("small from start to end");
    FakeIo io;
    io.size = {60, 20};
    screen::Console console;
    TerminalSession session(console, fakeTerminal(io, true, true));
    EXPECT_TRUE(io.requests.empty()) << "no cursor question: nothing is drawn";
    console.clear();
    console.print("Bytes : 1787");
    EXPECT_FALSE(dueAtNextLook(session));
    paintFrame(session, console);
    console.beep();
    EXPECT_EQ(io.out, "");
    finishTerminal(session, console, 0);
    // The reason goes to the error output even with status 0, while the screen goes to the normal
    // output after the reset sequences.
    EXPECT_EQ(io.err, "vortelin: terminal is 60x20, needs 80x24: screen written as text\n");
    EXPECT_EQ(io.out, "\x1b[0m\x1b[?25hBytes : 1787\n");
  }
  {
    SCOPED_TRACE("resized to 80x25, then below it");
    FakeIo io;
    io.size = {60, 20};
    screen::Console console;
    TerminalSession session(console, fakeTerminal(io, true, true));
    console.clear();
    console.print("Bytes : 1787");
    // A size change takes effect only when its event is seen by a look; frames start then, and the
    // first one holds all that was printed before.
    io.size = {100, 30};
    io.events = kTerminalResized;
    ASSERT_TRUE(dueAtNextLook(session));
    std::string frame = nextFrame(session, console, io);
    EXPECT_NE(frame.find("\x1b[1;1H\x1b[0;37;40mBytes : 1787"), std::string::npos) << frame;
    // High enough but one column too narrow, which is sufficient to stop the frames.
    io.size = {79, 30};
    io.events = kTerminalResized;
    console.print(" 1788");
    EXPECT_FALSE(dueAtNextLook(session));
    EXPECT_EQ(nextFrame(session, console, io), "");
    finishTerminal(session, console, 1);
    // Frames have been drawn, so the cursor first goes to the bottom row, 30, and a line end makes
    // room. The text itself goes to the error output because the status is 1, and the message
    // names the latest size, not the first.
    EXPECT_TRUE(io.out.ends_with("\x1b[30;1H\n")) << "the text goes below the frames";
    EXPECT_EQ(io.err,
              "vortelin: terminal is 79x30, needs 80x24: screen written as text\n"
              "Bytes : 1787 1788\n");
  }
}

TEST(TerminalSession, KeyboardIsReadByTimeWhileTheLogWaits) {
  FakeIo io;
  io.cursorReply = "\x1b[1;1R";
  screen::Console console;
  TerminalSession session(console, fakeTerminal(io, true, true));
  EXPECT_EQ(pollKey(session), "");
  ASSERT_EQ(io.reads, 1);
  io.input = "\x1b";
  // While waiting, reads are released by the time since the last read and not by the number of
  // polls. With false a read needs kKeyReadNanos to have passed; with true the next poll reads
  // regardless. The three reads here come from the first poll, the elapsed time and the idle call.
  waitingForInput(session, false);
  EXPECT_EQ(pollKey(session), "") << "read a moment ago: not yet";
  EXPECT_EQ(io.reads, 1);
  io.now += kKeyReadNanos;
  waitingForInput(session, false);
  EXPECT_EQ(pollKey(session), "");  // the 27 read; what follows it may still come
  EXPECT_EQ(io.reads, 2);
  waitingForInput(session, true);
  // The read finds nothing and the clock stands still, so the 27 is still held back.
  EXPECT_EQ(pollKey(session), "") << "idle: read at once";
  EXPECT_EQ(io.reads, 3);
  io.now += screen::kEscapeWaitNanos;
  EXPECT_EQ(pollKey(session), "\x1b");
}

TEST(TerminalSession, LogOnStandardInputTakesTheKeysFromTheControllingTerminal) {
  struct Case {
    const char* name;
    bool inputIsTerminal;
    bool controllingTerminal;
    bool keys;          // keys are read after the switch
    std::string steps;  // keyboard modes, from the start on
  };
  // The switch enters raw mode only if /dev/tty can be had. When the keyboard itself is standard
  // input, its bytes now belong to the log, so raw mode from the start is undone and the keys are
  // turned off, although a controlling terminal exists.
  const std::vector<Case> cases = {
      {"pipe, /dev/tty there", false, true, true, "raw "},
      {"pipe, no /dev/tty", false, false, false, ""},
      {"the keyboard itself", true, true, false, "raw cooked "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIo io;
    io.cursorReply = "\x1b[1;1R";
    io.controllingTerminal = c.controllingTerminal;
    screen::Console console;
    TerminalSession session(console, fakeTerminal(io, c.inputIsTerminal, true));
    keysFromControllingTerminal(session);
    EXPECT_EQ(io.steps, c.steps);
    EXPECT_EQ(session.keysOff, !c.keys);
    // An arrow tells the two ways of reading apart: decoded as a keyboard it is a zero byte and
    // "H", whereas byte by byte it would give 27 first.
    io.input = "\x1b[A";
    EXPECT_EQ(pollKey(session), c.keys ? std::string("\0H", 2) : "");
  }
}

// The whole content of a file; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t got = 0;
    // fread gives 0 at the end and on an error alike, so a read error returns the part read so
    // far.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      text.append(buffer, got);
    }
    std::fclose(file);
  }
  return text;
}

// The helper program that draws through the real terminal session.
std::string drawScreenProgram() {
  // Looks for draw_screen in the same directory as the program binary; the build has to put both
  // there.
  return (std::filesystem::path(VORTELIN_BINARY).parent_path() / "draw_screen").string();
}

// A fresh directory for one test's files.
std::filesystem::path freshDirectory(const std::string& name) {
  // The process number keeps test runs going on at the same time apart, and the removal clears
  // what an earlier process with the same number left behind.
  auto path = std::filesystem::temp_directory_path() /
              ("vortelin-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

TEST(RealTerminal, KnownScreenReadsBackFromTmuxWithTextAndColours) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  auto directory = freshDirectory("screen");
  auto done = directory / "done";
  auto modes = directory / "stty";
  // After the program the shell writes the keyboard's modes, which must be back to normal.
  TmuxPane pane(drawScreenProgram() + " screen " + done.string() + "; stty -a > " + modes.string() +
                ".part && mv " + modes.string() + ".part " + modes.string() + "; sleep 60");
  ASSERT_TRUE(waitForFile(modes)) << pane.tmux("capture-pane -p");
  auto rows = parseCapture(pane.tmux("capture-pane -p -e -N"));
  // The rows are indexed up to 24 below, so a shorter capture has to end the test here.
  ASSERT_GE(rows.size(), 25u);

  std::vector<std::string> expected(25);
  expected[0] = "\u2554\u2550\u2550\u2557";
  expected[1] = "         Hello";
  expected[2] = text::cp437ToUtf8(
      std::string_view("\x01\x02\x03\x04\x05\x06\x08\x0e\x0f\x10\x1b\x7f\xb0\xdb\xe1", 15));
  // Escape sequences inside printed text must show as glyphs. If the terminal obeyed them, the
  // screen would be cleared and the rows above would be lost.
  expected[3] = text::cp437ToUtf8("evil \x1b[2J\x1b]0;owned\x1b\\ \x1b[31mred");
  for (int line = 4; line <= 14; ++line) {
    expected[static_cast<std::size_t>(line + 7)] = "view " + std::to_string(line);
  }
  expected[24] = "bottom row";
  for (std::size_t row = 0; row < 25; ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    EXPECT_EQ(rowText(rows[row]), expected[row]);
    ASSERT_EQ(rows[row].size(), 80u);
    // Every cell was cleared or written: none keeps the terminal's own colours.
    for (const SeenCell& cell : rows[row]) {
      EXPECT_GE(cell.foreground, 0);
      EXPECT_GE(cell.background, 0);
    }
  }
  struct Expected {
    int row;
    int column;
    int foreground;
    int background;
    bool blink;
  };
  // The cells are chosen at edges. The box in row 1 ends at column 4, so column 5 is back to 7 on
  // 0; "Hello" begins at column 10 after nine blanks; "bottom row" is ten characters, so column 11
  // no longer blinks.
  const std::vector<Expected> colours = {
      {1, 1, 15, 1, false}, {1, 4, 15, 1, false}, {1, 5, 7, 0, false},   {2, 10, 11, 4, false},
      {3, 1, 7, 0, false},  {4, 1, 10, 0, false}, {12, 1, 15, 1, false}, {23, 80, 15, 1, false},
      {24, 1, 7, 0, false}, {25, 1, 9, 0, true},  {25, 11, 7, 0, false},
  };
  for (const Expected& cell : colours) {
    SCOPED_TRACE("cell " + std::to_string(cell.row) + "," + std::to_string(cell.column));
    const SeenCell& seen =
        rows[static_cast<std::size_t>(cell.row - 1)][static_cast<std::size_t>(cell.column - 1)];
    EXPECT_EQ(seen.foreground, cell.foreground);
    EXPECT_EQ(seen.background, cell.background);
    EXPECT_EQ(seen.blink, cell.blink);
  }
  // tmux counts from 0, so this is row 20, column 5.
  EXPECT_EQ(pane.tmux("display-message -p '#{cursor_y} #{cursor_x}'"), "19 4\n");
  std::string modesText = fileText(modes);
  // stty puts a minus sign before a mode that is off, so the leading space proves it is on. The
  // space after "echo" keeps longer names such as echoe from matching.
  EXPECT_NE(modesText.find(" icanon"), std::string::npos) << modesText;
  EXPECT_NE(modesText.find(" echo "), std::string::npos) << modesText;
  EXPECT_NE(modesText.find(" icrnl"), std::string::npos) << modesText;
  std::filesystem::remove_all(directory);
}

TEST(RealTerminal, OutputBeforeAnyClearFlowsUnderTheShellLines) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  auto directory = freshDirectory("flow");
  auto done = directory / "done";
  TmuxPane pane("printf \"one\\ntwo\\n\"; " + drawScreenProgram() + " flow " + done.string() +
                "; sleep 60");
  ASSERT_TRUE(waitForFile(done)) << pane.tmux("capture-pane -p");
  auto rows = parseCapture(pane.tmux("capture-pane -p -e -N"));
  ASSERT_GE(rows.size(), 25u);
  // The 22 lines started on row 3 and scrolled the screen once: "one" went, "two" moved up.
  EXPECT_EQ(rowText(rows[0]), "two");
  EXPECT_EQ(rows[0][0].foreground, -1) << "the shell's line keeps the terminal's colours";
  for (std::size_t line = 1; line <= 22; ++line) {
    EXPECT_EQ(rowText(rows[line]), "line " + std::to_string(line));
  }
  EXPECT_EQ(rowText(rows[23]), "");
  EXPECT_EQ(rowText(rows[24]), "");
  EXPECT_EQ(pane.tmux("display-message -p '#{cursor_y} #{cursor_x}'"), "23 0\n");
  std::filesystem::remove_all(directory);
}

TEST(RealTerminal, KeysFromATerminalArriveWholeAndOnlyEscapeIsEscape) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  auto directory = freshDirectory("keys");
  auto done = directory / "done";
  TmuxPane pane(drawScreenProgram() + " keys " + done.string() + "; sleep 60");
  // Keys are sent only after the helper reports that it is ready for them.
  ASSERT_TRUE(waitForFile(done.string() + ".ready"));
  pane.tmux("send-keys Up F1 x");
  // Sends Escape apart from the other keys and with nothing after it, so it has to be recognised
  // by the wait alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pane.tmux("send-keys Escape");
  ASSERT_TRUE(waitForFile(done)) << pane.tmux("capture-pane -p");
  // One key a line in hexadecimal: Up and F1 as a zero byte and a code, then "x", then 27 alone.
  EXPECT_EQ(fileText(done.string() + ".keys"), "00 48\n00 3b\n78\n1b\n");
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace vortelin::run
