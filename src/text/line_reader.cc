#include "text/line_reader.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/failure.h"

namespace vortelin::text {
namespace {

constexpr char kEndOfFile = 26;

// Refills the window from the file. Returns false when the source has no more bytes.
bool refill(LineReader& reader) {
  if (reader.physicalEnd || reader.endMarkSeen) {
    return false;
  }
  if (reader.fd < 0) {
    reader.physicalEnd = true;
    return false;
  }
  if (reader.bytesLeft == 0) {
    reader.physicalEnd = true;
    return false;
  }
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(reader.block.size(), reader.bytesLeft));
  for (;;) {
    if (reader.stopRequested && reader.stopRequested()) {
      throw ReadStopped{};
    }
    ssize_t got = ::read(reader.fd, reader.block.data(), wanted);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw failureForErrno(errno);
    }
    if (got == 0) {
      reader.physicalEnd = true;
      return false;
    }
    reader.bytesLeft -= static_cast<std::uint64_t>(got);
    reader.window = std::string_view(reader.block.data(), static_cast<std::size_t>(got));
    return true;
  }
}

// Makes sure there is at least one unread byte before the end of the input, which a
// character 26 marks as well.
bool haveByte(LineReader& reader) {
  if (reader.endMarkSeen) {
    return false;
  }
  if (reader.window.empty() && !refill(reader)) {
    return false;
  }
  if (reader.window.front() == kEndOfFile) {
    reader.endMarkSeen = true;
    return false;
  }
  return true;
}

// True for the bytes that end or interrupt a plain run of line text.
inline bool isSpecial(unsigned char c) {
  return c <= kEndOfFile && (c == '\r' || c == '\n' || c == 0 || c == kEndOfFile);
}

// The first byte of the window that ends or interrupts a plain run of line text. Looks at
// sixteen bytes at a time where the processor allows, since this runs over every byte of the log.
std::size_t findSpecial(std::string_view window) {
  const char* start = window.data();
  const char* p = start;
  const char* end = p + window.size();
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i eof = _mm_set1_epi8(kEndOfFile);
  while (end - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, eof)));
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) {
      return static_cast<std::size_t>(p - start) + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    p += 16;
  }
#endif
  for (; p != end; ++p) {
    if (isSpecial(static_cast<unsigned char>(*p))) {
      break;
    }
  }
  return static_cast<std::size_t>(p - start);
}

}  // namespace

LineReader lineReaderForFile(int fd, std::size_t blockSize, std::uint64_t byteLimit) {
  LineReader reader;
  reader.fd = fd;
  reader.bytesLeft = byteLimit;
  reader.block.resize(std::max<std::size_t>(blockSize, 1));
  return reader;
}

LineReader lineReaderForMemory(std::string_view bytes) {
  LineReader reader;
  reader.window = bytes;
  return reader;
}

bool atEnd(LineReader& reader) { return !haveByte(reader); }

bool readLine(LineReader& reader, ReadLine& line) {
  std::uint64_t taken = 0;
  if (!haveByte(reader)) {
    return false;
  }
  bool usingJoined = false;
  reader.joined.clear();
  for (;;) {
    std::size_t n = findSpecial(reader.window);
    if (n == reader.window.size()) {
      // The line goes on past this block.
      reader.joined.append(reader.window.data(), n);
      usingJoined = true;
      taken += n;
      reader.window = {};
      if (!refill(reader)) {
        break;
      }
      continue;
    }
    char c = reader.window[n];
    if (c == 0) {
      reader.joined.append(reader.window.data(), n);
      usingJoined = true;
      taken += n + 1;
      reader.window.remove_prefix(n + 1);
      if (reader.window.empty() && !refill(reader)) {
        break;
      }
      continue;
    }
    if (c == kEndOfFile) {
      if (usingJoined) {
        reader.joined.append(reader.window.data(), n);
      } else {
        line.text = reader.window.substr(0, n);
      }
      taken += n;
      reader.window.remove_prefix(n);
      reader.endMarkSeen = true;
      break;
    }
    // A line end: CR, LF, or CR LF.
    if (usingJoined) {
      reader.joined.append(reader.window.data(), n);
    } else {
      line.text = reader.window.substr(0, n);
    }
    taken += n + 1;
    reader.window.remove_prefix(n + 1);
    if (c == '\r') {
      if (reader.window.empty()) {
        // The line feed that may belong to this line end is in the next block; keep the text
        // before the block is overwritten.
        if (!usingJoined) {
          reader.joined.assign(line.text);
          usingJoined = true;
        }
        refill(reader);
      }
      if (!reader.window.empty() && reader.window.front() == '\n') {
        reader.window.remove_prefix(1);
        ++taken;
      }
    }
    break;
  }
  // Look ahead, so that the caller knows whether this was the last line before it handles it.
  // A refill would overwrite the block the text lies in, so the text is kept first; that
  // happens at most once a block.
  if (reader.window.empty() && !reader.physicalEnd && !reader.endMarkSeen) {
    if (!usingJoined) {
      reader.joined.assign(line.text);
      usingJoined = true;
    }
    refill(reader);
  }
  line.lastLine = !haveByte(reader);
  if (usingJoined) {
    line.text = reader.joined;
  }
  line.bytesTaken = taken;
  return true;
}

}  // namespace vortelin::text
