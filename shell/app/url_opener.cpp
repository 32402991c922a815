/*
 * Launches the desktop's opener for a web link as a detached child process. A URL that passes the
 * checks becomes a single argv entry of the spawned program, and the child's pid then goes to a
 * background thread that waits for it. Errors up to the spawn are returned; how the opener itself
 * fares is not reported.
 */
#include "url_opener.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "file_access.hpp"

extern char** environ;

namespace lumipen {
namespace {

using webshell::make_error;
using webshell::Result;

constexpr std::string_view kNulInUrl = "nul byte found in provided data";

void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status;
      // A wait interrupted by a signal is repeated; any other outcome ends the thread.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the finished child stays a zombie until the process ends.
  }
}

}  // namespace

Result<void> open_url(const std::string& url) {
  std::string lowered = url;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const bool accepted = lowered.starts_with("http://") || lowered.starts_with("https://");
  if (!accepted) return make_error("refusing non-http(s) url: " + url);
  auto failure = [&url](std::string_view cause) {
    return make_error("open " + url + ": " + std::string(cause));
  };
  // An argv string ends at its first NUL, so the opener would receive a shortened URL.
  if (has_nul(url)) return failure(kNulInUrl);

  posix_spawnattr_t attr;
  if (int err = ::posix_spawnattr_init(&attr)) return failure(os_error_cause(err));
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  // Blocked and ignored signals are inherited across exec, so the child gets an empty mask and the
  // default SIGPIPE.
  sigaddset(&default_signals, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attr, &no_signals);
  ::posix_spawnattr_setsigdefault(&attr, &default_signals);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int err = ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
  ::posix_spawnattr_destroy(&attr);
  if (err != 0) return failure(os_error_cause(err));
  reap_in_background(pid);
  return {};
}

}  // namespace lumipen
