// The key files of `qstave keygen`: what is written, that it reads back, and
// every file that is refused in place of a key.
#include "tools/qstave/key_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/test_keys.h"
#include "tests/support/test_support.h"

// QSTAVE_POSIX_MODES: files carry POSIX permission bits.

namespace {

namespace fs = std::filesystem;

TEST(KeyFiles, KeygenFilesReadBackAsTheKeyPair) {
  ScopedTempDir dir;
  const ModuleSecretKey secret = TestSecretKey(5);
  std::string error;
  ASSERT_TRUE(WriteKeyPair("op", secret, &error)) << error;
  EXPECT_EQ(ReadFileBytes("op.pub"), ModuleKeyHex(TestPublicKey(5)) + "\n");
  EXPECT_EQ(ReadFileBytes("op.key").size(), 129u);
#ifdef QSTAVE_POSIX_MODES
  EXPECT_EQ(fs::status("op.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  ModuleSecretKey read_back;
  ASSERT_TRUE(ReadSecretKeyFile("op.key", &read_back, &error)) << error;
  EXPECT_EQ(std::memcmp(read_back.bytes, secret.bytes, sizeof secret.bytes), 0);
  ModuleKey public_key;
  for (const std::string& given : {std::string("op.pub"), ModuleKeyHex(TestPublicKey(5))}) {
    ASSERT_TRUE(ReadPublicKey(given, &public_key, &error)) << error;
    EXPECT_EQ(ModuleKeyHex(public_key), ModuleKeyHex(TestPublicKey(5)));
  }
  EXPECT_FALSE(fs::exists("op.pub.writing"));
}

TEST(KeyFiles, NoKeyIsEverOverwritten) {
  for (const char* existing : {"op.key", "op.pub"}) {
    ScopedTempDir dir;
    WriteFileBytes(existing, "precious");
    std::string error;
    EXPECT_FALSE(WriteKeyPair("op", TestSecretKey(5), &error));
    EXPECT_NE(error.find("exists already"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(existing), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
  }
}

TEST(KeyFiles, FilesThatAreNoKeyAreRefusedWithoutShowingTheirBytes) {
  ScopedTempDir dir;
  std::string error;
  ASSERT_TRUE(WriteKeyPair("op", TestSecretKey(5), &error)) << error;
  std::string damaged = ReadFileBytes("op.key");
  damaged[100] = damaged[100] == '0' ? '1' : '0';  // in the public half
  WriteFileBytes("damaged.key", damaged);
  WriteFileBytes("short.key", ReadFileBytes("op.key").substr(2));
  const struct { const char* path; const char* reason; } secret_cases[] = {
      {"op.pub", "is a public key (.pub)"},
      {"damaged.key", "is damaged"},
      {"short.key", "is not a secret key"},
      {"missing.key", "cannot read"},
  };
  for (const auto& c : secret_cases) {
    ModuleSecretKey secret;
    EXPECT_FALSE(ReadSecretKeyFile(c.path, &secret, &error)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find(ReadFileBytes("op.key").substr(0, 16)), std::string::npos) << error;
  }
  const struct { const char* given; const char* reason; } public_cases[] = {
      {"op.key", "op.key is a secret key (a NAME.key file, 128 hex digits)"},
      {"bad.pub", "holds no public key"},
      {"missing.pub", "neither 64 hex digits nor a readable .pub file"},
      {"abcd", "neither 64 hex digits nor a readable .pub file"},
  };
  WriteFileBytes("bad.pub", "not a key\n");
  for (const auto& c : public_cases) {
    ModuleKey key;
    EXPECT_FALSE(ReadPublicKey(c.given, &key, &error)) << c.given;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find(ReadFileBytes("op.key").substr(0, 16)), std::string::npos) << error;
  }
}

}  // namespace
