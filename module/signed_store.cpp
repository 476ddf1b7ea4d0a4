#include "module/signed_store.h"

#include <string>
#include <utility>

#include "config/ascii.h"
#include "module/md5.h"
#include "module/module_file.h"
#include "os/file.h"
#include "os/module_hold.h"
#include "update/httpsend.h"

namespace {

// A download is written here first, beside the module file, and then put in
// its place in one step.
constexpr char kReplacementPath[] = "Brimstave\\qStave.des.new";

// Others may still read the file (a game client that has it loaded does),
// but nobody may write, rename or remove it, or any folder above it, while
// it is held.
os::ModuleHold OpenAgainstWriters() { return os::ModuleHold::Open(kModuleFile.path); }

// One pass over the whole file for its signature. `*facts` receives what a
// trailer that verifies states, and `*md5`, when given, the file's MD5: from
// the trailer's midstate when the signature verifies, else from a second pass
// (a file that is not validly signed may still be the one the manifest names,
// and is then refused rather than downloaded again).
SignatureCheck ReadAndCheck(os::File& file, const ModuleKey& key, SignedFacts* facts,
                            Md5::Digest* md5) {
  const uint64_t size = file.Size();
  SignatureScan scan(size);
  ReadFileBlocks(file, size, kModuleFile.path,
                 [&](const uint8_t* data, size_t count) { scan.Update(data, count); });
  const SignatureCheck check = scan.Check(key);
  *facts = scan.facts();
  if (md5 == nullptr) return check;
  if (check == SignatureCheck::kValid) {
    *md5 = scan.FileMd5();
    return check;
  }
  Md5 whole;
  file.SeekToStart();
  ReadFileBlocks(file, size, kModuleFile.path,
                 [&](const uint8_t* data, size_t count) { whole.Update(data, count); });
  *md5 = whole.Final();
  return check;
}

// Writes `body` beside the module file and replaces the module file with it:
// a disk that fills up, or any other failure, leaves the module that was
// there as it was (and the partial file is deleted).
void ReplaceModuleFile(const std::string& body) {
  os::File file;
  try {
    file = os::File::Open(kReplacementPath, os::Access::ReadWrite, os::Share::None,
                          os::Disposition::CreateAlways);
    file.Write(body.data(), body.size());
    file.Close();
    os::MoveFileReplacing(kReplacementPath, kModuleFile.path);
  } catch (...) {
    file = os::File();
    os::RemoveFile(kReplacementPath);
    throw;
  }
}

}  // namespace

StoreOutcome ModuleNeedsUpdate(const Manifest& manifest, const ModuleKey& key,
                               os::ModuleHold* held, uint64_t* held_sequence) {
  *held_sequence = 0;
  const StoreEntry entry = LookAtModuleStore("", true);
  if (entry != StoreEntry::kModuleFile) return OutcomeWithoutModuleFile(entry);
  os::ModuleHold file = OpenAgainstWriters();
  SignedFacts facts;
  Md5::Digest md5;
  const SignatureCheck signature = ReadAndCheck(file.file(), key, &facts, &md5);
  if (signature == SignatureCheck::kValid) *held_sequence = facts.sequence;
  if (LowerCaseAscii(DigestToUpperHex(md5)) != manifest.module_digest) {
    return StoreOutcome::kNeedsUpdate;
  }
  if (signature != SignatureCheck::kValid ||
      CheckSignedFacts(facts, manifest.handoff_value, manifest.lines) != SignatureCheck::kValid) {
    return StoreOutcome::kNotSigned;
  }
  *held = std::move(file);
  return StoreOutcome::kUpToDate;
}

UpdateOutcome UpdateModuleFile(std::string_view base_url, int32_t declared_size,
                               const ModuleKey& key, const Manifest& manifest,
                               uint64_t least_sequence) {
  if (declared_size <= 0) return UpdateOutcome::kNoDeclaredSize;
  // The same exchange as DownloadToStream, kept in memory until it is checked.
  THTTPSend client;
  const bool complete = client.SendRequest("GET", std::string(base_url) + kModuleFile.download_path);
  const std::string& body = client.Reply().Document;
  if (!complete || CheckModuleFor(body, key, manifest.handoff_value, manifest.lines,
                                  least_sequence) != SignatureCheck::kValid) {
    return UpdateOutcome::kNotSigned;
  }
  ReplaceModuleFile(body);
  return UpdateOutcome::kDownloaded;
}

SignatureCheck HoldSignedModule(const ModuleKey& key, const Manifest& manifest,
                                uint64_t least_sequence, os::ModuleHold* held) {
  os::ModuleHold file = OpenAgainstWriters();
  SignedFacts facts;
  SignatureCheck signature = ReadAndCheck(file.file(), key, &facts, nullptr);
  if (signature == SignatureCheck::kValid) {
    signature = CheckSignedFacts(facts, manifest.handoff_value, manifest.lines, least_sequence);
  }
  if (signature == SignatureCheck::kValid) *held = std::move(file);
  return signature;
}
