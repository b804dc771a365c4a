#pragma once
// Prints every change of the mirrored models as the library makes it, from reactors: one line per
// change, "<entity> <attribute>: <new value as JSON>", "added <entity>" and "removed <entity>".
// A reactor is attached to every entity the moment its collection announces it, so nothing is
// missed; lines are printed only while printing is on (the agent turns it on after the first
// synchronisation, so that the initial load is printed once, as the inventory).
//
// Reactors run on the library's worker threads with the activity lock held; the sink is called
// there. Create, switch and destroy a ChangeWatch under the activity lock.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "inventory/Inventory.h"
#include "platform/StateDb.h"

namespace ombrix::agent {

class ChangeWatch {
 public:
  using Sink = std::function<void(const std::string& line)>;

  explicit ChangeWatch(Sink sink);
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // Watches a model root and, from now on, everything below it.
  void watch(const Ombrix::VI::Ptr& vi);
  void watch(const Ombrix::VS::Ptr& vs);

  void printingIs(bool on) { printing_.store(on); }
  bool printing() const { return printing_.load(); }

  // Called by the reactors.
  void line(const std::string& text) const;

  struct Roots;

 private:
  Sink sink_;
  std::atomic<bool> printing_{false};
  std::unique_ptr<Roots> roots_;
};

// How an entity is named in the change lines: "vm web-01 (vm-31)", "host esx-01 (host-21) pnic
// vmnic0", "inventory" for the root.
std::string entityPath(const Mox::Entity& e);

}  // namespace ombrix::agent
