#pragma once
// Levelled developer traces. A facility ("Ombrix") has an on flag and one flag per level 0 to 9;
// every TraceHandle of that name shares them. A trace statement is the MOX_TRACE macro: when the
// facility or the level is off (and no coverage stream is set) it costs one load and a test, and
// builds no text.
//
// Switching facilities on: the environment variable OMBRIX_TRACE, read when the first facility is
// created, or traceConfigIs() with the same text:
//   OMBRIX_TRACE='Ombrix'            every level of Ombrix
//   OMBRIX_TRACE='Ombrix=0-6,9'      levels 0 to 6 and 9
//   OMBRIX_TRACE='Ombrix=off;*=0'    Ombrix off, level 0 of every other facility
// Entries are separated by ';'; '*' names every facility; levels are digits and ranges separated
// by ',', or 'all', or 'off'. Later entries win.
//
// Trace lines go to a sink the host agent may replace; the default writes to standard error
// "<seconds> <facility>/<level> <unit>:<line> <function>: <text>".

#include <atomic>
#include <functional>
#include <iosfwd>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "mox/String.h"

namespace Mox {

namespace internal {
struct TraceFacility;
}

class TraceHandle {
 public:
  static constexpr int kLevels = 10;
  static constexpr U32 kOnBit = 1u << 15;

  // defaultOn: when no setting names the facility, it starts on with level 0 (errors) only.
  TraceHandle(String8 facility, bool defaultOn);
  TraceHandle(const TraceHandle&) = delete;
  TraceHandle& operator=(const TraceHandle&) = delete;

  const String8& name() const noexcept;
  // True when the facility is on and level is on.
  bool isOn(int level) const noexcept {
    if (level < 0 || level >= kLevels) return false;
    U32 want = kOnBit | (1u << level);
    return (bits_->load(std::memory_order_relaxed) & want) == want;
  }
  bool on() const noexcept { return bits_->load(std::memory_order_relaxed) & kOnBit; }
  void onIs(bool b) noexcept;
  bool levelOn(int level) const noexcept;
  void levelIs(int level, bool b) noexcept;

 private:
  internal::TraceFacility* facility_;
  std::atomic<U32>* bits_;
};

// When set, every trace statement reaches traceHelper, with on false where it is off, and
// traceHelper writes one line per statement reached here: "<unit>:<line> <function> <level> <on>".
inline std::atomic<std::ostream*> coverageStream_{nullptr};

// The text stream of one trace statement: doubles with 12 significant digits, bools as 1 or 0.
// Each streamed piece is cut at kOutsideTextMaxBytes (appendCut), so a huge outside text cannot
// make a huge line; texts are cut before they are copied, other values after they are written.
class TraceStream : public std::ostringstream {
 public:
  TraceStream() { precision(12); }

  template <class T>
  TraceStream& operator<<(const T& v) {
    std::ostream& os = *this;
    if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::is_pointer_v<T>) {
      const std::string_view text(v);
      if (text.size() <= kOutsideTextMaxBytes) {
        os << text;
      } else {
        std::string cut;
        appendCut(cut, text);
        os << cut;
      }
    } else {
      const std::streampos before = tellp();
      os << v;
      if (before != std::streampos(-1)) cutFrom(static_cast<std::size_t>(before));
    }
    return *this;
  }
  TraceStream& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    manipulator(*this);
    return *this;
  }
  TraceStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    manipulator(*this);
    return *this;
  }

 private:
  // Cuts what the last piece wrote, from position from on, when it is longer than the bound.
  void cutFrom(std::size_t from);
};

void traceHelper(const String8& facility, const char* activity, const std::ostringstream& text, int level, bool on,
                 const char* file, int line, const char* function);

struct TraceRecord {
  const String8& facility;
  int level;
  const char* unit;  // file name without directories
  int line;
  const char* function;
  std::string_view text;
  double time;  // Mox::now()
};
using TraceSink = std::function<void(const TraceRecord&)>;
// Replaces the sink; an empty function restores standard error.
void traceSinkIs(TraceSink sink);

// Applies a setting in the OMBRIX_TRACE syntax to the existing and the later facilities.
// Malformed entries are skipped; the result says whether every entry was understood.
bool traceConfigIs(std::string_view setting);
// Forgets the settings made since start, so facilities made later follow OMBRIX_TRACE alone (tests
// start from there); facilities that exist keep their switches.
void resetTraceSettings();

}  // namespace Mox

// Declares a unit's trace handle accessor; the handle is made by the unit's first trace.
#define MOX_TRACE_HANDLE(accessor, facility)                 \
  [[maybe_unused]] static ::Mox::TraceHandle& accessor() {   \
    static ::Mox::TraceHandle moxTraceHandle(facility, false); \
    return moxTraceHandle;                                   \
  }

// MOX_TRACE(handle, level, "text " << value << ...): the pieces are evaluated only when the
// trace is live or a coverage stream is set.
#define MOX_TRACE(handle, level, pieces)                                                               \
  do {                                                                                                 \
    const ::Mox::TraceHandle& moxTraceH = (handle);                                                    \
    const bool moxTraceOn = moxTraceH.isOn(level);                                                     \
    if (moxTraceOn || ::Mox::coverageStream_.load(std::memory_order_relaxed)) {                        \
      ::Mox::TraceStream moxTraceS;                                                                    \
      moxTraceS << pieces;                                                                             \
      ::Mox::traceHelper(moxTraceH.name(), "<unknown>", moxTraceS, (level), moxTraceOn, __FILE__, __LINE__, \
                         __func__);                                                                    \
    }                                                                                                  \
  } while (0)
