// Reading rows of the console model back as text, for tests that compare screens.
#pragma once

#include <string>

#include "screen/console.h"

namespace vortelin::testing {

// The code page 437 bytes of one row, all 80 of them.
std::string rowBytes(const screen::Console& console, int row);

// The bytes of one row without its trailing blanks.
std::string rowText(const screen::Console& console, int row);

}  // namespace vortelin::testing
