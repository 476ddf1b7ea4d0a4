// Every allocation of a whole bootstrap made to fail in turn, the way SQLite
// tests every malloc: for N = 1, 2, 3, ... the N-th allocation after the start
// fails (once, or from then on for good), until a run no longer reaches the
// N-th. Each run goes in a child process, since FailFatal ends the process.
// Every run must return with doHandle called, or end with a message of the
// table and exit code 1 after the window is hidden: never a crash, an abort,
// std::terminate, an exception let out, a leak or a hang.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "tests/sweep/failing_allocator.h"
#include "tests/sweep/sweep_support.h"

namespace {

using failing_allocator::SharedCounters;

// A run of the sequence makes a few hundred allocations; far more means the
// sweep lost its way.
constexpr long kMostAllocations = 20000;

struct PathRules {
  std::set<int> messages;            // the messages an allocation failure may end with
  std::set<ModuleFile> files;        // what the module file may hold afterwards
  std::string returned_splash;       // the splash calls of a run that returns
  bool returns;                      // the path's own end, with no failure: doHandle called
};

PathRules RulesFor(SweepPath path) {
  switch (path) {
    case SweepPath::kUpToDate:
      return {{1, 3, 4, 6}, {ModuleFile::kWhole}, "PLC", true};
    case SweepPath::kDownloaded:
      return {{1, 3, 4, 6}, {ModuleFile::kNone, ModuleFile::kEmpty, ModuleFile::kWhole}, "PLUC",
              true};
    case SweepPath::kKeyedReplaced:
      // Not swept yet: the keyed sequence lets an allocation fail outside its
      // catch-alls (the stages' std::function wrappers).
      return {{1, 3, 4, 6}, {ModuleFile::kOld, ModuleFile::kWhole}, "PLUC", true};
    case SweepPath::kRefused:
      break;
  }
  return {{1, 3}, {ModuleFile::kNone}, "", false};
}

class AllocationSweep : public testing::TestWithParam<std::tuple<SweepPath, bool>> {};

TEST_P(AllocationSweep, EveryAllocationFailsInTurn) {
  const auto [path, persistent] = GetParam();
  const PathRules rules = RulesFor(path);
  long points = 0;
  double seconds = 0;
  for (long n = 1;; ++n) {
    ASSERT_LT(n, kMostAllocations);
    SCOPED_TRACE("allocation " + std::to_string(n));
    GameFolder folder(path);
    const ChildEnd end = RunBootstrapInChild(
        {path, "127.0.0.1", [n, persistent = persistent] { failing_allocator::Arm(n, persistent); },
         [] { failing_allocator::Disarm(); }});
    seconds += end.seconds;
    const ModuleFile file = ModuleFileNow();

    if (!SharedCounters().failed) {
      // The run never got to the n-th allocation: the path's own end.
      if (rules.returns) {
        EXPECT_TRUE(end.Returned() && end.module_called) << end.Describe();
        EXPECT_EQ(end.splash, rules.returned_splash);
        EXPECT_EQ(file, ModuleFile::kWhole) << NameOf(file);
      } else {
        EXPECT_EQ(end.message, 3) << end.Describe();
        EXPECT_EQ(end.splash, "PLH");
      }
      points = n - 1;
      break;
    }
    if (end.Returned()) {
      EXPECT_TRUE(rules.returns && end.module_called) << end.Describe();
      EXPECT_EQ(end.splash, rules.returned_splash);
    } else {
      ASSERT_TRUE(end.EndedWithMessage()) << end.Describe();
      EXPECT_EQ(rules.messages.count(*end.message), 1u) << end.Describe();
      // Hidden before the box, and never asked to close on the way there.
      EXPECT_EQ(end.splash.back(), 'H') << end.Describe();
      EXPECT_EQ(end.splash.find('C'), std::string::npos) << end.Describe();
      EXPECT_FALSE(end.module_called);
    }
    EXPECT_EQ(rules.files.count(file), 1u) << NameOf(file) << "; " << end.Describe();
    if (testing::Test::HasFailure()) break;
  }
  std::printf("%s, %s: %ld failure points swept in %.1f s\n", NameOf(path),
              persistent ? "every allocation from the N-th on fails" : "the N-th allocation fails",
              points, seconds);
  RecordProperty("failure_points", static_cast<int>(points));
}

std::string NameOfParam(const testing::TestParamInfo<AllocationSweep::ParamType>& info) {
  static const char* const names[] = {"UpToDate", "Downloaded", "Refused", "KeyedReplaced"};
  return std::string(names[static_cast<int>(std::get<0>(info.param))]) +
         (std::get<1>(info.param) ? "FromThenOn" : "Once");
}

INSTANTIATE_TEST_SUITE_P(Paths, AllocationSweep,
                         testing::Combine(testing::Values(SweepPath::kUpToDate,
                                                          SweepPath::kDownloaded,
                                                          SweepPath::kRefused),
                                          testing::Bool()),
                         NameOfParam);

}  // namespace
