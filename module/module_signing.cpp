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

ModuleSecretKey NewModuleSecretKey() {
  StartSodiumForSigning();
  ModuleSecretKey secret;
  ModuleKey public_key;
  crypto_sign_keypair(public_key.bytes, secret.bytes);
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
  const SignedMessage message = SignedMessageFor(HashModule(module), facts);
  uint8_t signature[kSignatureSize];
  crypto_sign_detached(signature, nullptr, message.data(), message.size(), secret.bytes);
  std::string signed_module(module);
  signed_module += SignatureTrailer(facts, signature);
  return signed_module;
}

