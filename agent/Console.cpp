#include "agent/Console.h"

#include <cstdio>

namespace ombrix::agent {

void Console::toStderr(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fputs(("ombrix-agent: " + text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void Console::progress(const std::string& line) {
  if (!quiet_) toStderr(line);
}

void Console::warning(const std::string& line) { toStderr("warning: " + line); }

void Console::error(const std::string& line) { toStderr(line); }

void Console::out(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace ombrix::agent
