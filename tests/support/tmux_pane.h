// A detached tmux pane for tests that need a real terminal, and the tools to read back what it
// shows.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vortelin::testing {

// One cell read back from a terminal: its glyph in UTF-8 and its colours as terminal colour
// indices (0-15, -1 for the terminal's own).
struct SeenCell {
  std::string glyph;
  int foreground = -1;
  int background = -1;
  bool blink = false;
  bool bold = false;
};

// Splits the output of capture-pane -p -e into rows of cells, following its colour sequences.
std::vector<std::vector<SeenCell>> parseCapture(const std::string& capture);

// A row's glyphs without trailing blanks.
std::string rowText(const std::vector<SeenCell>& row);

// The output of a shell command.
std::string commandOutput(const std::string& command);

// Waits up to ten seconds for a file to appear.
bool waitForFile(const std::filesystem::path& path);

// Asks a condition every few milliseconds until it holds or timeoutMillis have passed: whether
// it came to hold.
bool waitUntil(const std::function<bool()>& condition, int timeoutMillis = 10'000);

// True when tmux can be run.
bool tmuxInstalled();

// A detached tmux pane, 80x25 unless told otherwise, running a shell command, on a server of its
// own.
struct TmuxPane {
  explicit TmuxPane(const std::string& command, int columns = 80, int rows = 25);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;
  // Runs a tmux command on this pane's server and returns what it printed.
  std::string tmux(const std::string& arguments) const;
  // The pane's rows of text as it shows them now, without trailing blanks.
  std::vector<std::string> rows() const;
  std::string socket;
};

}  // namespace vortelin::testing
