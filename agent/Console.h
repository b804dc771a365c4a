#pragma once
// Where the agent writes: the inventory, the JSON and the change lines go to standard output;
// progress, warnings and errors go to standard error, one line each, prefixed "ombrix-agent: ",
// so that `--json > file` holds JSON only. Safe to call from any thread.

#include <mutex>
#include <string>

namespace ombrix::agent {

class Console {
 public:
  explicit Console(bool quiet) : quiet_(quiet) {}

  void progress(const std::string& line);  // nothing with --quiet
  void warning(const std::string& line);
  void error(const std::string& line);
  void out(const std::string& text);  // as it is; a line end is not added
  // The last line of the process, as an error; whatever comes later, from any thread, is dropped,
  // so that the cause of the end is the last thing a supervisor's log shows. Only the first call
  // writes.
  void end(const std::string& line);

  bool quiet() const { return quiet_; }

 private:
  void toStderr(const std::string& text);
  void lineLocked(const std::string& text);  // the caller holds mutex_
  std::mutex mutex_;
  bool quiet_;
  bool ended_ = false;
};

}  // namespace ombrix::agent
