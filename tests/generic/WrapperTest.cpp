// The generated wrappers: what they present, their type checks, copies, and what a wrapper made
// on nothing (or on an object of another type) does.

#include <gtest/gtest.h>

#include "mox/GenericIfBuiltin.h"
#include "tests/support/Errors.h"
#include "webservice/WebServiceTypes.h"

namespace {

using Mox::GenericIf;
using Op = GenericIf::AttributeOp;
using MoxTest::errorText;

// The wrapper's type comes from the object and not from the static pointer type: a PtrInterface
// pointer to a BatchedRestRequest gives a BatchedRestRequest wrapper.
Mox::Ptr<GenericIf> wrap(Mox::PtrInterface* object, bool isConst = false) {
  return Mox::MoxType::genericIf(object, isConst);
}

TEST(Wrapper, AcceptsItsTypeAndEveryBaseAndRefusesAnother) {
  auto batch = Ombrix::batchedRestRequestFactory("b", Ombrix::vsCluster, Ombrix::httpGET);
  auto w = wrap(batch.ptr());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->type(), Ombrix::BatchedRestRequest::_fwkType());
  for (Mox::MoxType* t : {Ombrix::BatchedRestRequest::_fwkType(), Ombrix::RestRequest::_fwkType(),
                          Ombrix::WebServiceRequest::_fwkType(), Mox::Entity::_fwkType()}) {
    // Each of the four types gets the same address, the object's own.
    EXPECT_EQ(w->voidPtrIs(Mox::Ptr<Mox::MoxType const>(t)), static_cast<void const*>(batch.ptr())) << t->name();
  }
  EXPECT_EQ(errorText<Mox::TypeException>([&] { w->voidPtrIs(Mox::Ptr<Mox::MoxType const>(Ombrix::SoapRequest::_fwkType())); }),
            "BatchedRestRequest");
}

TEST(Wrapper, ReadsAndWritesThroughEveryLevel) {
  auto req = Ombrix::counterUpdateRequestFactory("c");
  auto w = wrap(req.ptr());
  // A set returns null and writes into req itself, so the 7 is visible through the entity's own
  // accessor at once.
  EXPECT_EQ(w->attributeOp(Op(258, Op::opSet), nullptr, Mox::genericIfOfValue(Mox::U32(7), false)), nullptr);
  EXPECT_EQ(req->socket(), 7u);
  auto read = w->attributeOp(Op(258, Op::opGet), nullptr, nullptr);
  EXPECT_EQ(*read->voidPtrAs<Mox::U32>(Mox::Builtin<Mox::U32>::_fwkType()), 7u);
}

TEST(Wrapper, OfAnObjectOfAnotherTypePresentsNothingAndEveryOperationIsATypeError) {
  auto block = Ombrix::blockPortRequestFactory("b");
  // genericIf_ is asked of a chosen type instead of the object's own, which is how the mismatch
  // arises. A wrapper still comes back; the error waits for the first operation, at id 514 as well
  // as at 258 and the name, and carries ConnectRequest, the wrapper's type.
  auto w = Ombrix::ConnectRequest::_fwkType()->genericIf_(block.ptr(), false);
  ASSERT_TRUE(w);
  EXPECT_EQ(errorText<Mox::TypeException>([&] { w->attributeOp(Op(514, Op::opGet), nullptr, nullptr); }), "ConnectRequest");
  EXPECT_EQ(errorText<Mox::TypeException>([&] { w->attributeOp(Op(258, Op::opGet), nullptr, nullptr); }), "ConnectRequest");
  EXPECT_EQ(errorText<Mox::TypeException>([&] { w->attributeOp(Op(Mox::kNameAttrId, Op::opGet), nullptr, nullptr); }),
            "ConnectRequest");
  EXPECT_EQ(errorText<Mox::TypeException>([&] { w->voidPtrIs(Mox::Ptr<Mox::MoxType const>(Mox::Entity::_fwkType())); }),
            "ConnectRequest");
  EXPECT_EQ(block->block(), false);
}

TEST(Wrapper, CloneKeepsTheInstanceAndTheConstFlag) {
  auto req = Ombrix::connectRequestFactory("c");
  auto w = wrap(req.ptr(), true);
  auto c = w->clone();
  EXPECT_NE(c.ptr(), w.ptr());
  EXPECT_TRUE(c->isConst());
  // The change is made on the entity after cloning, and the clone still reads true: an entity's
  // wrapper shares its instance, where a value wrapper's clone copies. The const flag passes on to
  // the wrapper that a read returns.
  req->reconnectIs(true);
  auto read = c->attributeOp(Op(514, Op::opGet), nullptr, nullptr);
  EXPECT_TRUE(read->isConst());
  EXPECT_TRUE(*read->voidPtrAs<bool>(Mox::Builtin<bool>::_fwkType()));
  EXPECT_EQ(errorText<Mox::ConstException>([&] { c->attributeOp(Op(514, Op::opSet), nullptr, nullptr); }),
            "attempting to modify a const instance");
}

}  // namespace
