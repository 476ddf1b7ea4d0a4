// The key files of `qstave keygen`, and reading them back for `publish
// --sign` and `probe --key`.
//
//   NAME.key  the secret key: 128 hex digits (the seed, then the public key)
//             and a line end; only its owner may read it (os/owner_file.h)
//   NAME.pub  the public key: 64 hex digits and a line end, the value of
//             QSTAVE_MODULE_KEY to build the library with
#pragma once

#include <string>

#include "module/module_signature.h"

// Writes NAME.key and NAME.pub for `secret`. Refuses when either exists, so
// no key is ever overwritten; leaves neither behind when it fails. False with
// `*error`.
bool WriteKeyPair(const std::string& name, const ModuleSecretKey& secret, std::string* error);

// Reads a .key file. Refuses a public key, and a file whose public half does
// not belong to its seed. False with `*error`, which never shows the key.
bool ReadSecretKeyFile(const std::string& path, ModuleSecretKey* secret, std::string* error);

// A public key given as 64 hex digits, or as a .pub file holding them. Refuses
// a secret key (128 hex digits, or a .key file), without showing it, and a key
// that is not of full order. False with `*error`.
bool ReadPublicKey(const std::string& hex_or_file, ModuleKey* key, std::string* error);
