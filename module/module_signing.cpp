// Signing, for the operator's tool and the tests; the library only verifies,
// and this unit (with libsodium's signing and random number code) is never
// linked into it.
#include <sodium.h>

#include <stdexcept>

#include "module/module_signature.h"

namespace {

// sodium_init() seeds libsodium's random source for the key pair.
void StartSodiumForSigning() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

}  // namespace

bool IsFullOrderModuleKey(const ModuleKey& key) {
  // The y coordinate (the sign bit aside) below 2^255 - 19: one encoding per
  // point.
  bool below = (key.bytes[31] & 0x7F) != 0x7F || key.bytes[0] < 0xED;
  for (int i = 30; i > 0 && !below; --i) below = key.bytes[i] != 0xFF;
  if (!below) return false;
  // Turning the key into its Montgomery form refuses exactly what is left:
  // no point of the curve, a point of small order, a point outside the main
  // subgroup. (libsodium's crypto_core_ed25519_is_valid_point says the same,
  // but its minimal build, which the Windows tool links, lacks it.)
  StartSodiumForSigning();
  unsigned char montgomery[crypto_scalarmult_curve25519_BYTES];
  return crypto_sign_ed25519_pk_to_curve25519(montgomery, key.bytes) == 0;
}

ModuleSecretKey NewModuleSecretKey() {
  StartSodiumForSigning();
  ModuleSecretKey secret;
  ModuleKey public_key;
  do {
    crypto_sign_keypair(public_key.bytes, secret.bytes);
  } while (!IsFullOrderModuleKey(public_key));
  return secret;
}

ModuleSecretKey ModuleSecretKeyFromSeed(const uint8_t (&seed)[32]) {
  StartSodiumForSigning();
  ModuleSecretKey secret;
  ModuleKey public_key;
  crypto_sign_seed_keypair(public_key.bytes, secret.bytes, seed);
  return secret;
}

ModuleKey PublicKeyOf(const ModuleSecretKey& secret) {
  ModuleKey public_key;
  crypto_sign_ed25519_sk_to_pk(public_key.bytes, secret.bytes);
  return public_key;
}

std::string SignModule(std::string_view module, const ModuleSecretKey& secret,
                       const ManifestToSign& manifest) {
  SignedFacts facts;
  facts.sequence = manifest.sequence;
  facts.flags = manifest.payload_unbound ? kPayloadUnbound : 0;
  facts.manifest_hash =
      HashSignedManifest(manifest.handoff_value, manifest.payload_lines, facts.flags);
  Md5 md5;
  md5.Update(module.data(), module.size() & ~size_t{63});
  facts.md5_midstate = md5.Midstate();
  const SignedMessage message = SignedMessageFor(HashModule(module), facts);
  uint8_t signature[kSignatureSize];
  crypto_sign_detached(signature, nullptr, message.data(), message.size(), secret.bytes);
  std::string signed_module(module);
  signed_module += SignatureTrailer(facts, signature);
  return signed_module;
}

