#include "settings-service/connection_limits.h"

#include <gtest/gtest.h>

#include <optional>

namespace morvane::service {
namespace {

constexpr std::uint32_t kMallory = 2;  // sessions
constexpr std::uint32_t kAnna = 3;

// Session mallory holds all four of its connections, silent, from process
// 100 (slots 0 to 3, oldest first).
ConnectionLimits FloodedBy100() {
  ConnectionLimits limits(4);
  for (std::size_t slot = 0; slot < 4; ++slot) EXPECT_TRUE(limits.Admit(slot, kMallory, 100).admitted);
  return limits;
}

// Another user's connections can't keep anna out: mallory's session is
// capped, anna's is not counted against it.
TEST(ConnectionLimitsTest, ASessionAtItsCapLeavesOtherSessionsAlone) {
  ConnectionLimits limits = FloodedBy100();
  for (std::size_t slot = 0; slot < 4; ++slot) limits.Requested(slot);  // all being answered: none can go
  EXPECT_FALSE(limits.Admit(4, kMallory, 100).admitted);
  EXPECT_FALSE(limits.Admit(4, kMallory, 101).admitted);
  for (std::size_t slot = 4; slot < 8; ++slot) {
    const ConnectionLimits::Admission admission = limits.Admit(slot, kAnna, 200);
    EXPECT_TRUE(admission.admitted) << slot;
    EXPECT_EQ(admission.pushed_out, std::nullopt) << slot;
  }
  limits.Release(2);
  EXPECT_TRUE(limits.Admit(2, kMallory, 100).admitted);
}

// Within a session at its cap, a newcomer of another process pushes out
// the oldest silent connection of the process holding the most; that
// process's own newcomers get nothing more, and another process's single
// connection stays while the flooder holds more.
TEST(ConnectionLimitsTest, TheFloodingProcessLosesItsOwnOldestSilentConnection) {
  struct Step {
    const char* what;
    std::size_t slot;
    std::uint32_t process;
    bool admitted;
    std::optional<std::size_t> pushed_out;
  } steps[] = {
      {"the launcher comes", 4, 300, true, 0},
      {"the flooder comes again: not admitted", 5, 100, false, std::nullopt},
      {"a churner comes", 6, 400, true, 1},
      {"another process", 7, 500, true, 2},
      {"each holds one, the newcomer none: the oldest goes", 8, 600, true, 3},
      {"the launcher's process, holding one, as many as each: it waits", 9, 300, false, std::nullopt},
  };
  ConnectionLimits limits = FloodedBy100();
  for (const Step& step : steps) {
    const ConnectionLimits::Admission admission = limits.Admit(step.slot, kMallory, step.process);
    EXPECT_EQ(admission.admitted, step.admitted) << step.what;
    EXPECT_EQ(admission.pushed_out, step.pushed_out) << step.what;
  }
}

// A connection that sent its request is never pushed out, and a process
// holding no more than the newcomer's keeps its silent one.
TEST(ConnectionLimitsTest, RequestsAndEqualSharesAreKept) {
  ConnectionLimits limits(2);
  EXPECT_TRUE(limits.Admit(0, kAnna, 10).admitted);
  EXPECT_TRUE(limits.Admit(1, kAnna, 11).admitted);
  // 12 holds none, 10 and 11 one each: the older of the two goes.
  EXPECT_EQ(limits.Admit(2, kAnna, 12).pushed_out, std::optional<std::size_t>(0));
  // 11's is being answered; 12 holds one silent connection, no more than 11 holds: 11's newcomer waits.
  limits.Requested(1);
  ConnectionLimits::Admission admission = limits.Admit(3, kAnna, 11);
  EXPECT_FALSE(admission.admitted);
  EXPECT_EQ(admission.pushed_out, std::nullopt);
  // Everything answered: a newcomer of a process holding none waits too.
  limits.Requested(2);
  EXPECT_FALSE(limits.Admit(3, kAnna, 13).admitted);
  // Released, or pushed out and released again, the slot is free.
  limits.Release(2);
  limits.Release(2);
  EXPECT_TRUE(limits.Admit(3, kAnna, 13).admitted);
}

TEST(WarningLimiterTest, OneWarningPerSessionAndPeriodWithTheCountHeldBack) {
  WarningLimiter limiter(60000);
  EXPECT_EQ(limiter.Pass(kMallory, 1000), std::optional<std::uint64_t>(0));
  for (int i = 0; i < 57; ++i) EXPECT_EQ(limiter.Pass(kMallory, 1000 + i * 1000), std::nullopt);
  EXPECT_EQ(limiter.Pass(kAnna, 30000), std::optional<std::uint64_t>(0)) << "anna's are her own";
  EXPECT_EQ(limiter.Pass(kMallory, 61000), std::optional<std::uint64_t>(57));
  EXPECT_EQ(limiter.Pass(kMallory, 61001), std::nullopt);
  EXPECT_EQ(limiter.Pass(kMallory, 200000), std::optional<std::uint64_t>(1));
}

}  // namespace
}  // namespace morvane::service
