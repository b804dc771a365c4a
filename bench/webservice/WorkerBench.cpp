// Cost of handing requests to a worker: the locked enqueue with its post, the consumer's wake-up,
// locked dequeue and the call of the handler, for one request at a time and for a burst.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "mox/ActivityLock.h"
#include "webservice/WebServiceThread.h"

namespace Ombrix {
namespace {

class CountingHandler : public SoapRequestHandler {
 public:
  CountingHandler() : SoapRequestHandler(nullptr, nullptr) {}
  void processSoapRequest(const SoapRequest::PtrConst&) override {
    std::lock_guard<std::mutex> g(m_);
    ++done_;
    cv_.notify_one();
  }
  void waitFor(long count) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return done_ >= count; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  long done_ = 0;
};

// Posts `burst` requests, then waits until the handler has run them all.
void BM_PostAndProcess(benchmark::State& state) {
  const long burst = state.range(0);
  auto handler = Mox::makePtr<CountingHandler>();
  SoapThread::Ptr worker = soapThreadFactory(handler);
  ConnectRequest::PtrConst request = connectRequestFactory("bench");
  long posted = 0;
  for (auto _ : state) {
    for (long i = 0; i < burst; ++i) worker->addWebServiceRequest(request);
    posted += burst;
    handler->waitFor(posted);
  }
  state.SetItemsProcessed(posted);
  Mox::ActivityLockAnchor section;
  worker = nullptr;
}
BENCHMARK(BM_PostAndProcess)->Arg(1)->Arg(64)->UseRealTime();

}  // namespace
}  // namespace Ombrix
