#pragma once

// Runs a test peer (simulator, scripted SOAP peer, fake vShield Manager) as a child process.
// The peer prints its URL as the first line of its standard output, then answers each line
// written to its standard input with exactly one line. Its standard error is kept in an
// anonymous file so that a failed start can report why.
//
// One object is used from one thread at a time; other threads may start peers concurrently.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ombrix::test {

class PeerProcess {
 public:
  // argv[0] is looked up in PATH. Throws std::runtime_error (with the tail of the peer's
  // standard error) when the program cannot be started, exits early or prints no URL within
  // startTimeout. The same time-out bounds each later readLine().
  PeerProcess(std::vector<std::string> argv,
              std::chrono::seconds startTimeout = std::chrono::seconds(60));
  ~PeerProcess();  // SIGTERM to the peer's process group, wait, SIGKILL after a grace period

  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  const std::string& url() const { return url_; }

  // Next line of the peer's standard output, without the newline.
  // Throws std::runtime_error on end of file or time-out.
  std::string readLine();

  // Writes `line` and a newline to the peer's standard input and returns its one reply line.
  std::string command(const std::string& line);

  pid_t pid() const { return pid_; }

 private:
  std::string stderrTail() const;
  [[noreturn]] void fail(const std::string& what) const;
  void stop() noexcept;

  std::vector<std::string> argv_;
  std::chrono::seconds timeout_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;   // our end of a socket pair, so writes after the peer died give EPIPE, not SIGPIPE
  int stdoutFd_ = -1;  // read end of a pipe
  int stderrFd_ = -1;  // unlinked temporary file
  std::string buffer_;  // stdout bytes read but not yet returned
  bool eof_ = false;
  std::string url_;
};

}  // namespace ombrix::test
