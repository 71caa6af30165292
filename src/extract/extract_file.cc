#include "extract/extract_file.h"

#include "text/version.h"

namespace vortelin::extract {

std::string headerBlockText(LogStamper& stamper, std::string_view nodeAddress,
                            std::string_view logPath) {
  std::string block(makeLogStamp(stamper, ':'));
  block += "Extracted with Vortelin Version ";
  block += text::kVersionText;
  block += "\r\n";
  block += makeLogStamp(stamper, ':');
  block += text::kNoticeLine;
  block += "\r\n";
  block += makeLogStamp(stamper, ':');
  block += "Filtering node ";
  block += nodeAddress;
  block += " from ";
  block += logPath;
  block += "\r\n";
  block += " \r\n";
  return block;
}

}  // namespace vortelin::extract
