// The four marker texts that cut the mailer's lines into sessions.
#pragma once

#include <string>

namespace vortelin::extract {

// Upper case, all required.
struct SessionMarkers {
  std::string beginText;
  std::string connectText;
  std::string endText;
  std::string noConnectText;
};

}  // namespace vortelin::extract
