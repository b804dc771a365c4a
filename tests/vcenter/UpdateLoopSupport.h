#pragma once
// The update loop against govmomi's simulator: a connected "UpdateThread" state machine whose
// blocking loop runs on a thread of its own, and a way to end that loop from the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "mox/ActivityLock.h"
#include "tests/vcenter/VcenterTestSupport.h"
#include "vcenter/internal/ModuleState.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {

// Runs the blocking CheckForUpdatesRequest on a thread of its own, as the update worker would.
// The loop leaves only by a failed call: stop() logs the library's session out through a second
// connection that carries the session's cookie, and lets the pending wait return with a change
// from the simulator, so that the next WaitForUpdates fails as not authenticated.
class UpdateLoop {
 public:
  UpdateLoop(Mox::Ptr<Ombrix::OmbrixSm> sm, std::string caFile) : sm_(std::move(sm)), caFile_(std::move(caFile)) {
    // Taken before the loop starts: afterwards the loop's thread owns the binding.
    for (const soap_cookie* c = sm_->vim()->context()->cookies; c != nullptr; c = c->next) {
      if (std::string(c->name) == "vmware_soap_session") {
        cookie_ = c->value;
      }
    }
    auto request = Ombrix::checkForUpdatesRequestFactory("checkForUpdates");
    request->blockIs(true);
    thread_ = std::thread([this, request] {
      VimBinding::blockSigPipeInCallingThread();
      sm_->processSoapRequest(request);
      ended_ = true;
    });
  }
  ~UpdateLoop() {
    if (thread_.joinable()) thread_.join();
  }
  UpdateLoop(const UpdateLoop&) = delete;
  UpdateLoop& operator=(const UpdateLoop&) = delete;

  bool ended() const { return ended_; }

  // wake: a simulator change that makes the pending WaitForUpdates return.
  void stop(const std::function<void()>& wake) {
    VimBinding other;
    VimSessionOptions options;
    options.tls.caFile = caFile_;
    ASSERT_EQ(other.reset(sm_->vim()->endpoint(), options), SOAP_OK);
    ASSERT_FALSE(cookie_.empty());
    header_ = "Cookie: vmware_soap_session=" + cookie_;
    other.context()->http_extra_header = header_.c_str();
    Ombrix::logout(&other);
    wake();
    thread_.join();
  }

 private:
  Mox::Ptr<Ombrix::OmbrixSm> sm_;
  std::string caFile_;
  std::string cookie_, header_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

// Polls cond under the activity lock until it holds or the time is up.
inline bool eventually(const std::function<bool()>& cond, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      Mox::ActivityLockAnchor lock;
      if (cond()) return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

inline const char* const kWake = "rename-portgroup DC0_DVPG0 DC0_DVPG0-woken";

// The entity of the VM whose display name is name (VMkernel VMs have the name "VMKernel").
inline Ombrix::Vm::Ptr vmNamed(const Ombrix::VI& vi, const std::string& name) {
  for (auto it = vi.vmIteratorConst(); it; ++it) {
    if (it->vmName() == name) return Ombrix::Vm::Ptr(const_cast<Ombrix::Vm*>(it.ptr()));
  }
  return nullptr;
}

inline std::set<std::string> vmNames(const Ombrix::VI& vi) {
  std::set<std::string> names;
  for (auto it = vi.vmIteratorConst(); it; ++it) {
    if (it->vmName() != "VMKernel") names.insert(it->vmName().str());
  }
  return names;
}

inline Ombrix::PortGroup::Ptr portGroupNamed(const Ombrix::VI& vi, const std::string& prefix) {
  for (auto it = vi.portGroupIteratorConst(); it; ++it) {
    if (it->pgName().view().substr(0, prefix.size()) == prefix) {
      return Ombrix::PortGroup::Ptr(const_cast<Ombrix::PortGroup*>(it.ptr()));
    }
  }
  return nullptr;
}

template <class It>
int count(It it) {
  int n = 0;
  for (; it; ++it) ++n;
  return n;
}

// A simulator with the default model and a connected "UpdateThread" state machine whose loop the
// test starts and stops.
class LoopOnSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VimBinding::blockSigPipeInCallingThread(), 0);
    Ombrix::moduleRefsClear();
    parts.configure(simulator.url(), "user", "pass", caFile());
  }
  void TearDown() override {
    if (loop) loop->stop([&] { simulator.command(kWake); });
  }

  std::string caFile() const { return certDir.path + "/ca.pem"; }
  void connect() {
    sm = parts.make("UpdateThread");
    sm->processSoapRequest(Ombrix::connectRequestFactory("connect"));
    ASSERT_EQ(parts.state(), Ombrix::sessionConnected) << parts.soapStatus->lastErrorText();
  }
  // Starts the loop and waits for its first update set.
  void startLoop() {
    loop = std::make_unique<UpdateLoop>(sm, caFile());
    ASSERT_TRUE(eventually([&] { return !sm->version().empty(); }));
  }
  void stopLoop() {
    loop->stop([&] { EXPECT_EQ(simulator.command(kWake), "ok"); });
    loop.reset();
  }
  void command(const std::string& line) { ASSERT_EQ(simulator.command(line), "ok") << line; }

  TempDir certDir;
  PeerProcess simulator{{OMBRIX_VCSIM, "-cert-dir", certDir.path}};
  StateMachineParts parts;
  Mox::Ptr<Ombrix::OmbrixSm> sm;
  std::unique_ptr<UpdateLoop> loop;
};

}  // namespace ombrix::test
