#include "tools/qstave/publish.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "config/ascii.h"
#include "config/base64.h"
#include "module/md5.h"
#include "module/module_file.h"
#include "tools/qstave/folder_swap.h"
#include "tools/qstave/utf8_path.h"
#include "update/manifest.h"

namespace fs = std::filesystem;
using qstave::ExchangeFolders;
using qstave::FolderExchange;
using qstave::FolderLock;
using qstave::MoveReplacing;

namespace {

constexpr size_t kFillerSize = 10;
constexpr uint8_t kFirstFillerPosition = 66;  // the key position whose key byte is filler[0]

bool IsHexDigit(char c) {
  const char u = UpperAscii(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F');
}

std::string DescribeByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex = "0x";
  hex += kDigits[b >> 4];
  hex += kDigits[b & 15];
  if (b > ' ' && b < 0x7F) return "'" + std::string(1, c) + "' (" + hex + ")";
  return hex;
}

}  // namespace

std::string CheckHandoffValue(std::string_view value) {
  if (value.empty()) return "the handoff value is empty: players would get message 3; give it in hex, such as 1F";
  for (size_t i = 0; i < value.size(); ++i) {
    if (!IsHexDigit(value[i])) {
      return "the handoff value is not hex: byte " + std::to_string(i + 1) + ", " +
             DescribeByte(value[i]) + ", is not a hex digit, so doHandle would get 0; write it in hex "
             "digits only, without 0x or blanks, such as 1F";
    }
  }
  const size_t significant = value.size() - std::min(value.find_first_not_of('0'), value.size());
  if (significant > 8) {
    return "the handoff value has " + std::to_string(significant) +
           " significant hex digits: doHandle gets a 32-bit integer; give at most 8";
  }
  return "";
}

std::string CheckPayloadLine(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\r' || c == '\n' || c == '\0') {
      return "byte " + std::to_string(i + 1) + " is " +
             (c == '\r' ? "a CR" : c == '\n' ? "an LF" : "a NUL") +
             (c == '\0' ? ", which would end the manifest there; remove it"
                         : ", which would split the line; give each line as a --line of its own");
    }
  }
  return "";
}

std::string ManifestText(std::string_view handoff, std::string_view digest,
                         const std::vector<std::string>& lines) {
  std::string text;
  text.append(handoff).append("\r\n").append(digest).append("\r\n");
  for (const auto& line : lines) text.append(line).append("\r\n");
  return text;
}

std::string ScrambleManifest(std::string_view text, uint8_t position, std::string_view filler) {
  std::string body = "z";
  body += static_cast<char>(position);
  body.append(filler.substr(0, kFillerSize));
  const char key = body[position - 64];
  std::string scrambled(text);
  for (char& c : scrambled) c = static_cast<char>(c ^ key);
  return body + Base64Encode(scrambled);
}

bool BuildManifestBody(const PublishInput& input, const RandomSource& random, std::string* body,
                       std::string* error) {
  if (const std::string why = CheckHandoffValue(input.handoff); !why.empty()) {
    *error = why;
    return false;
  }
  for (size_t i = 0; i < input.lines.size(); ++i) {
    if (const std::string why = CheckPayloadLine(input.lines[i]); !why.empty()) {
      *error = "payload line " + std::to_string(i + 1) + ": " + why;
      return false;
    }
  }
  const std::string digest = LowerCaseAscii(Md5UpperHex(input.module));
  const std::string text = ManifestText(input.handoff, digest, input.lines);

  if (input.scrambled) {
    std::string filler(kFillerSize, '\0');
    for (char& c : filler) c = static_cast<char>(random());
    const auto position = static_cast<uint8_t>(kFirstFillerPosition + random() % kFillerSize);
    *body = ScrambleManifest(text, position, filler);
  } else {
    *body = text;
  }

  Manifest read_back;
  if (ReadManifest(*body, &read_back) != ManifestOutcome::kOk ||
      read_back.handoff_value != input.handoff || read_back.module_digest != digest ||
      read_back.lines != input.lines) {
    *error = "the manifest does not read back as written";
    return false;
  }
  return true;
}

std::string PublishedManifestPath() {
  return std::string(kBasePath).substr(1) + kManifestScript;
}

