/*
 * Turns the cells of a console row into a string of one byte each.
 */
#include "support/console_rows.h"

namespace vortelin::testing {

std::string rowBytes(const screen::Console& console, int row) {
  std::string text;
  for (int column = 1; column <= screen::kColumns; ++column) {
    text += static_cast<char>(console.cell(row, column).ch);
  }
  return text;
}

std::string rowText(const screen::Console& console, int row) {
  std::string text = rowBytes(console, row);
  // In an all-blank row npos + 1 wraps to 0, which erases everything.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace vortelin::testing
