/*
 * Decides whether a message may go out, builds its text and hands it to the current sink. logTexts
 * forms the throttling key and asks okToLog; only a yes leads on to log, which expands the format
 * and calls the sink with no lock held. Each handle guards its throttling table with its own
 * mutex, while the sink and the reset epoch are shared by all handles.
 */
#include "mox/Log.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "mox/Clock.h"

namespace Mox {

const char* const CallSupportIfPersists = "Call support if the problem persists.";
const char* const NoActionRequired = "No action required.";

namespace {

// Throttle entries older than the interval are dropped once a handle has seen this many keys.
constexpr std::size_t kPruneAt = 1024;

// Outside text must not break the one-line-per-message form: control characters are escaped.
void appendOneLine(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass unchanged, so UTF-8 text survives; a tab comes out as \x09.
    if (c >= 0x20 && c != 0x7f) {
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}

void writeToStderr(const LogRecord& r) {
  std::string line;
  line.reserve(r.text.size() + r.handle.name().size() + 24);
  appendOneLine(line, r.handle.name().view());
  line += " (severity ";
  line += std::to_string(r.handle.severity());
  line += "): ";
  appendOneLine(line, r.text.view());
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Bumped by resetLogThrottling; a handle that sees a new value forgets what it has logged.
std::atomic<U32>& throttlingEpoch() {
  static std::atomic<U32> epoch{0};
  return epoch;
}

std::mutex& sinkMutex() {
  // Never destroyed, so destructors of statics can still log at exit.
  static std::mutex* m = new std::mutex;
  return *m;
}
std::shared_ptr<const LogSink>& sinkSlot() {
  static auto* s = new std::shared_ptr<const LogSink>;
  return *s;
}

}  // namespace

LogHandle::LogHandle(String8 name, int severity, String8 format, String8 explanation, String8 action, double d1,
                     double d2, U8 flags)
    : name_(std::move(name)),
      severity_(severity),
      format_(std::move(format)),
      explanation_(std::move(explanation)),
      action_(std::move(action)),
      minInterval_(d1),
      rateLimitArgs_(d2 < 0 ? -1 : d2 > 1000 ? 1000 : static_cast<int>(d2)),
      flags_(flags) {}

bool LogHandle::okToLog(U32 hash) { return okToLog(hash, monotonicNow()); }

bool LogHandle::okToLog(U32 hash, double t) {
  // Written as a negation so that a NaN interval also means no throttling.
  if (!(minInterval_ > 0)) return true;
  std::lock_guard<std::mutex> g(mutex_);
  if (const U32 epoch = throttlingEpoch().load(std::memory_order_acquire); epoch != epoch_) {
    lastLogged_.clear();
    epoch_ = epoch;
  }
  auto [it, fresh] = lastLogged_.try_emplace(hash, t);
  if (fresh) {
    if (lastLogged_.size() > kPruneAt) {
      // The entry just added has age 0, below the positive interval, so it stays. Others still
      // inside their interval stay too, and the table can exceed kPruneAt.
      std::erase_if(lastLogged_, [&](const auto& e) { return t - e.second >= minInterval_; });
      lastLogged_.try_emplace(hash, t);
    }
    return true;
  }
  // A refusal leaves the stored time alone: with an interval of 60 and a log at 0, a call at 59 is
  // refused and one at 60 goes out.
  if (t - it->second < minInterval_) return false;
  it->second = t;
  return true;
}

String8 LogHandle::text(const String8* texts, std::size_t n) const {
  std::string out;
  std::string_view f = format_.view();
  out.reserve(f.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size()) {
      if (f[i + 1] == 's') {
        // Inserted text is not scanned again, so a %s inside an argument stays literal.
        if (next < n) appendCut(out, texts[next].view());
        ++next;
        ++i;
        continue;
      }
      if (f[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += f[i];
  }
  return String8(out);
}

void LogHandle::log(U32 hash, const String8* texts, std::size_t n) const {
  String8 t = text(texts, n);
  LogRecord r{*this, hash, t, now()};
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard<std::mutex> g(sinkMutex());
    // The copy keeps the sink alive if another thread replaces it during the call.
    sink = sinkSlot();
  }
  if (sink) (*sink)(r);
  else writeToStderr(r);
}

void resetLogThrottling() noexcept { throttlingEpoch().fetch_add(1, std::memory_order_acq_rel); }

void logSinkIs(LogSink sink) {
  // An empty function is stored as null, which log takes as standard error.
  auto s = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  std::lock_guard<std::mutex> g(sinkMutex());
  sinkSlot() = std::move(s);
}

namespace internal {

void logTexts(LogHandle& h, const String8* texts, std::size_t n) {
  U32 key = 0;
  if (n > 0) {
    int k = h.rateLimitArgs();
    // With two texts, k = 1 uses the first, k = -1 or 5 both, and k = 0 none.
    std::size_t used = k < 0 || static_cast<std::size_t>(k) > n ? n : static_cast<std::size_t>(k);
    std::string joined;
    for (std::size_t i = 0; i < used; ++i) joined.append(texts[i].view());
    key = hashBytes(joined.data(), joined.size());
  }
  if (!h.okToLog(h.idHash() ^ key)) return;
  h.log(key, texts, n);
}

}  // namespace internal

}  // namespace Mox
