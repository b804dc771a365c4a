/*
 * Runs a program as a child process for the tests, with its standard output on a pipe and its
 * standard error in an unlinked temporary file. Output from the pipe is gathered in one buffer by
 * readSome, which both waitForLine and wait call, so a test can first watch for lines and then
 * still get the whole output in the result. wait collects the exit status once and keeps the
 * result; after that, no signal is sent to the process id. run does the start and the wait in one
 * call.
 */
#include "tests/agent/AgentProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ombrix::agent::test {

namespace {

std::string fail(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Applies changes to a copy of this process's environment: "NAME=value" sets a variable and a bare
// "NAME" removes it. So {"OMBRIX_PASSWORD=pass", "OMBRIX_TRACE"} sets the first and drops the
// second. Splitting at the first '=' keeps any later ones in the value.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    vars[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  for (const std::string& c : changes) {
    const size_t eq = c.find('=');
    if (eq == std::string::npos) vars.erase(c);
    else vars[c.substr(0, eq)] = c.substr(eq + 1);
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

std::string readAll(int fd) {
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

}  // namespace

AgentProcess::AgentProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int out[2];
  // Close-on-exec keeps the pipe's original descriptors out of spawned programs; the copies that
  // dup2 makes in the child lose the flag and stay open.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(fail("pipe2"));
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/ombrix-agent-stderr-XXXXXX";
  stderrFd_ = ::mkostemp(path.data(), O_CLOEXEC);
  if (stderrFd_ < 0) throw std::runtime_error(fail("mkostemp"));
  ::unlink(path.c_str());
  stdoutFd_ = out[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderrFd_, STDERR_FILENO);
  // The child starts with no signal blocked, whatever the test's threads do.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  // Must outlive the spawn call, since envp points into these strings.
  std::vector<std::string> envStrings = mergedEnvironment(env);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  if (rc != 0) {
    // posix_spawn returns its error number instead of setting errno, which fail reads.
    errno = rc;
    throw std::runtime_error(fail(("spawn " + argv[0]).c_str()));
  }
}

AgentProcess::~AgentProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  if (stderrFd_ >= 0) ::close(stderrFd_);
}

// Returns 1 after adding bytes to out_, 0 if nothing came within the time-out, and -1 at the end
// of output, which eof_ makes permanent.
int AgentProcess::readSome(int timeoutMs) {
  if (eof_) return -1;
  pollfd p{stdoutFd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return 0;
  char buf[4096];
  const ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
  if (n <= 0) {
    eof_ = true;
    return -1;
  }
  out_.append(buf, static_cast<size_t>(n));
  return 1;
}

// Offers each complete line to match once: consumed_ moves past rejected lines too, so a later
// call goes on after the last line seen. Lines already buffered are tried before the deadline is
// checked.
std::string AgentProcess::waitForLine(const std::function<bool(const std::string&)>& match,
                                      std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (size_t end; (end = out_.find('\n', consumed_)) != std::string::npos;) {
      std::string line = out_.substr(consumed_, end - consumed_);
      consumed_ = end + 1;
      if (match(line)) return line;
    }
    if (std::chrono::steady_clock::now() >= deadline || readSome(200) < 0) {
      throw std::runtime_error("no such line; output so far:\n" + out_ + "\nstandard error:\n" + readAll(stderrFd_));
    }
  }
}

void AgentProcess::signal(int sig) {
  if (!reaped_) ::kill(pid_, sig);
}

AgentProcess::Result AgentProcess::wait(std::chrono::seconds timeout) {
  if (reaped_) return result_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    // Emptying the pipe while waiting keeps a child with much output from blocking on a full pipe
    // and never exiting.
    while (readSome(50) > 0 && std::chrono::steady_clock::now() < deadline) {
    }
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Picks up what the child wrote between the last read and its exit.
  while (readSome(0) > 0) {
  }
  reaped_ = true;
  result_.exited = WIFEXITED(status);
  // The exit code, or the signal number if exited is false; a child killed at the deadline gives
  // 9.
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
  result_.out = out_;
  result_.err = readAll(stderrFd_);
  return result_;
}

AgentProcess::Result AgentProcess::run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                       std::chrono::seconds timeout) {
  AgentProcess p(argv, env);
  return p.wait(timeout);
}

}  // namespace ombrix::agent::test