std::string PublishedModulePath() {
  return std::string(kBasePath).substr(1) + kModuleFile.download_path;
}


namespace {

// The next step after a folder or file that could not be made.
constexpr char kWriteAdvice[] = "; check that you may write there and that the disk has room";

// What a web server needs to read the tree whatever the umask.
constexpr fs::perms kFolderMode = static_cast<fs::perms>(0755);
constexpr fs::perms kFileMode = static_cast<fs::perms>(0644);

// The tree below its root, in the order a replacement file by file takes:
// the module before the manifest, so a player who already has the old module
// and reads the old manifest still starts.
std::vector<std::string> TreeFiles() { return {PublishedModulePath(), PublishedManifestPath()}; }

// Whether `relative` ('/'-separated) is one of the tree's files (*file) or
// one of the folders above them.
bool BelongsToTree(const std::string& relative, bool* file) {
  for (const std::string& path : TreeFiles()) {
    if (relative == path) {
      *file = true;
      return true;
    }
    if (path.compare(0, relative.size() + 1, relative + "/") == 0) {
      *file = false;
      return true;
    }
  }
  return false;
}

// "" when `dir` holds nothing but (part of) the published tree: real folders
// and regular files, each where publish puts it. Otherwise what does not
// belong, for the operator: only such a folder is ever replaced or removed.
std::string ForeignContent(const fs::path& dir) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(dir).generic_string();
    const fs::file_type type = it->symlink_status(ec).type();
    bool file = false;
    if (ec) break;
    if (!BelongsToTree(relative, &file)) return "it holds " + relative + ", which publish does not write";
    if (file && type != fs::file_type::regular) return relative + " in it is not a plain file";
    if (!file && type != fs::file_type::directory) return relative + " in it is not a plain folder";
  }
  if (ec) return "it cannot be read: " + ec.message();
  return "";
}

// `text` as an absolute path without a trailing separator, so that its
// siblings lie beside it and not inside it ("site/" and "." name folders).
fs::path AbsoluteFolder(const std::string& text) {
  std::error_code ec;
  fs::path path = fs::absolute(qstave::PathOf(text), ec).lexically_normal();
  while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  return path;
}

// Creates `folder` and the folders above it that are missing, each readable
// by everyone.
bool MakeFolders(const fs::path& folder, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  if (folder.has_relative_path() && !MakeFolders(folder.parent_path(), error)) return false;
  if (!fs::create_directory(folder, ec) && !fs::is_directory(folder)) {
    *error = "cannot create the folder " + folder.string() + ": " +
             (ec ? ec.message() + kWriteAdvice
                 : std::string("a file of that name is in the way; move it or name another folder"));
    return false;
  }
  fs::permissions(folder, kFolderMode, ec);
  if (ec) {
    *error = "cannot make " + folder.string() + " readable: " + ec.message() + kWriteAdvice;
    return false;
  }
  return true;
}

bool WriteServedFile(const fs::path& path, const std::string& bytes, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  std::error_code ec;
  if (out) fs::permissions(path, kFileMode, ec);
  if (!out || ec) {
    *error = "cannot write " + path.string() + (ec ? ": " + ec.message() : "") + kWriteAdvice;
    return false;
  }
  return true;
}

// Removes the folder `path` if it is there and holds only publish's files; a
// folder that holds anything else is left alone and named in `*error`.
bool RemoveLeftover(const fs::path& path, std::string* error) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return true;
  const std::string foreign =
      fs::is_directory(status) ? ForeignContent(path) : std::string("it is not a folder");
  if (!foreign.empty()) {
    *error = path.string() + " is in publish's way and " + foreign + "; move it elsewhere and publish again";
    return false;
  }
  fs::remove_all(path, ec);
  if (ec) {
    *error = "cannot remove " + path.string() + ", left by an earlier publish: " + ec.message() +
             "; remove it by hand";
    return false;
  }
  return true;
}

