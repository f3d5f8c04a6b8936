#pragma once

// A test, or a part of one, that needs what only POSIX systems have (devices
// such as /dev/full, permission bits, symbolic links, signals) is skipped on
// Windows with the reason.

#include <gtest/gtest.h>

#ifdef _WIN32
#define VESSUN_POSIX_ONLY(reason) GTEST_SKIP() << "skipped on Windows: " << (reason)
#else
#define VESSUN_POSIX_ONLY(reason) static_cast<void>(0)
#endif

namespace common::testing {

#ifdef _WIN32
inline constexpr bool kPosix = false;
#else
inline constexpr bool kPosix = true;
#endif

}  // namespace common::testing
