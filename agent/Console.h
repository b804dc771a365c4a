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

  bool quiet() const { return quiet_; }

 private:
  void toStderr(const std::string& text);
  std::mutex mutex_;
  bool quiet_;
};

}  // namespace ombrix::agent
