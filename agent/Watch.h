#pragma once
// Prints every change of the mirrored models as the library makes it: one line per change,
// "<entity> <attribute>: <new value as JSON>", "<entity> <map>[<key>]: <value>" or "... removed",
// "added <entity>" and "removed <entity>". It is one generic observer on the entities' wrappers,
// so every attribute the schema gives a type shows without a line of its own here; a value its
// wrapper refuses to hand out still gives its line, "<entity> <attribute> changed". A wrapper is
// made for every entity the moment its collection announces it, so nothing is missed; lines are
// printed only while printing is on (the agent turns it on after the first synchronisation, so
// that the initial load is printed once, as the inventory).
//
// Events come on the library's worker threads with the activity lock held; the sink is called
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
  void watch(const Mox::Ptr<Mox::Entity>& root);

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
