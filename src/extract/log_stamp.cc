#include "extract/log_stamp.h"

#include "text/failure.h"
#include "text/number_forms.h"

namespace vortelin::extract {

std::string logStampFor(const text::ClockReading& reading, char flag) {
  // The time is taken before the date, as two texts of the same reading.
  const std::string time = text::clockTime(reading);
  const std::string date = text::clockDate(reading);  // MM-DD-YYYY
  const auto month = static_cast<int>(text::numericValue(std::string_view(date).substr(0, 2)));
  if (month < 1 || month > 12) {
    throw text::Failure(text::kIllegalFunctionCall);
  }
  std::string stamp;
  stamp.reserve(23);
  stamp += flag;
  stamp += ' ';
  stamp.append(date, 3, 2);
  stamp += ' ';
  stamp += kMonthNames[static_cast<std::size_t>(month - 1)];
  stamp += ' ';
  stamp += time;
  stamp += " VORT ";
  return stamp;
}

std::string makeLogStamp(run::RunState& run, char flag) { return logStampFor(run.clock(), flag); }

}  // namespace vortelin::extract
