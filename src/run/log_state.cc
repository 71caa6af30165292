/*
 * Turns a run's memory of its logs into text and back, and works out from that memory where a log
 * is taken up again. stateText and readStateText are a pair: the field order, the 16-digit hash
 * and the path escapes must change on both sides together. Reading is all or nothing, so the first
 * line that does not fit ends it with a reason and no memory. resumeOffset then holds the
 * remembered identities against a log as it is now. The functions work on the values passed in and
 * open no file themselves.
 */
#include "run/log_state.h"

#include <algorithm>
#include <charconv>

namespace vortelin::run {
namespace {

constexpr std::string_view kFirstLine = "vortelin-state 1";

// The percent sign is escaped as well, so a path that really holds "%0A" is written as "%250A" and
// comes back as it was, not as a line feed.
std::string escapedPath(std::string_view path) {
  std::string out;
  for (const char c : path) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescapedPath(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("%25") || rest.starts_with("%0D") || rest.starts_with("%0A")) {
      out += rest[2] == '5' ? '%' : rest[2] == 'D' ? '\r' : '\n';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The next field of a record, up to a blank; the text is moved past it and the blank.
std::string_view takeField(std::string_view& text) {
  const std::size_t blank = text.find(' ');
  const std::string_view field = text.substr(0, blank);
  text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
  return field;
}

// The whole field must be a number: from_chars stops at the "x" of "12x", short of the field's
// end, and this counts as a failure, as does a value too large for 64 bits.
bool readNumber(std::string_view field, std::uint64_t& value, int base = 10) {
  if (field.empty()) {
    return false;
  }
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
  return error == std::errc() && end == field.data() + field.size();
}

// A "log" record after its word, or none when it cannot be read.
std::optional<LogMark> readLogRecord(std::string_view rest) {
  LogMark mark;
  // A number that fails leaves the hash empty, and the length check below then refuses the record.
  // The || chain keeps the calls in field order, since each takeField moves rest onward.
  const std::string_view hash = [&rest, &mark]() -> std::string_view {
    if (!readNumber(takeField(rest), mark.identity.device) ||
        !readNumber(takeField(rest), mark.identity.inode) ||
        !readNumber(takeField(rest), mark.identity.size)) {
      return {};
    }
    return takeField(rest);
  }();
  if (hash.size() != 16 || !readNumber(hash, mark.identity.headHash, 16) ||
      !readNumber(takeField(rest), mark.offset) || rest.empty()) {
    return std::nullopt;
  }
  // The path is the last field and is taken whole, so blanks in it need no escape.
  mark.path = unescapedPath(rest);
  return mark;
}

StateRead refused(std::string reason) { return {std::nullopt, std::move(reason)}; }

}  // namespace

std::uint64_t headHash(std::string_view head) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : head.substr(0, kHeadBytes)) {
    // Without the cast, a byte from 0x80 up would be sign-extended where char is signed, and the
    // hash would differ between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string stateText(const RunMemory& memory) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "node " + memory.node + "\n";
  for (const LogMark& mark : memory.logs) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (std::size_t i = 0; i < 16; ++i) {
      // The lowest four bits go to the last place, and leading zeros stay, because readLogRecord
      // accepts exactly 16 digits.
      hex[15 - i] = kDigits[(mark.identity.headHash >> (4 * i)) & 15];
    }
    text += "log " + std::to_string(mark.identity.device) + " " +
            std::to_string(mark.identity.inode) + " " + std::to_string(mark.identity.size) + " " +
            hex + " " + std::to_string(mark.offset) + " " + escapedPath(mark.path) + "\n";
  }
  return text;
}

StateRead readStateText(std::string_view text) {
  std::size_t lineNumber = 0;
  RunMemory memory;
  bool nodeSeen = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      return refused("the last line has no line end: the file was cut short");
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (lineNumber == 1) {
      if (line != kFirstLine) {
        return refused("not a state file of vortelin");
      }
      continue;
    }
    std::string_view rest = line;
    const std::string_view word = takeField(rest);
    // A second node record, or one without an address, fails this test and is refused below as no
    // record.
    if (word == "node" && !nodeSeen && !rest.empty()) {
      memory.node = std::string(rest);
      nodeSeen = true;
    } else if (word == "log") {
      std::optional<LogMark> mark = readLogRecord(rest);
      if (!mark) {
        return refused(where + "a log record that cannot be read");
      }
      if (mark->offset > UINT64_MAX / 2) {
        return refused(where + "an offset past any log");
      }
      memory.logs.push_back(std::move(*mark));
    } else {
      return refused(where + "not a record of a state file");
    }
  }
  if (lineNumber == 0) {
    return refused("an empty file, not a state file of vortelin");
  }
  if (!nodeSeen) {
    return refused("no node record");
  }
  return {std::move(memory), {}};
}

std::uint64_t resumeOffset(const RunMemory& memory, const LogIdentity& now, std::string_view head) {
  for (const LogMark& mark : memory.logs) {
    const LogIdentity& then = mark.identity;
    if (then.device != now.device || then.inode != now.inode || now.size < then.size) {
      continue;
    }
    // A log remembered at 1000 bytes that has since grown to 9000 is compared by its first 1000
    // bytes, the ones hashed then; hashing 4096 now would never match.
    const std::size_t hashed =
        static_cast<std::size_t>(std::min<std::uint64_t>(then.size, kHeadBytes));
    if (head.size() >= hashed && headHash(head.substr(0, hashed)) == then.headHash) {
      return mark.offset;
    }
  }
  return 0;
}

}  // namespace vortelin::run