// Writes the whole tree into the new folder `staging`, readable by everyone.
bool WriteStagingTree(const fs::path& staging, const std::string& manifest_body,
                      const std::string& module, std::string* error) {
  if (!MakeFolders(staging.parent_path(), error)) return false;
  std::error_code ec;
  if (!fs::create_directory(staging, ec)) {
    *error = "cannot create " + staging.string() + ": " + (ec ? ec.message() : "it exists") + kWriteAdvice;
    return false;
  }
  fs::permissions(staging, kFolderMode, ec);
  if (ec) *error = "cannot make " + staging.string() + " readable: " + ec.message() + kWriteAdvice;
  bool ok = !ec && MakeFolders((staging / PublishedModulePath()).parent_path(), error) &&
            WriteServedFile(staging / PublishedModulePath(), module, error) &&
            WriteServedFile(staging / PublishedManifestPath(), manifest_body, error);
  if (!ok) fs::remove_all(staging, ec);
  return ok;
}

// The earlier tool moved the live tree to ROOT.previous[-N] before it moved
// the new one in, and wrote it in ROOT.publishing[-N]: a run that died in
// between left the site without a tree. The newest complete tree among them
// goes back into place, and the rest, when they hold only publish's files,
// go.
void RecoverOlderLeftovers(const fs::path& root) {
  const std::string name = root.filename().string();
  std::error_code ec;
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(root.parent_path(), ec)) {
    const std::string other = entry.path().filename().string();
    for (const std::string suffix : {".previous", ".previous-", ".publishing-"}) {
      if (other.compare(0, name.size() + suffix.size(), name + suffix) != 0) continue;
      const std::string number = other.substr(name.size() + suffix.size());
      const bool numbered = suffix.back() == '-';
      if (numbered ? !number.empty() && number.find_first_not_of("0123456789") == std::string::npos
                   : number.empty()) {
        leftovers.push_back(entry.path());
      }
    }
  }
  std::sort(leftovers.begin(), leftovers.end());
  for (const fs::path& leftover : leftovers) {
    if (!fs::is_directory(fs::symlink_status(leftover, ec)) || !ForeignContent(leftover).empty()) continue;
    const bool complete = fs::is_regular_file(leftover / PublishedModulePath(), ec) &&
                          fs::is_regular_file(leftover / PublishedManifestPath(), ec);
    if (complete && !fs::exists(fs::symlink_status(root, ec))) {
      std::string ignored;
      if (MoveReplacing(leftover, root, &ignored)) continue;
    }
    fs::remove_all(leftover, ec);
  }
}

// A name beside `base` that is not taken: BASE.YYYYMMDD-HHMMSS[-N], in UTC.
fs::path FreshReleaseFolder(const fs::path& folder, const fs::path& base) {
  const std::time_t now = std::time(nullptr);
  char stamp[32] = "";
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::gmtime(&now));
  for (unsigned n = 0;; ++n) {
    fs::path candidate = folder / base;
    candidate += "." + std::string(stamp) + (n == 0 ? "" : "-" + std::to_string(n));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

// `-o` names a symbolic link: the new tree goes into a fresh folder beside
// the link's target, and a new link, made beside the old one, is renamed
// over it. The old target, a published tree, is removed afterwards.
bool PublishThroughLink(const fs::path& link, const std::string& manifest_body,
                        const std::string& module, std::string* error) {
  std::error_code ec;
  fs::path text = fs::read_symlink(link, ec);
  if (ec) {
    *error = "cannot read the link " + link.string() + ": " + ec.message();
    return false;
  }
  while (text.has_relative_path() && text.filename().empty()) text = text.parent_path();
  const fs::path target = (text.is_absolute() ? text : link.parent_path() / text).lexically_normal();
  const fs::file_status status = fs::symlink_status(target, ec);
  if (fs::is_symlink(status)) {
    *error = link.string() + " points to " + target.string() +
             ", another link; point it at the tree's folder itself";
    return false;
  }
  const bool exists = fs::exists(status);
  if (exists && !fs::is_directory(status)) {
    *error = link.string() + " points to " + target.string() +
             ", which is not a folder; point the link at the tree's folder";
    return false;
  }
  if (exists) {
    if (const std::string foreign = ForeignContent(target); !foreign.empty()) {
      *error = link.string() + " points to " + target.string() + ", which is not a published tree: " +
               foreign + "; point the link at a published tree or name a new folder with -o";
      return false;
    }
  }
  const fs::path base = link.filename();
  fs::path staging = target.parent_path() / base;
  staging += ".publishing";
  fs::path new_link = link.parent_path() / base;
  new_link += ".publishing-link";
  if (!MakeFolders(target.parent_path(), error)) return false;
  FolderLock lock;
  if (!lock.Acquire(target.parent_path(), error) || !RemoveLeftover(staging, error)) return false;
  if (fs::is_symlink(fs::symlink_status(new_link, ec))) fs::remove(new_link, ec);
  if (!WriteStagingTree(staging, manifest_body, module, error)) return false;

  const fs::path release = FreshReleaseFolder(target.parent_path(), base);
  if (!MoveReplacing(staging, release, error)) {
    fs::remove_all(staging, ec);
    return false;
  }
  const fs::path new_text = text.is_absolute() ? release : text.parent_path() / release.filename();
  fs::create_directory_symlink(new_text, new_link, ec);
  if (ec) {
    *error = "cannot make the link " + new_link.string() + ": " + ec.message() + kWriteAdvice;
    fs::remove_all(release, ec);
    return false;
  }
  if (!MoveReplacing(new_link, link, error)) {
    fs::remove(new_link, ec);
    fs::remove_all(release, ec);
    return false;
  }
  if (exists && ForeignContent(target).empty()) fs::remove_all(target, ec);
  return true;
}

}  // namespace

