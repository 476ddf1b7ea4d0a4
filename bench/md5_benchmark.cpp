// MD5 throughput of our implementation and of OpenSSL's over the same
// buffers, in one run. scripts/bench runs it with repetitions, interleaved,
// and turns each repetition's pair into a ratio.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "module/md5.h"

namespace {

std::vector<unsigned char> Buffer(size_t size) {
  std::vector<unsigned char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 31 + 7);
  return bytes;
}

void BM_OurMd5(benchmark::State& state) {
  const auto bytes = Buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    auto digest = md5.Final();
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// OpenSSL at its fastest: the digest is fetched from the provider once, not
// looked up again by every EVP_DigestInit (which costs more than hashing 64
// bytes).
void BM_OpenSslMd5(benchmark::State& state) {
  const auto bytes = Buffer(static_cast<size_t>(state.range(0)));
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (md5 == nullptr || context == nullptr) {
    state.SkipWithError("OpenSSL has no MD5");
  } else {
    for (auto _ : state) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      EVP_DigestInit_ex2(context, md5, nullptr);
      EVP_DigestUpdate(context, bytes.data(), bytes.size());
      EVP_DigestFinal_ex(context, digest, &length);
      benchmark::DoNotOptimize(digest);
    }
  }
  EVP_MD_CTX_free(context);
  EVP_MD_free(md5);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_OurMd5)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_OpenSslMd5)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
