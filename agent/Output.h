#pragma once
// What the agent prints: each server's part once it is there (a tree or one JSON object), then,
// with --watch, that part's change lines. Change lines are made on the workers under the activity
// lock and written by the main thread; each server has its own watch, so that its lines start once
// its part has been printed.

#include <mutex>
#include <string>
#include <vector>

#include "agent/Console.h"
#include "agent/Options.h"
#include "agent/Watch.h"
#include "agent/Waiting.h"
#include "inventory/Inventory.h"
#include "platform/StateDb.h"

namespace ombrix::agent {

class Output {
 public:
  Output(const AgentOptions& o, Console& console, Wakeup& wake);

  ChangeWatch& viChanges() { return viChanges_; }  // vCenter's inventory
  ChangeWatch& vsChanges() { return vsChanges_; }  // vShield's model

  // Prints the parts that are given (null: left out); with --watch, their change lines follow from
  // the very next change on. The output is written outside the activity lock, so a slow reader of
  // it does not hold the library up.
  void print(const Ombrix::VI::Ptr& vi, const Ombrix::VS::Ptr& vs);
  // Writes the change lines noted since the last call.
  void flushChanges();

 private:
  void noteChange(const std::string& line);
  // The caller holds the activity lock.
  std::string render(const Ombrix::VI::Ptr& vi, const Ombrix::VS::Ptr& vs) const;

  const AgentOptions& o_;
  Console& console_;
  Wakeup& wake_;
  std::mutex changesMutex_;
  std::vector<std::string> changeLines_;
  ChangeWatch viChanges_;
  ChangeWatch vsChanges_;
};

}  // namespace ombrix::agent
