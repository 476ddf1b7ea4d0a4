#include "tools/qstave/key_files.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tools/qstave/input_file.h"
#include "tools/qstave/owner_file.h"
#include "tools/qstave/utf8_path.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kKeyFileLimit = 4096;  // a key file is a few hundred bytes at most

// The file's text without the blanks and line ends around it; false with
// `*error` when it cannot be read.
bool ReadKeyText(const std::string& path, std::string* text, std::string* error) {
  if (!ReadInputFile(path, kKeyFileLimit, text, error)) return false;
  const size_t first = text->find_first_not_of(" \t\r\n");
  const size_t last = text->find_last_not_of(" \t\r\n");
  *text = first == std::string::npos ? "" : text->substr(first, last - first + 1);
  return true;
}

}  // namespace

bool WriteKeyPair(const std::string& name, const ModuleSecretKey& secret, std::string* error) {
  const std::string key_path = name + ".key";
  const std::string pub_path = name + ".pub";
  std::error_code ec;
  for (const std::string& path : {key_path, pub_path}) {
    if (fs::exists(qstave::PathOf(path), ec) || ec) {
      *error = path + " exists already; a key is never overwritten, so choose another NAME";
      return false;
    }
  }
  const ModuleKey public_key = PublicKeyOf(secret);
  if (!qstave::WriteOwnerOnlyFile(key_path, LowerHex(secret.bytes, sizeof secret.bytes) + "\n", error)) {
    return false;
  }
  const std::string staging = pub_path + ".writing";
  std::ofstream out(staging, std::ios::binary | std::ios::trunc);
  out << ModuleKeyHex(public_key) << "\n";
  out.close();
  if (out) fs::rename(qstave::PathOf(staging), qstave::PathOf(pub_path), ec);
  if (!out || ec) {
    fs::remove(qstave::PathOf(staging), ec);
    fs::remove(qstave::PathOf(key_path), ec);
    *error = "cannot write " + pub_path + "; check that its folder exists and is writable";
    return false;
  }
  return true;
}

bool ReadSecretKeyFile(const std::string& path, ModuleSecretKey* secret, std::string* error) {
  std::string text;
  std::string why;
  if (!ReadKeyText(path, &text, &why)) {
    *error = "cannot read the secret key: " + why + "; give the NAME.key file that 'qstave keygen' wrote";
    return false;
  }
  ModuleKey seed_half;
  ModuleKey public_half;
  if (text.size() == 64 && ParseModuleKey(text, &public_half)) {
    *error = path + " is a public key (.pub); signing needs the secret key: give NAME.key";
    return false;
  }
  if (text.size() != 128 || !ParseModuleKey(text.substr(0, 64), &seed_half) ||
      !ParseModuleKey(text.substr(64), &public_half)) {
    *error = path + " is not a secret key written by 'qstave keygen' (128 hex digits); give its NAME.key";
    return false;
  }
  *secret = ModuleSecretKeyFromSeed(seed_half.bytes);
  if (std::memcmp(PublicKeyOf(*secret).bytes, public_half.bytes, sizeof public_half.bytes) != 0) {
    *error = path + " is damaged: its public half does not belong to its secret half; restore it from a "
             "copy, or make a new pair with 'qstave keygen' and brand the library with its .pub";
    return false;
  }
  return true;
}

namespace {

bool FullOrderOrSay(const std::string& named, const ModuleKey& key, std::string* error) {
  if (IsFullOrderModuleKey(key)) return true;
  *error = named + " is not a usable Ed25519 public key: " + std::string(kWeakKeyReason) +
           "; make a key pair with 'qstave keygen' and give its .pub file";
  return false;
}

// 128 hex digits: the text of a NAME.key file.
bool IsSecretKeyText(const std::string& text) {
  ModuleKey half;
  return text.size() == 128 && ParseModuleKey(text.substr(0, 64), &half) &&
         ParseModuleKey(text.substr(64), &half);
}

}  // namespace

bool ReadPublicKey(const std::string& hex_or_file, ModuleKey* key, std::string* error) {
  if (ParseModuleKey(hex_or_file, key)) return FullOrderOrSay(hex_or_file, *key, error);
  if (IsSecretKeyText(hex_or_file)) {
    *error = "the key given is a secret key (128 hex digits, a NAME.key file's), which only "
             "'publish --sign' reads; it is not shown: give the public key, the NAME.pub file";
    return false;
  }
  std::string text;
  std::string why;
  if (!ReadKeyText(hex_or_file, &text, &why)) {
    *error = hex_or_file + " is neither 64 hex digits nor a readable .pub file (" + why +
             "); give the key's 64 hex digits or the NAME.pub file that 'qstave keygen' wrote";
    return false;
  }
  if (IsSecretKeyText(text)) {
    *error = hex_or_file + " is a secret key (a NAME.key file, 128 hex digits), which only "
             "'publish --sign' reads: give the public key, the NAME.pub file beside it";
    return false;
  }
  if (!ParseModuleKey(text, key)) {
    *error = hex_or_file + " holds no public key; give the 64 hex digits, or the NAME.pub file that "
             "'qstave keygen' wrote";
    return false;
  }
  return FullOrderOrSay(hex_or_file, *key, error);
}
