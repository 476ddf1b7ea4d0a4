#include "tools/qstave/owner_file.h"

#include <windows.h>

#include <string>
#include <vector>

namespace qstave {
namespace {

// The SID of the user the process runs as, in `buffer`; nullptr when the
// token cannot be read.
PSID CurrentUser(std::vector<BYTE>* buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer->resize(size);
  const bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer->data(), size, &size);
  CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER*>(buffer->data())->User.Sid : nullptr;
}

// Creates `path` with CREATE_NEW, which fails on any existing name (a link
// included) and so never follows one, and writes `bytes`.
NewFile WriteNew(const std::string& path, std::string_view bytes, SECURITY_ATTRIBUTES* attributes,
                 std::string* error) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    *error = "cannot create " + path + " (Windows error " + std::to_string(code) +
             "); check that its folder exists and is writable";
    // A folder of that name refuses with "access denied" rather than "exists".
    const bool exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
                        (code == ERROR_ACCESS_DENIED &&
                         GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES);
    return exists ? NewFile::kExists : NewFile::kFailed;
  }
  DWORD put = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
            put == bytes.size();
  ok = FlushFileBuffers(file) && ok;
  ok = CloseHandle(file) && ok;
  if (!ok) {
    *error = "cannot write " + path;
    DeleteFileA(path.c_str());
  }
  return ok ? NewFile::kWritten : NewFile::kFailed;
}

}  // namespace

bool WriteOwnerOnlyFile(const std::string& path, std::string_view bytes, std::string* error) {
  std::vector<BYTE> user_buffer;
  const PSID user = CurrentUser(&user_buffer);
  if (user == nullptr) {
    *error = "cannot tell which user this process runs as";
    return false;
  }
  const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
  std::vector<BYTE> acl_buffer(acl_size);
  PACL acl = reinterpret_cast<PACL>(acl_buffer.data());
  SECURITY_DESCRIPTOR descriptor;
  // A protected list: nothing is inherited from the folder the file is made in.
  if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    *error = "cannot make an access list for " + path;
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  return WriteNew(path, bytes, &attributes, error) == NewFile::kWritten;
}

NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string* error) {
  return WriteNew(path, bytes, nullptr, error);
}

}  // namespace qstave
