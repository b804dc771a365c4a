#include "mox/UnitStartup.h"

#include <mutex>

namespace Mox {

namespace {

struct StartupRecord {
  std::mutex mutex;  // a library loaded later (dlopen) may start its units on another thread
  std::vector<std::string> units;
};

// Made on first use and never destroyed: an initialiser may run before this file's, and a
// library's destructors at exit may still come after it.
StartupRecord& record() {
  static StartupRecord* r = new StartupRecord;
  return *r;
}

}  // namespace

void unitStartIs(const char* unit) {
  StartupRecord& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.units.emplace_back(unit);
}

std::vector<std::string> unitStarts() {
  StartupRecord& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.units;
}

}  // namespace Mox
