/*
 * Serialises what the agent's threads write: both streams are written and flushed under one mutex,
 * so texts do not interleave, and ended_, read and set under that same mutex, silences both
 * streams once the closing line has been claimed.
 */
#include "agent/Console.h"

#include <cstdio>

namespace ombrix::agent {

void Console::toStderr(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ended_) lineLocked(text);
}

void Console::lineLocked(const std::string& text) {
  std::fputs(("ombrix-agent: " + text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void Console::progress(const std::string& line) {
  if (!quiet_) toStderr(line);
}

void Console::warning(const std::string& line) { toStderr("warning: " + line); }

void Console::error(const std::string& line) { toStderr(line); }

void Console::end(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return;
  ended_ = true;
  // Goes straight to lineLocked: toStderr would lock the mutex a second time and, with ended_
  // already set, would drop this very line.
  lineLocked(line);
}

void Console::out(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace ombrix::agent
