// Hand-written behaviour of the test unit: only what the schema declares as functions.
#include "tests/moxgen/GenTest.h"

namespace GenTest {

void Batch::handleInitialized() {
  kindIs(9);
  initializedIs(true);
}

void Worker::process(const Mox::Ptr<const Request>&) {}
bool Worker::isDone() const { return request_.empty(); }

void SubWorker::process(const Mox::Ptr<const Request>&) { processedIs(processed() + 1); }

}  // namespace GenTest
