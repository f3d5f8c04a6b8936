// Which of libsodium's Argon2 block functions this machine gets: the library
// picks AVX-512F, then AVX2, then SSSE3, then portable code at run time.

#include <sodium.h>

#include <cstdio>

int main() {
  if (::sodium_init() < 0) {
    std::fputs("libsodium could not be initialised\n", stderr);
    return 1;
  }
  const char* chosen = ::sodium_runtime_has_avx512f() != 0 ? "AVX-512F"
                       : ::sodium_runtime_has_avx2() != 0  ? "AVX2"
                       : ::sodium_runtime_has_ssse3() != 0 ? "SSSE3"
                                                           : "portable";
  std::printf("libsodium %s: avx512f=%d avx2=%d ssse3=%d, Argon2 uses %s code\n",
              ::sodium_version_string(), ::sodium_runtime_has_avx512f(),
              ::sodium_runtime_has_avx2(), ::sodium_runtime_has_ssse3(), chosen);
  return 0;
}
