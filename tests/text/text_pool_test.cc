#include "text/text_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vortelin::text {
namespace {

TEST(TextPool, EachTextOnceAndFoundAgainAfterGrowthAndMove) {
  TextPool pool;
  EXPECT_EQ(pool.intern(""), TextPool::kEmpty);
  const std::uint32_t first = pool.intern("1-555-0105");
  EXPECT_NE(first, TextPool::kEmpty);
  EXPECT_EQ(pool.intern(std::string("1-555-") + "0105"), first);
  // Short texts live inside their strings: many more must not move the ones the pool looks up.
  for (int i = 0; i < 5000; ++i) {
    pool.intern(std::to_string(i));
  }
  EXPECT_EQ(pool.size(), 5002u);
  TextPool moved = std::move(pool);
  EXPECT_EQ(moved.intern("1-555-0105"), first);
  EXPECT_EQ(moved.text(moved.intern("4999")), "4999");
  EXPECT_EQ(moved.text(first), "1-555-0105");
  EXPECT_EQ(moved.size(), 5002u);
}

}  // namespace
}  // namespace vortelin::text
