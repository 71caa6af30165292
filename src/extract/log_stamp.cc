#include "extract/log_stamp.h"

#include "text/failure.h"
#include "text/number_forms.h"

namespace vortelin::extract {
namespace {

// True when two readings give the same stamp text: the same date, and the same time once it is
// rounded to the nearest second.
bool sameStampTime(const text::ClockReading& a, const text::ClockReading& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second &&
         (a.hundredths >= 50) == (b.hundredths >= 50);
}

}  // namespace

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

std::string_view makeLogStamp(LogStamper& stamper, char flag) {
  const text::ClockReading reading = stamper.clock();
  if (stamper.stamp.empty() || !sameStampTime(reading, stamper.madeAt)) {
    stamper.stamp = logStampFor(reading, flag);
    stamper.madeAt = reading;
  }
  stamper.stamp[0] = flag;
  return stamper.stamp;
}

}  // namespace vortelin::extract
