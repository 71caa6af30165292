/*
 * Checks an extract's line structure while counting its blocks, or filters the text down to its
 * session blocks. The parser splits the bytes at CR LF, then walks the lines by index: a block's
 * first line picks the branch that checks the rest and steps past it. A mismatch returns at once,
 * with the counts so far and the whole flag still false. The filter judges each line alone,
 * without such checks.
 */
#include "support/extract_blocks.h"

namespace vortelin::testing {

// Cuts an extract file into its header, session and summary blocks.
Blocks readBlocks(const std::string& bytes) {
  Blocks blocks;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      return blocks;  // a line without its line end: cut short
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  // The flag is at index 0, "VORT " at 18 to 22 and the text from 23; what lies between is not
  // compared. An index past the end gives false, so callers may look ahead.
  auto stamped = [&lines](std::size_t index, char flag, const std::string& text) {
    return index < lines.size() && lines[index].size() >= 23 && lines[index][0] == flag &&
           lines[index].compare(18, 5, "VORT ") == 0 &&
           lines[index].compare(23, text.size(), text) == 0;
  };
  std::size_t line = 0;
  while (line < lines.size()) {
    if (stamped(line, ':', "Extracted with Vortelin Version ")) {
      if (!stamped(line + 1, ':', "") || !stamped(line + 2, ':', "Filtering node ") ||
          line + 3 >= lines.size() || lines[line + 3] != " ") {
        return blocks;
      }
      ++blocks.headers;
      line += 4;
    } else if (stamped(line, '!', "Xtracting ")) {
      if (line + 1 >= lines.size() || !lines[line + 1].empty()) {
        return blocks;
      }
      std::size_t next = line + 2;
      while (next < lines.size() && !lines[next].empty()) {
        ++next;
      }
      // A session needs a closing empty line and at least one line before it.
      if (next >= lines.size() || next == line + 2) {
        return blocks;
      }
      ++blocks.sessions;
      line = next + 1;
    } else if (stamped(line, '+', "Found ")) {
      for (std::size_t more = 1; more < 5; ++more) {
        if (!stamped(line + more, '+', "")) {
          return blocks;
        }
      }
      if (line + 5 >= lines.size() || lines[line + 5] != " ") {
        return blocks;
      }
      // "Found " fills 23 to 28, so the count starts at 29.
      blocks.found.push_back(std::stoi(lines[line].substr(29)));
      line += 6;
    } else {
      return blocks;
    }
  }
  blocks.whole = true;
  return blocks;
}

std::string sessionBlocks(const std::string& extract) {
  std::string out;
  for (std::size_t at = 0; at < extract.size();) {
    const std::size_t end = extract.find('\n', at);
    const std::string line = extract.substr(at, end == std::string::npos ? end : end - at + 1);
    at = end == std::string::npos ? extract.size() : end + 1;
    const bool stamped = line.find(" VORT ") != std::string::npos;
    if ((stamped && line.find(" VORT Xtracting") == std::string::npos) || line == " \r\n") {
      continue;
    }
    out += line;
  }
  return out;
}

}  // namespace vortelin::testing
