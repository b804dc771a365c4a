#pragma once
// Catalogued event-log messages with throttling.
//
// A LogHandle is one message of the catalogue: name (the log id), severity (3 error, 6
// informational, as syslog), a format whose only placeholders are %s, an explanation, a
// recommended action and two throttling numbers:
//   d1  minimum number of seconds between two logs of this message under the same key; 0 (or
//       less) logs every call.
//   d2  how many leading arguments make up the key (rateLimitArgs); a value below 0, or above the
//       call's argument count, means all arguments.
// So (60, 1) logs a message at most once a minute per value of its first argument. The flag byte
// is kept for the catalogue and has no effect.
//
// Messages go to a sink the host agent may replace; the default writes one line per message to
// standard error: "<name> (severity <n>): <text>".

#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "mox/Strep.h"
#include "mox/String.h"

namespace Mox {

inline constexpr int kLogError = 3;
inline constexpr int kLogInfo = 6;

// Recommended actions shared by many messages.
extern const char* const CallSupportIfPersists;
extern const char* const NoActionRequired;

class LogHandle {
 public:
  LogHandle(String8 name, int severity, String8 format, String8 explanation, String8 action, double d1, double d2,
            U8 flags);
  LogHandle(const LogHandle&) = delete;
  LogHandle& operator=(const LogHandle&) = delete;

  const String8& name() const noexcept { return name_; }
  int severity() const noexcept { return severity_; }
  const String8& format() const noexcept { return format_; }
  const String8& explanation() const noexcept { return explanation_; }
  const String8& action() const noexcept { return action_; }
  double minInterval() const noexcept { return minInterval_; }
  int rateLimitArgs() const noexcept { return rateLimitArgs_; }
  U8 flags() const noexcept { return flags_; }
  // Hash of the name; combined by exclusive or with the key's hash for okToLog.
  U32 idHash() const noexcept { return name_.hash(); }

  // Whether a message with this key hash may go out now; a yes counts as logged at that time.
  bool okToLog(U32 hash);
  bool okToLog(U32 hash, double monotonicSeconds);
  // Fills the format's %s placeholders with texts in order (missing ones empty; %% is a percent
  // sign), each cut at kOutsideTextMaxBytes, and hands the message to the sink. hash is the
  // key's, for the sink.
  void log(U32 hash, const String8* texts, std::size_t n) const;
  String8 text(const String8* texts, std::size_t n) const;

 private:
  String8 name_;
  int severity_;
  String8 format_;
  String8 explanation_;
  String8 action_;
  double minInterval_;
  int rateLimitArgs_;
  U8 flags_;
  std::mutex mutex_;
  std::unordered_map<U32, double> lastLogged_;
  U32 epoch_ = 0;  // of resetLogThrottling, when lastLogged_ was last emptied
};

// Forgets what every handle has logged, so the next message of each goes out: tests start each
// case from fresh throttling with it.
void resetLogThrottling() noexcept;

struct LogRecord {
  const LogHandle& handle;
  U32 hash;
  const String8& text;
  double time;  // Mox::now()
};
using LogSink = std::function<void(const LogRecord&)>;
// Replaces the sink for every handle; an empty function restores standard error. The sink may be
// called from any thread at the same time.
void logSinkIs(LogSink sink);

namespace internal {
inline String8 logArgText(const String8& s) { return s; }
inline String8 logArgText(const Name& s) { return s.string(); }
inline String8 logArgText(std::string_view s) { return String8(s); }
inline String8 logArgText(const char* s) { return String8(s); }
inline String8 logArgText(const std::string& s) { return String8(s); }
inline String8 logArgText(bool b) { return b ? String8("true") : String8("false"); }
inline String8 logArgText(double d) { return Mox::format("%.12g", d); }
template <std::integral T>
String8 logArgText(T v) {
  return valueToStrep(v);
}
template <class T>
  requires(!std::is_arithmetic_v<T> && !std::is_convertible_v<const T&, std::string_view>)
String8 logArgText(const T& v) {
  return valueToStrep(v);  // a value with a text form of its own
}
void logTexts(LogHandle& h, const String8* texts, std::size_t n);
}  // namespace internal

// Logs h with zero to three arguments: texts as they are, numbers in decimal, other values by
// their text form. The key is the first rateLimitArgs texts joined; a call without arguments is
// judged under key 0.
template <class... A>
void log(LogHandle& h, const A&... args) {
  static_assert(sizeof...(A) <= 3, "a log message takes at most three arguments");
  if constexpr (sizeof...(A) == 0) {
    internal::logTexts(h, nullptr, 0);
  } else {
    const String8 texts[] = {internal::logArgText(args)...};
    internal::logTexts(h, texts, sizeof...(A));
  }
}

}  // namespace Mox
