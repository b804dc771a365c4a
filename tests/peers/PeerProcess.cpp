#include "tests/peers/PeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ombrix::test {

namespace {

constexpr std::chrono::seconds kTermGrace{5};

std::string errnoText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

void closeFd(int& fd) noexcept {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// An unlinked temporary file for the child's standard error: no reader thread is needed,
// and nothing is left behind when the test dies.
int makeStderrFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/ombrix-peer-stderr-XXXXXX";
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(errnoText("mkostemp", errno));
  ::unlink(path.c_str());
  return fd;
}

}  // namespace

PeerProcess::PeerProcess(std::vector<std::string> argv, std::chrono::seconds startTimeout)
    : argv_(std::move(argv)), timeout_(startTimeout) {
  if (argv_.empty()) throw std::runtime_error("PeerProcess: empty argv");

  // Every descriptor is close-on-exec so that peers started concurrently by other threads
  // do not inherit each other's ends; dup2 in the file actions clears the flag on 0, 1, 2.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    throw std::runtime_error(errnoText("socketpair", errno));
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error(errnoText("pipe2", err));
  }
  try {
    stderrFd_ = makeStderrFile();
  } catch (...) {
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    throw;
  }
  stdinFd_ = in[0];
  stdoutFd_ = out[0];

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderrFd_, STDERR_FILENO);
  // Own process group, so that stopping the peer also stops anything it started.
  // Default signal dispositions and an empty mask, whatever the test process has set.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  int rc = ::posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in[1]);
  ::close(out[1]);
  if (rc != 0) {
    pid_ = -1;
    std::string what = "cannot start peer '" + argv_[0] + "': " + std::strerror(rc);
    closeFd(stdinFd_);
    closeFd(stdoutFd_);
    closeFd(stderrFd_);
    throw std::runtime_error(what);
  }

  try {
    url_ = readLine();
  } catch (const std::exception& e) {
    std::string what = std::string("peer '") + argv_[0] + "' did not start: " + e.what();
    stop();
    // stop() has reaped the child; its complete standard error is now in the file.
    std::string tail = stderrTail();
    closeFd(stderrFd_);
    throw std::runtime_error(what + (tail.empty() ? "" : "\n--- peer stderr (tail) ---\n" + tail));
  }
}

PeerProcess::~PeerProcess() {
  stop();
  closeFd(stderrFd_);
}

void PeerProcess::stop() noexcept {
  closeFd(stdinFd_);  // peers also stop on end of input
  if (pid_ > 0) {
    ::kill(-pid_, SIGTERM);
    // Wait without reaping: while the peer is a zombie its pid (the group id) cannot be reused,
    // so the final SIGKILL to the group cannot hit an unrelated process.
    auto deadline = std::chrono::steady_clock::now() + kTermGrace;
    for (;;) {
      siginfo_t info{};
      int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
      if (r == 0 && info.si_pid == pid_) break;
      if (r < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The peer itself after the grace period, and leftovers of its group that ignored SIGTERM.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  closeFd(stdoutFd_);
}

std::string PeerProcess::stderrTail() const {
  constexpr off_t kTail = 4096;
  if (stderrFd_ < 0) return {};
  struct stat st {};
  if (::fstat(stderrFd_, &st) != 0) return {};
  off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
  std::string text(static_cast<size_t>(st.st_size - from), '\0');
  ssize_t n = ::pread(stderrFd_, text.data(), text.size(), from);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

void PeerProcess::fail(const std::string& what) const {
  std::string tail = stderrTail();
  throw std::runtime_error(what + (tail.empty() ? "" : "\n--- peer stderr (tail) ---\n" + tail));
}

std::string PeerProcess::readLine() {
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (eof_ || stdoutFd_ < 0) fail("peer '" + argv_[0] + "' closed its output");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) fail("timed out waiting for a line from peer '" + argv_[0] + "'");
    pollfd p{stdoutFd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(errnoText("poll", errno));
    }
    if (r == 0) continue;
    char chunk[4096];
    ssize_t n = ::read(stdoutFd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      fail(errnoText("read from peer", errno));
    }
    if (n == 0) {
      eof_ = true;
    } else {
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
}

std::string PeerProcess::command(const std::string& line) {
  if (stdinFd_ < 0) fail("peer '" + argv_[0] + "' is stopped");
  std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(stdinFd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errnoText("write to peer", errno));
    }
    done += static_cast<size_t>(n);
  }
  return readLine();
}

}  // namespace ombrix::test
