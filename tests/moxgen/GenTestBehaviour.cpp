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

namespace GenTest {

void Checked::checkEven(Mox::U32 value) const {
  if (value % 2) Mox::throwRangeException("odd");
}
void Checked::checkEntry(const Mox::String8&, Mox::U32 value) const { checkEven(value); }
void Checked::checkLeaf(Mox::U32, const Mox::Ptr<Leaf>& value) const { checkEven(value->weight()); }
void Checked::checkLeafRef(const Mox::Ptr<const Leaf>& value) const { checkEven(value->weight()); }

}  // namespace GenTest

namespace GenTest {

Mox::String8 Account::display(Mox::U32 n) { return Mox::valueToStrep(static_cast<Mox::U64>(n)); }

}  // namespace GenTest
