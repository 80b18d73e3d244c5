/*
 * Checks the keyboard's type-ahead buffer, a ring that holds fifteen keystrokes and gives them
 * back oldest first. A push into a full buffer returns false and leaves the stored keys as they
 * are. Keys can also be looked at in place, counted from the oldest, along with the time they
 * arrived.
 */
#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "tests/keys/key_print.h"

namespace kk {
namespace {

// Key(0) is a and Key(25) is z, so a wrong order shows up as a wrong letter.
KeyStroke Key(int n) { return KeyStroke{static_cast<uint8_t>('a' + n), 0}; }

TEST(TypeAhead, KeepsFifteenKeysInOrderAndDropsTheRest) {
  TypeAhead buffer;
  for (int n = 0; n < 15; ++n) EXPECT_TRUE(buffer.Push(Key(n))) << n;
  EXPECT_FALSE(buffer.Push(Key(15)));
  EXPECT_EQ(buffer.Size(), 15u);
  for (int n = 0; n < 15; ++n) EXPECT_EQ(buffer.Pop(), Key(n)) << n;
  EXPECT_TRUE(buffer.Empty());
}

TEST(TypeAhead, AnExtendedKeyTakesOnePlace) {
  TypeAhead buffer;
  const KeyStroke f1 = NamedKeyStroke(NamedKey::F1);
  EXPECT_TRUE(buffer.Push(f1));
  // F1 and fourteen letters fill the fifteen places, so the next push has to fail.
  for (int n = 0; n < 14; ++n) EXPECT_TRUE(buffer.Push(Key(n))) << n;
  EXPECT_FALSE(buffer.Push(Key(14)));
  EXPECT_EQ(buffer.Pop(), f1);
}

TEST(TypeAhead, StaysInOrderAcrossTheRingsEnd) {
  TypeAhead buffer;
  int pushed = 0;
  int popped = 0;
  // Ten rounds of pushing three and taking two carry the keys round the ring.
  for (int round = 0; round < 10; ++round) {
    // Each round adds one key on balance. The buffer peaks at 9 + 3 = 12, so no push is refused,
    // and ends with 30 - 20 = 10.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(buffer.Push(Key(pushed++ % 26)));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(buffer.Pop(), Key(popped++ % 26));
  }
  EXPECT_EQ(buffer.Size(), 10u);
  buffer.Clear();
  EXPECT_TRUE(buffer.Empty());
  EXPECT_TRUE(buffer.Push(Key(0)));
  EXPECT_EQ(buffer.Pop(), Key(0));
}

TEST(TypeAhead, KeysAreSeenInPlaceWithTheirArrivalAcrossTheRingsEnd) {
  const RealClock::time_point start{};
  const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  TypeAhead buffer;
  for (int n = 0; n < 12; ++n) ASSERT_TRUE(buffer.Push(Key(n), at(n)));
  // Keys 10 and 11 remain, and thirteen more fill the buffer with keys 10 to 24. Place 0 therefore
  // holds key 10, and place p holds key p + 10 with its arrival time.
  for (int n = 0; n < 10; ++n) buffer.Pop();
  for (int n = 12; n < 25; ++n) ASSERT_TRUE(buffer.Push(Key(n), at(n)));
  EXPECT_FALSE(buffer.Push(Key(25), at(25)));
  ASSERT_EQ(buffer.Size(), 15u);
  for (std::size_t place = 0; place < 15; ++place) {
    EXPECT_EQ(buffer.At(place), Key(static_cast<int>(place) + 10)) << place;
    EXPECT_EQ(buffer.ArrivalAt(place), at(static_cast<int>(place) + 10)) << place;
  }
}

TEST(TypeAhead, AKeyPushedWithoutATimeCameInAsItWasPushed) {
  TypeAhead buffer;
  // The exact time of the push cannot be known, so it is bracketed by two readings of the same
  // clock.
  const RealClock::time_point before = RealClock::now();
  ASSERT_TRUE(buffer.Push(Key(0)));
  const RealClock::time_point after = RealClock::now();
  EXPECT_GE(buffer.ArrivalAt(0), before);
  EXPECT_LE(buffer.ArrivalAt(0), after);
}

}  // namespace
}  // namespace kk
