/*
 * Shares numbered pieces of work among threads started for a single call. Workers draw the next
 * number from a counter under a mutex, so no number is drawn twice. makeInOrder puts each result
 * in a ring of reused buffers that the calling thread empties in sequence; one condition variable
 * reports a filled buffer, the other a freed one. forEachOnThreads has no results to order and
 * needs only the counter. In both, the first exception a worker meets is kept, ends the drawing
 * and is rethrown after the join.
 */
#include "toll/ordered_pieces.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace vortelin::toll {

void PieceBytes::append(std::string_view text) {
  // room may move the buffer as it grows, so text must not view this same PieceBytes.
  char* p = room(text.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
  if (!text.empty()) {
    std::memcpy(p, text.data(), text.size());
  }
  done(p + text.size());
}

namespace {

// The threads of one piece of work, ended and joined however the calling thread leaves.
class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { join(); }

  // Starts up to count threads, as many as the system gives, and returns how many it gave.
  template <typename Work>
  std::size_t start(std::size_t count, const Work& work) {
    threads_.reserve(count);
    try {
      for (std::size_t i = 0; i < count; ++i) {
        threads_.emplace_back(work);
      }
    } catch (const std::system_error&) {
      // The threads started do the work.
    }
    return threads_.size();
  }
  void join() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) {
        thread.join();
      }
    }
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace

namespace {

void makeOneByOne(std::size_t count,
                  const std::function<void(std::size_t piece, PieceBytes& out)>& make,
                  const std::function<void(std::string_view bytes)>& take) {
  PieceBytes out;
  for (std::size_t i = 0; i < count; ++i) {
    out.clear();
    make(i, out);
    // The buffer is reused, so the view is good only until take returns.
    take(out.view());
  }
}

}  // namespace

void makeInOrder(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t piece, PieceBytes& out)>& make,
                 const std::function<void(std::string_view bytes)>& take) {
  if (threads <= 1 || count <= 1) {
    makeOneByOne(count, make, take);
    return;
  }
  // Piece i is made into slot i % window, which piece i - window has left once it was taken.
  const std::size_t window = 2 * threads;
  std::vector<PieceBytes> slots(window);
  std::vector<char> ready(window, 0);
  std::mutex mutex;
  std::condition_variable madeOne;
  std::condition_variable tookOne;
  std::size_t next = 0;   // the next piece to make
  std::size_t taken = 0;  // the pieces taken
  bool stopped = false;
  std::exception_ptr failure;

  const auto work = [&] {
    for (;;) {
      std::size_t piece = 0;
      {
        std::unique_lock lock(mutex);
        // With 4 threads the window is 8: piece 8 shares slot 0 with piece 0 and waits until taken
        // is 1.
        tookOne.wait(lock, [&] { return stopped || next >= count || next < taken + window; });
        if (stopped || next >= count) {
          return;
        }
        piece = next++;
      }
      // The slot is filled without the lock: no other piece in the window maps to it, and the
      // calling thread reads it only once ready is set.
      PieceBytes& out = slots[piece % window];
      out.clear();
      try {
        make(piece, out);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!failure) {
          failure = std::current_exception();
        }
        stopped = true;
        madeOne.notify_all();
        tookOne.notify_all();
        return;
      }
      const std::lock_guard lock(mutex);
      ready[piece % window] = 1;
      madeOne.notify_all();
    }
  };
  const auto stop = [&] {
    {
      const std::lock_guard lock(mutex);
      stopped = true;
    }
    tookOne.notify_all();
  };

  Workers workers;
  if (workers.start(threads, work) == 0) {
    makeOneByOne(count, make, take);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    {
      std::unique_lock lock(mutex);
      // A later piece that finishes first wakes this wait too, but only piece i's own flag ends
      // it.
      madeOne.wait(lock, [&] { return ready[i % window] != 0 || failure; });
      if (failure) {
        break;
      }
    }
    try {
      take(slots[i % window].view());
    } catch (...) {
      // Stopping comes before joining, since a worker waiting for a free slot would otherwise
      // never end.
      stop();
      workers.join();
      throw;
    }
    {
      const std::lock_guard lock(mutex);
      // Both change under one lock, so the piece that gets this slot next cannot start while the
      // old flag is still set.
      ready[i % window] = 0;
      ++taken;
    }
    tookOne.notify_all();
  }
  stop();
  workers.join();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void forEachOnThreads(std::size_t count, std::size_t threads,
                      const std::function<void(std::size_t)>& work) {
  if (threads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      work(i);
    }
    return;
  }
  std::mutex mutex;
  std::size_t next = 0;
  bool stopped = false;
  std::exception_ptr failure;
  Workers workers;
  const std::size_t started = workers.start(std::min(threads, count), [&] {
    for (;;) {
      std::size_t i = 0;
      {
        const std::lock_guard lock(mutex);
        if (stopped || next >= count) {
          return;
        }
        i = next++;
      }
      try {
        // Called outside the lock, so that the calls can overlap.
        work(i);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!failure) {
          failure = std::current_exception();
        }
        stopped = true;
        return;
      }
    }
  });
  if (started == 0) {
    for (std::size_t i = 0; i < count; ++i) {
      work(i);
    }
  }
  // After the join no worker can write failure, so it is read without the mutex.
  workers.join();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace vortelin::toll
