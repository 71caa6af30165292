/*
 * Runs a command in a detached tmux session and reads its screen back as styled cells or plain
 * text. Each pane starts a server on its own socket, captures the screen with its escape
 * sequences, has the capture parsed into cells, and kills the server when destroyed. Calls to tmux
 * go through the shell and return its output, so an error from tmux arrives as text and not as a
 * failure. The waiting helpers poll, for screens and files that change in their own time.
 */
#include "support/tmux_pane.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vortelin::testing {
namespace {

// Numbers the panes of one test process, so that each has a server of its own.
std::atomic<int> paneSerial{0};

}  // namespace

// The pen holds the current colours and attributes; each glyph takes a copy, and a line end does
// not reset it. A final newline leaves an empty last row.
std::vector<std::vector<SeenCell>> parseCapture(const std::string& capture) {
  std::vector<std::vector<SeenCell>> rows(1);
  SeenCell pen;
  for (std::size_t at = 0; at < capture.size();) {
    char byte = capture[at];
    if (byte == '\n') {
      rows.emplace_back();
      ++at;
    } else if (byte == '\x1b' && at + 1 < capture.size() && capture[at + 1] == '[') {
      // Only sequences ending in 'm' change the pen, the others are skipped. One cut off before
      // its final letter ends the parse with the rows read so far.
      std::size_t end = capture.find_first_of("ABCDHJKm", at + 2);
      if (end == std::string::npos) {
        break;
      }
      std::string parameters = capture.substr(at + 2, end - at - 2);
      if (capture[end] == 'm') {
        std::vector<int> numbers;
        std::size_t start = 0;
        // With <= an empty parameter string still runs once and yields 0, so ESC[m resets the pen
        // as ESC[0m does; "1;31" yields 1 and 31.
        while (start <= parameters.size()) {
          std::size_t semicolon = parameters.find(';', start);
          if (semicolon == std::string::npos) {
            semicolon = parameters.size();
          }
          numbers.push_back(std::atoi(parameters.substr(start, semicolon - start).c_str()));
          start = semicolon + 1;
        }
        for (int number : numbers) {
          if (number == 0) {
            pen = SeenCell{};
          } else if (number == 1) {
            pen.bold = true;
          } else if (number == 22) {
            pen.bold = false;
          } else if (number == 5) {
            pen.blink = true;
          } else if (number == 25) {
            pen.blink = false;
          } else if (number >= 30 && number <= 37) {
            pen.foreground = number - 30;
          } else if (number == 39) {
            pen.foreground = -1;
          } else if (number >= 40 && number <= 47) {
            pen.background = number - 40;
          } else if (number == 49) {
            pen.background = -1;
          } else if (number >= 90 && number <= 97) {
            // Bright colours follow the eight plain ones as 8 to 15: 91 gives 9.
            pen.foreground = number - 90 + 8;
          } else if (number >= 100 && number <= 107) {
            pen.background = number - 100 + 8;
          }
        }
      }
      at = end + 1;
    } else {
      // UTF-8 continuation bytes have 10 as their top bits, so E2 95 90 becomes one cell with a
      // glyph of three bytes.
      std::size_t size = 1;
      while (at + size < capture.size() && (capture[at + size] & 0xC0) == 0x80) {
        ++size;
      }
      SeenCell cell = pen;
      cell.glyph = capture.substr(at, size);
      rows.back().push_back(cell);
      at += size;
    }
  }
  return rows;
}

std::string rowText(const std::vector<SeenCell>& row) {
  std::string text;
  for (const SeenCell& cell : row) {
    text += cell.glyph;
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string commandOutput(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      out.append(buffer, got);
    }
    ::pclose(pipe);
  }
  return out;
}

bool waitForFile(const std::filesystem::path& path) {
  // 200 tries, 50 ms apart, give the file about ten seconds to appear.
  for (int tries = 0; tries < 200; ++tries) {
    if (std::filesystem::exists(path)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMillis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  // The condition is tested before the clock, so it is tried at least once even with a timeout of
  // 0.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool tmuxInstalled() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxPane::TmuxPane(const std::string& command, int columns, int rows) {
  // The process id keeps test programs running side by side apart, the serial the panes within
  // one.
  socket = "vortelin-test-" + std::to_string(::getpid()) + "-" + std::to_string(++paneSerial);
  tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " '" +
       command + "'");
}

TmuxPane::~TmuxPane() { tmux("kill-server"); }

std::vector<std::string> TmuxPane::rows() const {
  std::vector<std::string> texts;
  for (const auto& row : parseCapture(tmux("capture-pane -p -e"))) {
    texts.push_back(rowText(row));
  }
  return texts;
}

std::string TmuxPane::tmux(const std::string& arguments) const {
  // Clearing TMUX lets the tests run from inside a tmux session, and /dev/null as the
  // configuration keeps the user's settings out.
  return commandOutput("env -u TMUX tmux -L " + socket + " -f /dev/null " + arguments + " 2>&1");
}

}  // namespace vortelin::testing
