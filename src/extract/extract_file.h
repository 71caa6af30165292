// The header block of the extract file, which begins every run's part of it.
#pragma once

#include <string>
#include <string_view>

#include "extract/log_stamp.h"

namespace vortelin::extract {

// The four header lines of a run, CR LF ended: three stamped with ":" (each stamp read from the
// clock as its line is made) and one holding a single blank.
std::string headerBlockText(LogStamper& stamper, std::string_view nodeAddress,
                            std::string_view logPath);

}  // namespace vortelin::extract
