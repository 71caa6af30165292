#include "support/program_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vortelin::testing {

namespace {

// The temporary directories this test process made, removed when it ends: only by the process
// that made them, so that a forked child that exits leaves them to its parent.
struct TempDirs {
  pid_t owner = ::getpid();
  std::mutex guard;  // runs side by side make theirs from several threads
  std::vector<std::string> paths;
  ~TempDirs() {
    if (::getpid() != owner) {
      return;
    }
    for (const std::string& path : paths) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
};

TempDirs& tempDirs() {
  static TempDirs dirs;
  return dirs;
}

}  // namespace

std::string makeTempDir() {
  char pattern[] = "/tmp/vortelin-test-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  TempDirs& dirs = tempDirs();
  const std::lock_guard<std::mutex> hold(dirs.guard);
  dirs.paths.emplace_back(made);
  return made;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> frozenClock(const std::string& localTime) {
  return {std::string("LD_PRELOAD=") + VORTELIN_FAKETIME_LIBRARY, "FAKETIME=" + localTime, "TZ=UTC",
          "FAKETIME_DONT_FAKE_MONOTONIC=1",
          // The sanitizer runtime would refuse to start behind another preloaded library.
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}

ProgramResult runVortelin(const ProgramRun& run) {
  std::string dir = makeTempDir();
  std::string outPath = dir + "/stdout";
  std::string errPath = dir + "/stderr";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // The child must not see a terminal type, nor the sanitizer's preload of the test binary.
    if (entry.rfind("TERM=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  // An entry of the run replaces the inherited one of its name, which the child would otherwise
  // see first; sanitizer options are joined, the run's last, so that both take effect.
  for (const std::string& entry : run.environment) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    std::string joined = entry;
    for (auto it = env.begin(); it != env.end();) {
      if (it->rfind(name, 0) == 0) {
        if (name == "ASAN_OPTIONS=" || name == "UBSAN_OPTIONS=") {
          joined = *it + ":" + entry.substr(name.size());
        }
        it = env.erase(it);
      } else {
        ++it;
      }
    }
    env.push_back(joined);
  }
  std::vector<std::string> args = run.launcher;
  args.push_back(VORTELIN_BINARY);
  args.insert(args.end(), run.arguments.begin(), run.arguments.end());

  pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    int in = ::open(run.input.c_str(), O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) {
      ::_exit(127);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setsid();  // no controlling terminal
    if (!run.directory.empty() && ::chdir(run.directory.c_str()) != 0) {
      ::_exit(127);
    }
    if (run.fileSizeLimit >= 0) {
      // Past the limit a write fails with EFBIG, as on a full disk, instead of killing the child.
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(run.fileSizeLimit), static_cast<rlim_t>(run.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ::_exit(127);
      }
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (run.whileRunning) {
    run.whileRunning(child);
  }
  if (run.signalAfterMillis >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(run.signalAfterMillis));
    ::kill(child, run.signalNumber);
    // A child that does not end within ten seconds is killed, so that the test fails instead
    // of waiting for ever.
    for (int tries = 0; tries < 1000 && ::waitpid(child, &status, WNOHANG) == 0; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (tries == 999) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
      }
    }
  } else {
    ::waitpid(child, &status, 0);
  }
  ProgramResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  ::rmdir(dir.c_str());
  return result;
}

void setChangeTime(const std::string& path, int year, int month, int day) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = 12;
  const timespec time{::timegm(&when), 0};
  const timespec times[2] = {time, time};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("utimensat failed on " + path);
  }
}

}  // namespace vortelin::testing
