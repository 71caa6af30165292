/*
 * Checks the header block's text when the clock moves on between its lines.
 */
#include "extract/extract_file.h"

#include <gtest/gtest.h>

#include <string>

#include "extract/run_fixture.h"
#include "text/version.h"

namespace vortelin::extract {
namespace {

TEST(HeaderBlock, FourLinesEachStampedWhenMade) {
  testing::TestRun t;
  // The second reading, 15:29:59.50, rounds up to 15:30:00, so the three stamps all differ and one
  // stamp shared by the lines would fail. The fourth line is a lone blank and shows no stamp.
  const text::ClockReading readings[] = {testing::march5(15, 29, 59, 0),
                                         testing::march5(15, 29, 59, 50),
                                         testing::march5(15, 30, 1, 0)};
  int next = 0;
  t.run.scan.stamper.clock = [&] { return readings[next++ % 3]; };
  EXPECT_EQ(
      headerBlockText(t.run.scan.stamper, t.run.settings.nodeAddress, "C:\\BINKLEY\\BINKLEY.LOG"),
      testing::crlf({
          ": 05 Mar 15:29:59 VORT Extracted with Vortelin Version 1.30",
          std::string(": 05 Mar 15:30:00 VORT ") + text::kNoticeLine,
          ": 05 Mar 15:30:01 VORT Filtering node 1:234/5.0 from C:\\BINKLEY\\BINKLEY.LOG",
          " ",
      }));
}

}  // namespace
}  // namespace vortelin::extract
