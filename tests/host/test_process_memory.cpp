// The web process's anonymous memory as it reads it from /proc, and when it asks for a full collection.
#include <gtest/gtest.h>

#include <vector>

#include "framework/os/process_memory.hpp"

namespace ostrel::fw::os {
namespace {

TEST(ProcessMemory, ReadsTheAnonymousMemoryOfAStatusText) {
  EXPECT_EQ(anonymous_resident_kib("Name:\tx\nVmRSS:\t  900 kB\nRssAnon:\t  123456 kB\nRssFile: 7 kB\n"), 123456u);
  EXPECT_EQ(anonymous_resident_kib("RssAnon: 5 kB"), 5u);
  EXPECT_FALSE(anonymous_resident_kib("Name:\tx\nVmRSS:\t900 kB\n").has_value());
  EXPECT_FALSE(anonymous_resident_kib("RssAnon:\tmany\n").has_value());
  // This process's own, as the web process reads its own.
  EXPECT_GT(own_anonymous_resident_kib().value_or(0), 0u);
}

TEST(ProcessMemory, CollectsPastTheFloorThenOnlyAfterGrowingByTheMargin) {
  CollectionPolicy policy(400, 75);
  struct Step {
    std::size_t kib;
    bool collect;
  };
  const std::vector<Step> steps = {
      {300, false}, {399, false},
      {400, true},   // the floor
      {380, false},  // what the collection left: the next one at 455
      {450, false}, {455, true},
      {440, false},  // left 440 of live memory: the next at 515, not at every reading
      {500, false}, {510, false}, {515, true},
      {200, false},  // left little: back to the floor
      {390, false}, {400, true},
  };
  for (std::size_t i = 0; i < steps.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(policy.should_collect(steps[i].kib), steps[i].collect);
  }
}

TEST(ProcessMemory, TheBarComesDownWithMemoryThatFallsOnItsOwn) {
  CollectionPolicy policy(400, 75);
  EXPECT_TRUE(policy.should_collect(600));
  EXPECT_FALSE(policy.should_collect(590));  // the next at 665
  EXPECT_FALSE(policy.should_collect(420));  // fell by itself: the next at 495
  EXPECT_FALSE(policy.should_collect(490));
  EXPECT_TRUE(policy.should_collect(495));
}

}  // namespace
}  // namespace ostrel::fw::os
