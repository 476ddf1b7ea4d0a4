// What the failure sweeps share: a game folder for each path through the
// bootstrap, the update server's scripts for it, and a run of the whole
// sequence in a child process (FailFatal ends the process it runs in), with
// everything the parent needs to judge how it ended.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

// The three paths each sweep runs again and again.
enum class SweepPath {
  kUpToDate,    // the module file is there and matches the manifest's digest
  kDownloaded,  // no module file, no "Brimstave": both are made, the module downloaded
  kRefused,     // the update server answers the manifest request with 404: message 3
  // A library built with a key: the module file holds an older signed module,
  // and a newer one is downloaded and takes its place.
  kKeyedReplaced,
};
const char* NameOf(SweepPath path);
// How the tests print a path (GoogleTest looks for it).
void PrintTo(SweepPath path, std::ostream* out);

// A fresh current directory laid out for `path`: qs_sys.ini, and for
// kUpToDate the module file, for kKeyedReplaced the older signed module.
// Removed with everything in it afterwards.
class GameFolder {
 public:
  explicit GameFolder(SweepPath path);

 private:
  ScopedTempDir dir_;
};

// The native test module (doHandle appends a line to doHandle.log); the
// update server of kKeyedReplaced serves it signed with the sweep's key.
const std::string& ModuleBytes();

// What the module file holds after a run: kWhole is the module the path's
// server serves (signed for kKeyedReplaced), kOld the older signed module
// kKeyedReplaced starts with.
enum class ModuleFile { kNone, kEmpty, kWhole, kFirstHalf, kOther, kOld };
ModuleFile ModuleFileNow();
// A keyed download's file beside the module file is still there.
bool ReplacementLeftBehind();
const char* NameOf(ModuleFile file);

// The splash calls of a child, one letter each, kept where the parent can
// read them after the child ends: P paint, L "Loading....", U "Upgrade
// files..", S another status text, H hide, C close request.
const std::string& SplashRecord();

// How a child run ended.
struct ChildEnd {
  bool hung = false;         // still running at the time limit; killed
  int signal = 0;            // ended by this signal
  int exit_code = -1;
  std::string err;           // what it wrote on standard error
  std::string splash;        // SplashRecord() of the child
  std::optional<int> message;  // the message of the table its box showed (exit code 1)
  bool module_called = false;  // doHandle.log holds exactly one call
  double seconds = 0;

  bool Returned() const { return !hung && signal == 0 && exit_code == 0 && err.empty(); }
  bool EndedWithMessage() const { return !hung && signal == 0 && exit_code == 1 && message; }
  std::string Describe() const;
};

// In a child process: starts the scripted update server of `path` on
// 127.0.0.1 (listening threads of the child's own), then runs RunBootstrap
// with a recording splash against "http://<host>:<port>/l2/stave/",
// calling `before` right before it and `after` right after it returns.
// A run that returns ends the child with 0, or 3 when LeakSanitizer finds
// a leak; FailFatal ends it with 1 and its box on standard error; an
// exception escaping RunBootstrap ends it with 4, a sanitizer report with 5.
// The parent waits at most `limit_seconds`.
struct SweepRun {
  SweepPath path;
  const char* host = "127.0.0.1";
  std::function<void()> before;
  std::function<void()> after;
  int limit_seconds = 30;
};
ChildEnd RunBootstrapInChild(const SweepRun& run);

// A block of memory the parent and its children share (MAP_SHARED): what a
// child writes there is read by the parent after the child has ended, even
// when FailFatal ended it. Zeroed; never freed.
void* MapShared(size_t size);
