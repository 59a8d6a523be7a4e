// Host events reach the listeners registered at the moment of sending; a held payload waits for one.
#include <gtest/gtest.h>

#include "framework/events.hpp"

namespace fw = ostrel::fw;

namespace {

// Reduces deliveries to their handler numbers in order, so one comparison checks who is reached
// and in what sequence.
std::vector<int> handlers(const std::vector<fw::Delivery>& d) {
  std::vector<int> out;
  for (const auto& x : d) out.push_back(x.handler);
  return out;
}

TEST(EventHub, AnEmitReachesOnlyTheListenersRegisteredNow) {
  fw::EventHub hub;
  EXPECT_TRUE(hub.emit("open-files", fw::Json::array({"a.pdf"})).empty());  // nobody yet, nothing kept
  // The returned id names this registration and is what unlisten takes. The 11 is the caller's
  // handler number, which comes back in the delivery.
  int first = hub.listen("main", "open-files", 11);
  hub.listen("main", "other", 12);
  auto d = hub.emit("open-files", fw::Json::array({"b.pdf"}));
  ASSERT_EQ(handlers(d), (std::vector<int>{11}));
  EXPECT_EQ(d[0].message, (fw::Json{{"event", "open-files"}, {"id", first}, {"payload", {"b.pdf"}}}));
  hub.unlisten("open-files", first);
  EXPECT_TRUE(hub.emit("open-files", fw::Json::array()).empty());
  hub.listen("main", "open-files", 13);
  hub.forget_window("main");  // the page was reloaded
  // Listener 12 was untouched by the unlisten above, so its silence shows that the whole window
  // was forgotten, not just one event.
  EXPECT_TRUE(hub.emit("other", 1).empty());
}

TEST(EventHub, AHeldPayloadGoesToTheFirstListenerOnlyAndInOrder) {
  fw::EventHub hub;
  EXPECT_TRUE(hub.emit_or_hold("open-files", fw::Json::array({"a.pdf"})).empty());
  EXPECT_TRUE(hub.emit_or_hold("open-files", fw::Json::array({"b.pdf"})).empty());
  std::vector<fw::Delivery> held;
  // Payloads held so far are handed out through the last argument, as separate deliveries and not
  // merged into one.
  hub.listen("main", "open-files", 21, &held);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].message["payload"], fw::Json::array({"a.pdf"}));
  EXPECT_EQ(held[1].message["payload"], fw::Json::array({"b.pdf"}));
  std::vector<fw::Delivery> again;
  hub.listen("main", "open-files", 22, &again);
  EXPECT_TRUE(again.empty());
  // With listeners present nothing is held: both receive it at once, in the order they registered.
  EXPECT_EQ(handlers(hub.emit_or_hold("open-files", fw::Json::array({"c.pdf"}))), (std::vector<int>{21, 22}));
}

}  // namespace
