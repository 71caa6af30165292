#include "toll/session_time.h"

#include "text/failure.h"
#include "text/number_forms.h"

namespace vortelin::toll {

namespace {

// The number read from two characters of a time text. The differences are taken in single
// precision, as the totals have always been summed, so that a field such as ".5" rounds alike.
float timeField(std::string_view time, std::size_t position) {
  const std::string_view field = position < time.size() ? time.substr(position, 2) : "";
  try {
    return static_cast<float>(text::numericValue(field));
  } catch (const text::Failure&) {
    return 0;  // two characters of a garbled line, such as ".%", are no number
  }
}

}  // namespace

std::int64_t sessionSeconds(std::string_view startTime, std::string_view endTime) {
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
