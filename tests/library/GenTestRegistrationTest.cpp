// The generator's test unit registers at program start (MOX_INTROSPECTION_RECORD, set by CTest):
// its stream is compared with GenTest.txt (GoldenStreamTest.cpp), and its descriptors, which use
// every attribute kind of the type language, are walked against that stream.
#include <gtest/gtest.h>

#include "tests/library/SchemaWalk.h"
#include "tests/moxgen/GenTest.h"

namespace {

TEST(GenTestRegistration, SchemaWalk) {
  ASSERT_NE(OmbrixTest::recorder(), nullptr) << "run through ctest: it sets MOX_INTROSPECTION_RECORD";
  OmbrixTest::expectRegisteredAsDescribed(GenTest::moxUnit_GenTest());
  // The unregistered ones it declares: hand-written state, a queue's metadata.
  for (const auto& [type, id] : {std::pair{GenTest::Worker::_fwkType(), 130u}, std::pair{GenTest::Tree::_fwkType(), 273u}}) {
    for (const auto& a : type->attributeQ()) EXPECT_NE(a->id(), id) << a->name().str();
  }
}

}  // namespace
