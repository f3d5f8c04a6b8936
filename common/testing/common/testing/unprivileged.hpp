#pragma once

// Root ignores permission bits, so tests of permission failures that run as
// root check them in a child process that has given up root first. A check
// that starts a built program takes Run::unprivileged instead: the program
// may lie in a checkout that user cannot reach.

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace common::testing {

// The result of check(), called in this process when it is not root, and
// otherwise in a child that runs as the unprivileged user 65534.
template <class Check>
bool holds_without_privileges(Check check) {
#ifdef _WIN32
  // No user there is above the permissions the tests set.
  return check();
#else
  if (::geteuid() != 0) {
    return check();
  }
  const pid_t child = ::fork();
  if (child < 0) {
    return false;
  }
  if (child == 0) {
    const bool dropped =
        ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(dropped && check() ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

}  // namespace common::testing
