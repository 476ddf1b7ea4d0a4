// The library's entry point: the system's notifications of the library's load
// and unload, handed to the library's own start and stop. The Win32 half
// holds DllMain; the library defines the two functions below.
#pragma once

namespace os {

// The process attach, inside the host's load of the library. False fails the
// load.
bool LibraryAttached();
// The detach of a library the host unloads while the process goes on; not
// called when the whole process is ending (its windows and sockets go with
// it, and calling into other libraries is no longer safe).
void LibraryDetached();

}  // namespace os
