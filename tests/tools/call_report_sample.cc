// A test helper: prints the calls report of a log as a run with the bundled sample's
// configuration makes it, so that a script can read it back with its own parsers. Usage:
// call_report_sample csv|json|text LOG [stopped]. With "stopped" the scan is told as ended by
// Escape, and the notice for a stopped scan goes to standard error.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "toll/call_feed.h"
#include "toll/report_format.h"

int main(int argc, char** argv) {
  using namespace vortelin;
  const auto format = argc >= 3 ? toll::reportFormatNamed(argv[1]) : std::nullopt;
  if (!format) {
    std::fputs("usage: call_report_sample csv|json|text LOG [stopped]\n", stderr);
    return 2;
  }
  const std::vector<std::string> lines = testing::logFileLines(argv[2]);
  toll::ScanFacts scan;
  scan.linesRead = static_cast<std::int64_t>(lines.size());
  scan.bytesRead = static_cast<std::int64_t>(std::filesystem::file_size(argv[2]));
  scan.logSize = scan.bytesRead;
  scan.stopped = argc >= 4 && std::string(argv[3]) == "stopped";
  const toll::CallReport report = testing::sampleConfigurationReport(lines, std::nullopt, scan);
  const std::string text = toll::formatReport(report, *format);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs(toll::stoppedScanNotice(scan).c_str(), stderr);
  return 0;
}
