// New files made exclusively, never over an existing name nor through a link:
// the tool's own, with a Win32 and a POSIX implementation picked by CMake.
#pragma once

#include <string>
#include <string_view>

namespace qstave {

// Creates `path` (it must not exist yet) and writes `bytes` into it. On POSIX
// the file has mode 0600 whatever the umask. On Windows it carries a protected
// access list with one entry, full access for the user the process runs as,
// so no permission is inherited from its folder; administrators and backup
// operators can still take it over, as with any file. False with `*error`
// set when the file exists or cannot be made or written; a file that could
// not be written whole is removed again.
bool WriteOwnerOnlyFile(const std::string& path, std::string_view bytes, std::string* error);

enum class NewFile {
  kWritten,  // `path` was made and holds the bytes
  kExists,   // something (a file, a folder, a link, even a dangling one) has that name already
  kFailed,   // it could not be made or written (`*error` says why)
};

// Creates `path` exclusively (O_CREAT | O_EXCL on POSIX, which never follows
// a link; CREATE_NEW on Windows) with the usual permissions and writes
// `bytes` into it. What was there is never touched; a file that could not be
// written whole is removed again.
NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace qstave
