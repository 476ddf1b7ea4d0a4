// Every allocation of a whole bootstrap made to fail in turn, the way SQLite
// tests every malloc: for N = 1, 2, 3, ... the N-th allocation after the start
// fails (once, or from then on for good), until a run no longer reaches the
// N-th. Each run goes in a child process, since FailFatal ends the process.
// Every run must return with doHandle called, or end with exit code 1 and the
// message of the stage whose allocation failed (the stage operation nearest
// to the failed allocation on its call stack: every allocation of the
// sequence must be made inside a stage's catch-all), the window hidden before
// the box: never a crash, an abort, std::terminate, an exception let out, a
// leak or a hang. Both sequences are swept: the plain one and the one of a
// library built with a module key.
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
  std::set<ModuleFile> files;        // what the module file may hold afterwards
  std::string returned_splash;       // the splash calls of a run that returns
  bool returns;                      // the path's own end, with no failure: doHandle called
};

PathRules RulesFor(SweepPath path, bool keyed) {
  switch (path) {
    case SweepPath::kUpToDate:
      return {{ModuleFile::kWhole}, "PLC", true};
    case SweepPath::kDownloaded:
      // A keyed download is checked in memory, then written beside the
      // module file and put in its place.
      if (keyed) return {{ModuleFile::kNone, ModuleFile::kWhole}, "PLUC", true};
      return {{ModuleFile::kNone, ModuleFile::kEmpty, ModuleFile::kWhole}, "PLUC", true};
    case SweepPath::kKeyedReplaced:
      return {{ModuleFile::kOld, ModuleFile::kWhole}, "PLUC", true};
    case SweepPath::kRefused:
      break;
  }
  return {{ModuleFile::kNone}, "", false};
}

struct SweepCase {
  SweepPath path;
  bool persistent;
  bool keyed;
};

class AllocationSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(AllocationSweep, EveryAllocationFailsInTurn) {
  const auto [path, persistent, keyed] = GetParam();
  const PathRules rules = RulesFor(path, keyed);
  long points = 0;
  double seconds = 0;
  for (long n = 1;; ++n) {
    ASSERT_LT(n, kMostAllocations);
    SCOPED_TRACE("allocation " + std::to_string(n));
    GameFolder folder(path, keyed);
    SweepRun run{path, "127.0.0.1",
                 [n, persistent = persistent] { failing_allocator::Arm(n, persistent); },
                 [] { failing_allocator::Disarm(); }};
    run.keyed = keyed;
    const ChildEnd end = RunBootstrapInChild(run);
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
    const failing_allocator::Counters& counters = SharedCounters();
    const StageOfFailure stage = StageOf(counters.frames, counters.frame_count);
    SCOPED_TRACE(std::string("in ") + stage.name);
    EXPECT_NE(stage.message, 0) << "an allocation outside every stage's catch-all";
    if (end.Returned()) {
      EXPECT_TRUE(rules.returns && end.module_called) << end.Describe();
      EXPECT_EQ(end.splash, rules.returned_splash);
    } else {
      ASSERT_TRUE(end.EndedWithMessage()) << end.Describe();
      EXPECT_EQ(*end.message, stage.message) << end.Describe();
      // Hidden before the box, and never asked to close on the way there.
      EXPECT_EQ(end.splash.back(), 'H') << end.Describe();
      EXPECT_EQ(end.splash.find('C'), std::string::npos) << end.Describe();
      EXPECT_FALSE(end.module_called);
    }
    EXPECT_EQ(rules.files.count(file), 1u) << NameOf(file) << "; " << end.Describe();
    EXPECT_FALSE(ReplacementLeftBehind());
    if (testing::Test::HasFailure()) break;
  }
  std::printf("%s%s, %s: %ld failure points swept in %.1f s\n",
              keyed && path != SweepPath::kKeyedReplaced ? "keyed, " : "", NameOf(path),
              persistent ? "every allocation from the N-th on fails" : "the N-th allocation fails",
              points, seconds);
  RecordProperty("failure_points", static_cast<int>(points));
}

std::string NameOfParam(const testing::TestParamInfo<SweepCase>& info) {
  static const char* const names[] = {"UpToDate", "Downloaded", "Refused", "Replaced"};
  return std::string(info.param.keyed ? "Keyed" : "") + names[static_cast<int>(info.param.path)] +
         (info.param.persistent ? "FromThenOn" : "Once");
}

// The keyed sequence differs only once the manifest is in, so a refused
// manifest is swept once, without a key.
INSTANTIATE_TEST_SUITE_P(Paths, AllocationSweep,
                         testing::Values(SweepCase{SweepPath::kUpToDate, false, false},
                                         SweepCase{SweepPath::kUpToDate, true, false},
                                         SweepCase{SweepPath::kDownloaded, false, false},
                                         SweepCase{SweepPath::kDownloaded, true, false},
                                         SweepCase{SweepPath::kRefused, false, false},
                                         SweepCase{SweepPath::kRefused, true, false},
                                         SweepCase{SweepPath::kUpToDate, false, true},
                                         SweepCase{SweepPath::kUpToDate, true, true},
                                         SweepCase{SweepPath::kDownloaded, false, true},
                                         SweepCase{SweepPath::kDownloaded, true, true},
                                         SweepCase{SweepPath::kKeyedReplaced, false, true},
                                         SweepCase{SweepPath::kKeyedReplaced, true, true}),
                         NameOfParam);

}  // namespace
