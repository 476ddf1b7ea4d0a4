// The library's main unit. All of its work happens inside the host's load:
// process attach starts the sockets layer, then runs the splash window
// modally, and the bootstrap runs inside that run. The load reports success
// once doHandle has returned. The entry point itself is the OS layer's
// (os/library_entry.h).
#include "bootstrap/ufrmSplash.h"
#include "forms/forms.h"
#include "os/library_entry.h"
#include "os/process.h"
#include "os/socket.h"

namespace {

bool g_sockets_started = false;

void StopSocketsOnce() {
  if (g_sockets_started) os::StopSockets();
  g_sockets_started = false;
}

}  // namespace

// A failure here happens before the splash exists, so the box has no owner.
bool os::LibraryAttached() {
  if (!os::StartSockets()) {
    os::ShowErrorBox({u"Error loading Socket interface (ws2_32.dll)!",
                      "Error loading Socket interface (ws2_32.dll)!"},
                     {u"Error", "Error"});
    return false;
  }
  g_sockets_started = true;
  try {
    frmSplash = new TfrmSplash();
    frmSplash->RunModal();
  } catch (...) {
    // The window could not be made or run: the load fails and nothing of the
    // bootstrap is left behind.
    delete frmSplash;
    StopSocketsOnce();
    return false;
  }
  return true;
}

// The host unloads the library: no window may outlive the code behind its
// window procedure, so a splash whose release request was never dispatched
// goes now.
void os::LibraryDetached() {
  delete frmSplash;
  forms::ReleaseWindowClass();
  StopSocketsOnce();
}
