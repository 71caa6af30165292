// The text of a file of the source tree, such as "examples/tariff.toml".
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace vortelin::testing {

inline std::string sourceFile(const std::string& name) {
  std::ifstream file(std::string(VORTELIN_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace vortelin::testing