bool WritePublishedTree(const std::string& root_text, const std::string& manifest_body,
                        const std::string& module, std::string* error) {
  const fs::path root = AbsoluteFolder(root_text);
  if (!root.has_relative_path()) {
    *error = root.string() + " is a file system's root; name a folder for the tree, such as /srv/qstave/site";
    return false;
  }
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(root, ec))) {
    return PublishThroughLink(root, manifest_body, module, error);
  }
  fs::path staging = root;
  staging += ".publishing";
  if (!MakeFolders(root.parent_path(), error)) return false;
  FolderLock lock;
  if (!lock.Acquire(root.parent_path(), error) || !RemoveLeftover(staging, error)) return false;
  RecoverOlderLeftovers(root);

  const fs::file_status status = fs::symlink_status(root, ec);
  const bool exists = fs::exists(status);
  if (exists && !fs::is_directory(status)) {
    *error = root_text + " is not a folder; name a folder for the tree";
    return false;
  }
  if (exists) {
    if (const std::string foreign = ForeignContent(root); !foreign.empty()) {
      *error = root_text + " is not a tree publish wrote: " + foreign +
               "; name an empty or new folder, or one publish wrote before";
      return false;
    }
  }
  if (!WriteStagingTree(staging, manifest_body, module, error)) return false;

  if (!exists) {
    if (MoveReplacing(staging, root, error)) return true;
    fs::remove_all(staging, ec);
    return false;
  }
  // The two folders change names in one step; `staging` then holds the
  // earlier tree.
  switch (ExchangeFolders(staging, root, error)) {
    case FolderExchange::kExchanged:
      if (ForeignContent(staging).empty()) fs::remove_all(staging, ec);
      return true;
    case FolderExchange::kFailed:
      fs::remove_all(staging, ec);
      return false;
    case FolderExchange::kUnsupported:
      break;
  }
  // No exchange here: each file is replaced in one step, module first.
  bool replaced_any = false;
  for (const std::string& file : TreeFiles()) {
    if (!MakeFolders((root / file).parent_path(), error) ||
        !MoveReplacing(staging / file, root / file, error)) {
      if (replaced_any) {
        *error += "; the module is new but the manifest is not, so run publish again";
      }
      fs::remove_all(staging, ec);
      return false;
    }
    replaced_any = true;
  }
  fs::remove_all(staging, ec);
  return true;
}

std::string ClosedFolderAbove(const std::string& root) {
  std::error_code ec;
  fs::path folder = fs::canonical(AbsoluteFolder(root), ec);
  if (ec) return "";
  for (;; folder = folder.parent_path()) {
    const fs::file_status status = fs::status(folder, ec);
    if (!ec && (status.permissions() & fs::perms::others_exec) == fs::perms::none) return folder.string();
    if (!folder.has_relative_path()) return "";
  }
}
