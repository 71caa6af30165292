#include "toll/session_time.h"

#include "text/failure.h"
#include "text/letters.h"
#include "text/number_forms.h"

namespace vortelin::toll {

namespace {

using text::isDigit;

// The number read from two characters of a time text. The differences are taken in single
// precision, as the totals have always been summed, so that a field such as ".5" rounds alike.
float timeField(std::string_view time, std::size_t position) {
  const std::string_view field = position < time.size() ? time.substr(position, 2) : "";
  if (field.size() == 2 && isDigit(field[0]) && isDigit(field[1])) {
    return static_cast<float>((field[0] - '0') * 10 + (field[1] - '0'));  // the usual case, fast
  }
  try {
    return static_cast<float>(text::numericValue(field));
  } catch (const text::Failure&) {
    return 0;  // two characters of a garbled line, such as ".%", are no number
  }
}

// The hour, minute and second fields of a time whose fields are all two digits, the common
// case that needs no reading as numbers; false for any other time.
bool plainFields(std::string_view time, std::int64_t (&fields)[3]) {
  if (time.size() < 8) {
    return false;
  }
  for (std::size_t f = 0; f < 3; ++f) {
    const char high = time[f * 3];
    const char low = time[f * 3 + 1];
    if (!isDigit(high) || !isDigit(low)) {
      return false;
    }
    fields[f] = (high - '0') * 10 + (low - '0');
  }
  return true;
}

}  // namespace

std::int64_t sessionSeconds(std::string_view startTime, std::string_view endTime) {
  std::int64_t start[3];
  std::int64_t end[3];
  if (plainFields(startTime, start) && plainFields(endTime, end)) {
    // Whole numbers throughout give the same figure as the rule in single precision below.
    std::int64_t hours = end[0] - start[0];
    if (hours < 0) {
      hours += 24;
    }
    const std::int64_t duration = (end[1] - start[1]) * 60 + (end[2] - start[2]) + hours * 3600;
    return duration < 0 ? 0 : duration;
  }
  float hours = timeField(endTime, 0) - timeField(startTime, 0);
  if (hours < 0) {
    hours += 24;
  }
  const float minutes = timeField(endTime, 3) - timeField(startTime, 3);
  const float seconds = timeField(endTime, 6) - timeField(startTime, 6);
  const float duration = minutes * 60 + seconds + hours * 3600;
  return text::roundToWhole<std::int64_t>(duration < 0 ? 0 : duration);
}

std::int64_t billedSeconds(std::int64_t durationSeconds) {
  return text::divTrunc(durationSeconds, 60) * 60 + 60;
}

}  // namespace vortelin::toll
