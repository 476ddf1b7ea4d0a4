// The end-to-end harness: lays out a game folder, starts the test host under
// Wine with the real qStave.dll, and reads back what the host reported.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/scripted_server/scripted_server.h"

// One message box the host saw and dismissed.
struct BoxRecord {
  std::string owner;    // "0x0" when the box has no owner window
  // Read back as a person reads it: through the wide API.
  std::u16string caption_wide;
  std::u16string text_wide;
  // Read back through the ANSI API: the system's code page, '?' for what it lacks.
  std::string caption;
  std::string text;
  std::string icon;     // "error", "warning", ..., "none"
  std::string buttons;  // control ids, comma-separated ("1" for a lone OK)
  bool topmost = false;
  bool splash_exists = false;
  bool splash_visible = false;
};

struct HostRun {
  int exit_code = -1;
  bool timed_out = false;
  int code_page = 0;  // the ANSI code page the host ran under, as it reported it
  std::vector<std::string> lines;  // the host's report, one event a line
  std::vector<BoxRecord> boxes;
  // The module's doHandle.log, when the recording module was called.
  std::string module_log;
  std::string folder;  // the game folder, left for inspection of its files

  bool Has(const std::string& prefix) const;  // a report line starts with it
  const std::string* Line(const std::string& prefix) const;
};

// The value of "key=value" in a report line; "" when the line is null or has
// no such key.
std::string Field(const std::string* line, const std::string& key);
std::vector<std::string> LinesOf(const std::string& text);

// One doHandle call as the recording module logged it.
struct ModuleCall {
  std::string handoff;      // decimal
  std::string payload_hex;  // the payload bytes with the terminating NUL
  bool splash_visible = false;
  std::string module;       // the module's path as Windows reports it in ANSI
};
std::vector<ModuleCall> CallsOf(const HostRun& run);

// A successful start: the load returned after exactly one doHandle call made
// with the splash on screen, and no box was shown. Returns that call.
ModuleCall ExpectStarted(const HostRun& run);

struct HostOptions {
  std::vector<std::string> args;  // extra test host flags: --host-window, --loads 2, ...
  // The system's ANSI code page: 1252 (a Unix locale en_US.UTF-8, as on an
  // English Windows) or 1251 (ru_RU.UTF-8, as on a Russian one). Wine takes
  // it from the locale; a run whose host reports another fails.
  int code_page = 1252;
  // The game folder's name, in UTF-8: any name a player's folder may have.
  // Wine hands it to Windows programs in UTF-16.
  std::string game_folder = "game";
  // Files of the game folder (its current directory), by relative name with '/'.
  std::map<std::string, std::string> files;
  std::vector<std::string> directories;  // made before the files
  // The library the host loads, in place of the build's qStave.dll; "" for that.
  std::string dll_bytes;
  // Files of the host's application folder, where testhost.exe sits.
  std::map<std::string, std::string> app_files;
  // Only guards against a host that never ends: a successful run takes a few
  // seconds, but a Wine process alone may take that long to start on an
  // emulated processor.
  int timeout_seconds = 300;
  // Called with the game folder once it is laid out, before the host starts.
  std::function<void(const std::string& folder)> before_start;
  // When set, the recording module is told to wait inside doHandle
  // ("doHandle.wait"); once it has written doHandle.log this is called with the
  // game folder, and when it returns "doHandle.go" lets doHandle return. Not
  // called when the host ends before doHandle runs.
  std::function<void(const std::string& folder)> while_module_waits;
};

// The protection module's file, relative to the game folder.
constexpr char kModuleStore[] = "Brimstave/qStave.des";

// Paths and settings of the win32 build that the tests load.
struct Win32Build {
  std::string dir;
  std::string dll;          // qStave.dll
  std::string host;         // testhost.exe
  std::string test_modules; // folder of the test protection modules
  int update_port = 0;      // the port baked into the DLL's base URL (127.0.0.1)
};
const Win32Build& TheWin32Build();
uint16_t UpdatePort();  // TheWin32Build().update_port

// Every file RunHost places carries this modification time (2001-09-09), so a
// test can tell whether the run rewrote it.
constexpr long kPlacedFileTime = 1000000000;

// Runs the test host once in a fresh game folder.
HostRun RunHost(const HostOptions& options);

enum class FatalMessage;

// The single box of a fatal end: the message with its caption, read back as
// a person reads them (the wide API) whatever the code page, and under code
// page 1251 through the ANSI API too; the error icon and one OK button, no
// owner, not topmost, the splash already off the screen; the load never
// returns and the process exits with code 1.
void ExpectFatalEnd(const HostRun& run, FatalMessage message);

// UTF-16 as UTF-8, to show a read-back in a test's output.
std::string Utf8Of(const std::u16string& text);

// A qs_sys.ini for the identifier.
std::string ConfigFor(const std::string& identifier);

// A game folder for the client "player" whose module store already holds
// `module`, so a start goes from the manifest straight to the hand-off.
HostOptions UpToDateGameFolder(const std::string& module);

std::string FileBytes(const std::string& path);

// The bytes of a test protection module of the win32 build ("recorder.dll").
std::string TestModuleBytes(const std::string& name);
// The library file `dll` with its identity record's host replaced in place,
// as a tool that rewrites a prebuilt library does it (nothing else changes).
std::string LibraryWithHost(std::string dll, const std::string& host);
// The MD5 of `bytes` as 32 upper-case hex digits, as a manifest names it.
std::string UpperMd5Hex(const std::string& bytes);

// Runs a shell command of this machine and returns what it wrote to stdout;
// `exit_code` gets its exit code (-1 when it did not end normally).
std::string CommandOutput(const std::string& command, int* exit_code);
