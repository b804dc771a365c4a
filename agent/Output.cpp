/*
 * Prints model snapshots and passes change lines between threads through one shared list.
 * noteChange, called back by both watches, appends a line and wakes the waiter; flushChanges later
 * takes the whole list and writes it. print switches a server's watch on, so that its lines come
 * after its snapshot.
 */
#include "agent/Output.h"

#include "agent/InventoryTree.h"
#include "agent/Json.h"
#include "agent/ModelJson.h"
#include "mox/ActivityLock.h"

namespace ombrix::agent {

using namespace Ombrix;

Output::Output(const AgentOptions& o, Console& console, Wakeup& wake)
    : o_(o),
      console_(console),
      wake_(wake),
      viChanges_([this](const std::string& l) { noteChange(l); }),
      vsChanges_([this](const std::string& l) { noteChange(l); }) {}

void Output::noteChange(const std::string& line) {
  {
    // Released before the poke, so the woken thread does not find the mutex still held.
    std::lock_guard<std::mutex> lock(changesMutex_);
    changeLines_.push_back(line);
  }
  wake_.poke();
}

// --once prints both parts in one go (one JSON object), --watch each server's part as soon as that
// server has answered.
std::string Output::render(const VI::Ptr& vi, const VS::Ptr& vs) const {
  if (o_.json) {
    JsonWriter w;
    w.beginObject();
    if (vi) {
      w.key("vi");
      writeJson(w, *vi);
    }
    if (vs) {
      w.key("vs");
      writeJson(w, *vs);
    }
    w.endObject();
    return w.take();
  }
  std::string text;
  if (vi) text += inventoryTree(*vi);
  if (vi && o_.hints) text += neighbourMap(*vi);
  if (vs) text += vshieldTree(*vs);
  return text;
}

void Output::print(const VI::Ptr& vi, const VS::Ptr& vs) {
  std::string text;
  {
    Mox::ActivityLockAnchor lock;
    if (!console_.quiet()) text = render(vi, vs);
    // Switched on under the same lock as the rendering: a change made between the two would
    // otherwise be in neither the snapshot nor the lines.
    if (o_.watch && vi) viChanges_.printingIs(true);
    if (o_.watch && vs) vsChanges_.printingIs(true);
  }
  console_.out(text);
}

void Output::flushChanges() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(changesMutex_);
    // The swap empties the shared list at once, so noteChange never waits for the console.
    lines.swap(changeLines_);
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  if (!text.empty()) console_.out(text);
}

}  // namespace ombrix::agent
