#include "toll/ordered_pieces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vortelin::toll {
namespace {

// Piece i is its number and a run of letters whose length varies, made more slowly now and then
// so that the threads finish out of order.
void makePiece(std::size_t i, PieceBytes& out) {
  if (i % 5 == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  out.append(std::to_string(i) + ":" + std::string(i * 37 % 1000, static_cast<char>('a' + i % 26)));
}

TEST(OrderedPieces, PiecesAreTakenInOrderWhateverTheThreads) {
  constexpr std::size_t kCount = 200;
  std::string expected;
  for (std::size_t i = 0; i < kCount; ++i) {
    PieceBytes piece;
    makePiece(i, piece);
    expected.append(piece.view());
  }
  for (const std::size_t threads : {0, 1, 2, 7}) {
    SCOPED_TRACE(threads);
    std::string taken;
    makeInOrder(kCount, threads, makePiece,
                [&taken](std::string_view piece) { taken.append(piece); });
    EXPECT_EQ(taken, expected);
  }
}

TEST(OrderedPieces, AFailureStopsTheWorkAndComesBack) {
  struct Case {
    const char* name;
    std::size_t failingMake;  // the piece whose making throws, or none
    std::size_t failingTake;  // the piece whose taking throws, or none
  };
  constexpr std::size_t kNone = 1000;
  const Case cases[] = {{"a piece not made", 37, kNone}, {"a piece not taken", kNone, 23}};
  for (const Case& c : cases) {
    for (const std::size_t threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
      std::atomic<std::size_t> made{0};
      std::vector<std::size_t> taken;
      EXPECT_THROW(makeInOrder(
                       500, threads,
                       [&](std::size_t i, PieceBytes& out) {
                         if (i == c.failingMake) {
                           throw std::runtime_error("make");
                         }
                         ++made;
                         out.append(std::to_string(i));
                       },
                       [&](std::string_view piece) {
                         taken.push_back(std::stoul(std::string(piece)));
                         if (taken.back() == c.failingTake) {
                           throw std::runtime_error("take");
                         }
                       }),
                   std::runtime_error);
      // Taken in order up to the failure, none after it; the threads stopped making pieces
      // a few past it, and had ended when the failure came back.
      const std::size_t failed = std::min(c.failingMake, c.failingTake);
      if (c.failingTake != kNone) {
        EXPECT_EQ(taken.size(), c.failingTake + 1);
      } else {
        EXPECT_LE(taken.size(), c.failingMake);
      }
      for (std::size_t k = 0; k < taken.size(); ++k) {
        EXPECT_EQ(taken[k], k);
      }
      EXPECT_LE(made.load(), failed + 2 * threads + 1);
    }
  }
}

TEST(OrderedPieces, EveryNumberIsWorkedOnceAndAFailureComesBack) {
  std::vector<std::atomic<int>> done(300);
  forEachOnThreads(done.size(), 5, [&done](std::size_t i) { ++done[i]; });
  for (const std::atomic<int>& count : done) {
    EXPECT_EQ(count.load(), 1);
  }
  EXPECT_THROW(forEachOnThreads(300, 5,
                                [](std::size_t i) {
                                  if (i == 150) {
                                    throw std::runtime_error("work");
                                  }
                                }),
               std::runtime_error);
}

}  // namespace
}  // namespace vortelin::toll
