// A log that arrives through a named pipe, so that a test decides how long the scan lasts: the
// program reads it like any log, and its end comes only when the test says so.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace vortelin::testing {

struct PipedLog {
  // Makes the pipe at path and holds it open, so that the program's open never waits.
  explicit PipedLog(std::string path);
  // Stops feeding and closes the pipe: the program then reads the end of its log.
  ~PipedLog();
  PipedLog(const PipedLog&) = delete;
  PipedLog& operator=(const PipedLog&) = delete;

  // Writes bytes, waiting while the pipe is full; gives up once stop() was called.
  void write(const std::string& bytes);
  // Writes head once, then repeated over and over, from a thread of its own until stop().
  void feed(std::string head, std::string repeated);
  // Stops the feeding thread and closes the pipe.
  void stop();

  std::string path;
  int fd = -1;
  std::atomic<bool> stopping{false};
  std::thread feeder;
};

}  // namespace vortelin::testing
