#pragma once
// Runs ombrix-agent (or another program) as a child process with a given environment: its
// standard output is read line by line as it comes, its standard error is kept for later, and its
// exit is observed, so tests can tell a clean exit from a crash.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ombrix::agent::test {

class AgentProcess {
 public:
  // env: NAME=value entries added to (or replacing in) the test's own environment; an entry
  // without '=' removes that variable.
  AgentProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  ~AgentProcess();  // SIGKILL if it is still running
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  // Reads standard output until a line satisfies match (returned) or the time is up (throws
  // std::runtime_error with the output so far).
  std::string waitForLine(const std::function<bool(const std::string&)>& match, std::chrono::seconds timeout);

  void signal(int sig);
  pid_t pid() const { return pid_; }

  struct Result {
    bool exited = false;  // false: ended by a signal
    int status = -1;      // exit status, or the signal
    std::string out;      // all of standard output
    std::string err;      // all of standard error
  };
  // Waits for the end (SIGKILL after timeout) and collects the output.
  Result wait(std::chrono::seconds timeout);

  // Runs to the end.
  static Result run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                    std::chrono::seconds timeout = std::chrono::seconds(120));

 private:
  int readSome(int timeoutMs);  // 1 read something, 0 nothing came in time, -1 end of file

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  std::string out_;
  std::size_t consumed_ = 0;  // bytes of out_ already returned as lines
  bool eof_ = false;
  bool reaped_ = false;
  Result result_;
};

}  // namespace ombrix::agent::test
