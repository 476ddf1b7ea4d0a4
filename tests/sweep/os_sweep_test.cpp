// Every system call of the file and socket layer made to fail in turn under a
// whole bootstrap: resolving, connecting, sending, waiting and receiving on
// both connections; finding, creating, opening, reading, writing (also a
// write that stops short on a full disk), seeking, closing, renaming and
// deleting files. For the i-th call of a run and each way it can fail (an
// error, a reset, a time-out, the peer's close, a short write), the run goes
// in a child process (FailFatal ends the process) and must end the way the
// HTTP client's reply fields and the stages' checks make of that failure:
// returned with doHandle called, or the stage's message, exit code 1, and the
// module file as it was, empty, or holding what was written (a library with a
// key: as it was, or the new module whole). No call is made again after it
// failed, no wait is longer than 90 s, and no run hangs. The update server is
// "localhost", so that resolving is a call too.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "tests/sweep/fault_plan.h"
#include "tests/sweep/sweep_support.h"

namespace {

using fault_plan::Call;
using fault_plan::Mode;
using fault_plan::Record;
using fault_plan::SharedTrace;
using fault_plan::Trace;

constexpr int kLongestWaitMs = 90000;

// How a run may end: the messages (0: it returns, doHandle called) and the
// module file afterwards.
struct Expected {
  std::set<int> ends;
  ModuleFile file;
};

// The run with nothing failing.
Expected NaturalEnd(SweepPath path) {
  if (path == SweepPath::kRefused) return {{3}, ModuleFile::kNone};
  return {{0}, ModuleFile::kWhole};
}

// A library with a key replacing an older signed module: the download is
// checked in memory, written beside the module file and put in its place in
// one step, so every failure before that step ends with message 6 and the
// older module as it was, and nothing left beside it.
Expected KeyedReplacementEnd(const Trace& trace, size_t failed) {
  const Record& r = trace.records[failed];
  const std::string subject = r.subject;
  const bool harmless = r.closing || r.mode == Mode::kShort;
  if (subject == "Brimstave/qStave.des.new") return {{6}, ModuleFile::kOld};
  if (subject == "connection 2") {
    if (harmless) return NaturalEnd(SweepPath::kKeyedReplaced);
    return {{6}, ModuleFile::kOld};  // no whole body, so no valid signature
  }
  if (subject == "Brimstave/qStave.des") {
    bool replaced = false;
    for (size_t j = 0; j < failed; ++j) {
      replaced = replaced || trace.records[j].call == Call::kRename;
    }
    // Not found: counted as missing, and downloaded.
    if (r.call == Call::kPathStatus) return NaturalEnd(SweepPath::kKeyedReplaced);
    if (!replaced) {
      // The digest check reads the older module: message 4 when it cannot;
      // its close is not looked at.
      if (r.call == Call::kClose) return NaturalEnd(SweepPath::kKeyedReplaced);
      return {{4}, ModuleFile::kOld};
    }
    // The new module, held and checked again for the load; the hold's close
    // after the load is checked too.
    return {{6}, ModuleFile::kWhole};
  }
  return {{}, ModuleFile::kOther};  // the shared rules of ExpectedEnd
}

// Where a failed call was made, and what it must lead to.
Expected ExpectedEnd(SweepPath path, const Trace& trace, size_t failed) {
  const Record& r = trace.records[failed];
  if (path == SweepPath::kKeyedReplaced) {
    Expected keyed = KeyedReplacementEnd(trace, failed);
    if (!keyed.ends.empty()) return keyed;
  }
  const std::string subject = r.subject;
  const ModuleFile unchanged = path == SweepPath::kUpToDate         ? ModuleFile::kWhole
                               : path == SweepPath::kKeyedReplaced ? ModuleFile::kOld
                                                                   : ModuleFile::kNone;
  const bool harmless = r.closing || r.mode == Mode::kShort;

  if (subject == "qs_sys.ini") {
    // A file only read: a close that fails loses nothing. Anything else: no
    // identifier, message 1.
    if (r.call == Call::kClose) return NaturalEnd(path);
    return {{1}, unchanged};
  }
  if (subject == "connection 1") {
    // The manifest exchange. Its client is released after the update; its
    // close is never looked at.
    if (harmless) return NaturalEnd(path);
    // Before the status line: no reply, ResultCode 500 or 0. Once the status
    // of a 200 reply has come, a failure among the header lines or in the body
    // leaves no manifest lines.
    const bool first_wait = (r.call == Call::kWait && r.waits_before == 0) ||
                            (r.call == Call::kReceive && r.waits_before <= 1);
    const bool later = r.call == Call::kWait || r.call == Call::kReceive;
    if (path == SweepPath::kRefused || first_wait || !later) return {{3}, unchanged};
    return {{2, 3}, unchanged};
  }
  if (subject == "Brimstave") {
    // Not found as a directory: it is made; when it cannot be, message 4.
    if (r.call == Call::kMakeDirectory) return {{4}, ModuleFile::kNone};
    return NaturalEnd(path);
  }
  if (subject == "Brimstave/qStave.des") {
    // Not found: counted as missing, so downloaded again.
    if (r.call == Call::kPathStatus) return NaturalEnd(path);
    if (!r.creates) {
      // The digest: the file cannot be opened or read (message 4); a close
      // that fails loses nothing.
      if (r.call == Call::kClose) return NaturalEnd(path);
      return {{4}, unchanged};
    }
    // The update: the file cannot be created (message 6, no file), or is
    // created and then cannot be written or closed (message 6).
    switch (r.call) {
      case Call::kOpen:
        return {{6}, ModuleFile::kNone};
      case Call::kWrite:
        return {{6}, r.mode == Mode::kShort ? ModuleFile::kFirstHalf : ModuleFile::kEmpty};
      case Call::kClose:
        return {{6}, ModuleFile::kWhole};
      default:
        return {{6}, ModuleFile::kEmpty};
    }
  }
  if (subject == "connection 2") {
    // The download: any failure before the whole reply has come leaves the
    // file empty, and the load fails (message 6). Its close is not looked at.
    if (harmless) return NaturalEnd(path);
    return {{6}, ModuleFile::kEmpty};
  }
  ADD_FAILURE() << "a call on " << subject << " that no rule covers";
  return {{}, ModuleFile::kOther};
}

std::string Describe(const Record& r) {
  return std::string(fault_plan::NameOf(r.call)) + " on " + r.subject +
         (r.creates ? " (created)" : "") + (r.closing ? " (closing)" : "") +
         (r.failed ? std::string(": ") + fault_plan::NameOf(r.mode) : "");
}

void ExpectNoCallAgain(const Trace& trace, size_t failed) {
  const Record& r = trace.records[failed];
  if (r.mode == Mode::kShort) return;  // the rest is then written or sent, as it should be
  for (size_t j = failed + 1; j < trace.count; ++j) {
    const Record& later = trace.records[j];
    EXPECT_FALSE(later.call == r.call && later.object == r.object && later.closing == r.closing)
        << "made again after it failed: call " << j + 1 << ", " << Describe(later);
  }
}

void ExpectBoundedWaits(const Trace& trace) {
  for (size_t j = 0; j < trace.count && j < Trace::kMost; ++j) {
    const Record& r = trace.records[j];
    if (r.call == Call::kWait) {
      EXPECT_TRUE(r.timeout_ms >= 0 && r.timeout_ms <= kLongestWaitMs) << r.timeout_ms;
    }
  }
}

class OsSweep : public testing::TestWithParam<SweepPath> {};

TEST_P(OsSweep, EveryCallFailsInTurn) {
  const SweepPath path = GetParam();
  int runs = 0;
  int calls = 0;
  double seconds = 0;
  for (int i = 1;; ++i) {
    size_t modes = 1;
    for (size_t k = 0; k < modes; ++k) {
      GameFolder folder(path);
      const ChildEnd end = RunBootstrapInChild(
          {path, "localhost", [i, k] { fault_plan::Arm(i, k); }, [] { fault_plan::Disarm(); }, 20});
      seconds += end.seconds;
      const Trace& trace = SharedTrace();
      ASSERT_LT(trace.count, Trace::kMost);
      ExpectBoundedWaits(trace);
      if (trace.count < static_cast<size_t>(i)) {
        // The run made fewer than i calls: every call has failed in turn.
        const Expected natural = NaturalEnd(path);
        EXPECT_EQ(natural.ends.count(end.message.value_or(0)), 1u) << end.Describe();
        EXPECT_EQ(ModuleFileNow(), natural.file);
        calls = i - 1;
        break;
      }
      // Closing a connection drops what has already arrived, so the calls
      // there depend on whether the server's close came first: the i-th
      // call can be of another kind than in the run before, one with fewer
      // ways to fail.
      const Record& r = trace.records[i - 1];
      fault_plan::ModesOf(r.call, &modes);
      if (!r.failed) continue;
      SCOPED_TRACE("call " + std::to_string(i) + ", " + Describe(r));
      ++runs;

      const Expected expected = ExpectedEnd(path, trace, static_cast<size_t>(i - 1));
      if (end.Returned()) {
        EXPECT_EQ(expected.ends.count(0), 1u) << end.Describe();
        EXPECT_TRUE(end.module_called) << end.Describe();
        EXPECT_EQ(end.splash.back(), 'C') << end.Describe();
      } else {
        ASSERT_TRUE(end.EndedWithMessage()) << end.Describe();
        EXPECT_EQ(expected.ends.count(*end.message), 1u) << end.Describe();
        EXPECT_EQ(end.splash.back(), 'H') << end.Describe();
        EXPECT_EQ(end.splash.find('C'), std::string::npos) << end.Describe();
      }
      const ModuleFile file = ModuleFileNow();
      EXPECT_EQ(file, expected.file) << NameOf(file) << " instead of " << NameOf(expected.file);
      EXPECT_FALSE(ReplacementLeftBehind());
      ExpectNoCallAgain(trace, static_cast<size_t>(i - 1));
      EXPECT_LT(end.seconds, 10.0) << "a failed call must not hold the run up";
      if (testing::Test::HasFailure()) return;
    }
    if (calls != 0) break;
  }
  std::printf("%s: %d calls, %d failures swept in %.1f s\n", NameOf(path), calls, runs, seconds);
  RecordProperty("calls", calls);
  RecordProperty("failures", runs);
}

std::string NameOfParam(const testing::TestParamInfo<SweepPath>& info) {
  static const char* const names[] = {"UpToDate", "Downloaded", "Refused", "KeyedReplaced"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Paths, OsSweep,
                         testing::Values(SweepPath::kUpToDate, SweepPath::kDownloaded,
                                         SweepPath::kRefused, SweepPath::kKeyedReplaced),
                         NameOfParam);

}  // namespace
