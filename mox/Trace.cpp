/*
 * Keeps one set of level bits per named facility and turns enabled trace calls into records for a
 * sink or stderr. Settings from OMBRIX_TRACE and traceConfigIs go into one ordered list;
 * traceConfigIs also applies its own at once to the facilities already made, and a new facility
 * gets the whole list. A TraceHandle reads and changes its facility's bits without a lock, while
 * the registry's mutex covers the facility list, the settings and the sink. traceHelper doesn't
 * test the bits itself: its caller passes the outcome in as on.
 */
#include "mox/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "mox/Clock.h"

namespace Mox {

namespace internal {

// Facilities live until the process ends, so handles destroyed at exit leave nothing dangling.
struct TraceFacility {
  explicit TraceFacility(String8 n) : name(std::move(n)) {}
  String8 name;
  std::atomic<U32> bits{0};
};

}  // namespace internal

namespace {

using internal::TraceFacility;
constexpr U32 kAllLevels = (1u << TraceHandle::kLevels) - 1;

struct Setting {
  std::string facility;  // "*" for all
  U32 bits;
};

struct Registry {
  std::mutex mutex;
  std::vector<TraceFacility*> facilities;
  // Order matters: applySettings runs through the whole list, so a later entry overrides an
  // earlier one for the same facility.
  std::vector<Setting> settings;
  std::vector<Setting> environment;  // what OMBRIX_TRACE said
  std::shared_ptr<const TraceSink> sink;
  std::mutex outputMutex;  // coverage stream writes
};

// Reads "all", "off" or a comma list of digits and ranges: "0,3-5" sets level bits 1 + 8 + 16 + 32
// = 57, plus kOnBit. An empty spec gives kOnBit with no levels. On failure bits is left untouched.
bool parseLevels(std::string_view spec, U32& bits) {
  if (spec == "all") {
    bits = TraceHandle::kOnBit | kAllLevels;
    return true;
  }
  if (spec == "off") {
    bits = 0;
    return true;
  }
  U32 levels = 0;
  while (!spec.empty()) {
    std::size_t comma = spec.find(',');
    std::string_view item = spec.substr(0, comma);
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (item.size() == 1 && digit(item[0])) {
      levels |= 1u << (item[0] - '0');
    } else if (item.size() == 3 && digit(item[0]) && item[1] == '-' && digit(item[2]) && item[0] <= item[2]) {
      for (char c = item[0]; c <= item[2]; ++c) levels |= 1u << (c - '0');
    } else {
      return false;
    }
  }
  bits = TraceHandle::kOnBit | levels;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits entries at ';'. A bad entry makes the result false but the others are still taken:
// "a=1;b=x;c" yields a with level 1 and c, which has no '=', with all levels.
bool parseSetting(std::string_view text, std::vector<Setting>& out) {
  bool ok = true;
  while (!text.empty()) {
    std::size_t semi = text.find(';');
    std::string_view entry = trim(text.substr(0, semi));
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    if (entry.empty()) continue;
    std::size_t eq = entry.find('=');
    std::string_view name = trim(entry.substr(0, eq));
    U32 bits = TraceHandle::kOnBit | kAllLevels;
    if (name.empty() || (eq != std::string_view::npos && !parseLevels(trim(entry.substr(eq + 1)), bits))) {
      ok = false;
      continue;
    }
    out.push_back({std::string(name), bits});
  }
  return ok;
}

// Applies the settings that name f, in order; reports whether any did.
bool applySettings(const std::vector<Setting>& settings, TraceFacility& f) {
  bool any = false;
  for (const Setting& s : settings) {
    // No early exit after a match, so "*=off;net=all" leaves net on, while "net=all;*=off" turns
    // it off.
    if (s.facility != "*" && f.name != s.facility) continue;
    f.bits.store(s.bits, std::memory_order_relaxed);
    any = true;
  }
  return any;
}

Registry& registry() {
  // The registry is never deleted, so handles and trace calls that run during process exit can
  // still use it.
  static Registry* r = [] {
    auto* reg = new Registry;
    if (const char* env = std::getenv("OMBRIX_TRACE")) {
      if (!parseSetting(env, reg->settings))
        std::fprintf(stderr, "OMBRIX_TRACE: some entries were not understood and are ignored: %s\n", env);
      reg->environment = reg->settings;
    }
    return reg;
  }();
  return *r;
}

// Finds or creates the facility under the lock, so handles of the same name share one set of bits.
// defaultOn counts only at creation, and only when no setting matches; a "*=off" entry therefore
// beats it.
TraceFacility* facilityNamed(const String8& name, bool defaultOn) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  for (TraceFacility* f : r.facilities)
    if (f->name == name) return f;
  auto* f = new TraceFacility(name);
  if (!applySettings(r.settings, *f) && defaultOn) f->bits.store(TraceHandle::kOnBit | 1u, std::memory_order_relaxed);
  r.facilities.push_back(f);
  return f;
}

const char* unitOf(const char* file) {
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

void writeToStderr(const TraceRecord& t) {
  std::string line = std::string(format("%.6f ", t.time).view());
  line.append(t.facility.view()).append("/").append(std::to_string(t.level)).append(" ");
  line.append(t.unit).append(":").append(std::to_string(t.line)).append(" ").append(t.function).append(": ");
  for (char c : t.text) line += c == '\n' ? ' ' : c;
  line += '\n';
  // One call for the whole line keeps lines from different threads from mixing.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

// bits_ is taken through facility_, so the class must declare facility_ first.
TraceHandle::TraceHandle(String8 facility, bool defaultOn)
    : facility_(facilityNamed(facility, defaultOn)), bits_(&facility_->bits) {}

const String8& TraceHandle::name() const noexcept { return facility_->name; }

// Touches kOnBit alone, so the chosen levels survive switching off and on again.
void TraceHandle::onIs(bool b) noexcept {
  if (b) bits_->fetch_or(kOnBit, std::memory_order_relaxed);
  else bits_->fetch_and(~kOnBit, std::memory_order_relaxed);
}

bool TraceHandle::levelOn(int level) const noexcept {
  // The range test must come before the shift, which is undefined for a negative or too large
  // count.
  return level >= 0 && level < kLevels && (bits_->load(std::memory_order_relaxed) & (1u << level));
}

void TraceHandle::levelIs(int level, bool b) noexcept {
  if (level < 0 || level >= kLevels) return;
  if (b) bits_->fetch_or(1u << level, std::memory_order_relaxed);
  else bits_->fetch_and(~(1u << level), std::memory_order_relaxed);
}

bool traceConfigIs(std::string_view setting) {
  std::vector<Setting> parsed;
  bool ok = parseSetting(setting, parsed);
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  for (TraceFacility* f : r.facilities) applySettings(parsed, *f);
  // Kept for facilities created later, which facilityNamed sets up from this list.
  r.settings.insert(r.settings.end(), parsed.begin(), parsed.end());
  return ok;
}

void resetTraceSettings() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  // Facilities that already exist keep their bits; the restored list takes effect for those
  // created from here on.
  r.settings = r.environment;
}

void traceSinkIs(TraceSink sink) {
  // An empty sink becomes a null pointer, which sends records back to stderr.
  auto s = sink ? std::make_shared<const TraceSink>(std::move(sink)) : nullptr;
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  r.sink = std::move(s);
}

void TraceStream::cutFrom(std::size_t from) {
  const std::streampos end = tellp();
  // tellp gives -1 on a failed stream, which is left as it is. Otherwise only the text after from
  // is measured: with from 10 and end 5000, 4990 bytes exceed 4096 and are cut.
  if (end == std::streampos(-1) || static_cast<std::size_t>(end) - from <= kOutsideTextMaxBytes) return;
  const std::string all = str();
  std::string kept = all.substr(0, from);
  appendCut(kept, std::string_view(all).substr(from));
  str(std::move(kept));
  // Replacing the buffer can put the write position back at the start, where the next output would
  // overwrite the kept text.
  seekp(0, std::ios_base::end);
}

void traceHelper(const String8& facility, const char* activity, const std::ostringstream& text, int level, bool on,
                 const char* file, int line, const char* function) {
  (void)activity;
  Registry& r = registry();
  const char* unit = unitOf(file);
  // Comes before the test of on, so calls that are switched off are recorded too, with a final 0.
  if (std::ostream* cov = coverageStream_.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> g(r.outputMutex);
    *cov << unit << ':' << line << ' ' << function << ' ' << level << ' ' << (on ? 1 : 0) << '\n';
  }
  if (!on) return;
  std::string body = text.str();
  TraceRecord t{facility, level, unit, line, function, body, now()};
  std::shared_ptr<const TraceSink> sink;
  {
    // Only the pointer is copied under the lock. The sink then runs unlocked, so it may itself
    // trace or call traceSinkIs without deadlock, and the copy keeps it alive if another thread
    // replaces it. It can be called from several threads at once.
    std::lock_guard<std::mutex> g(r.mutex);
    sink = r.sink;
  }
  if (sink) (*sink)(t);
  else writeToStderr(t);
}

}  // namespace Mox
