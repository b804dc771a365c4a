// A process whose registry is inactive while the library loads (MOX_INTROSPECTION_INACTIVE, set by
// CTest): every type object is made and named but stays without attributes, and nothing registers
// once a registry is active.
#include <gtest/gtest.h>

#include "inventory/Inventory.h"
#include "mox/Introspection.h"
#include "vcenter/OmbrixSm.h"
#include "vshield/DraskelSm.h"
#include "webservice/WebServiceThread.h"
#include "webservice/WebServiceTypes.h"

namespace {

// The registered units, each with the number of its types.
struct RegisteredUnit {
  const Mox::UnitInfo& (*info)();
  Mox::U32 types;
};
const RegisteredUnit kUnits[] = {{&Ombrix::moxUnit_WebServiceTypes, 21},
                                 {&Ombrix::moxUnit_WebServiceThread, 9},
                                 {&Ombrix::moxUnit_OmbrixSm, 1},
                                 {&Ombrix::moxUnit_DraskelSm, 1},
                                 {&Ombrix::moxUnit_Inventory, 11}};

TEST(InactiveAtLoad, TypesNamedButNeverRegistered) {
  ASSERT_FALSE(Mox::IntrospectionReactor::global()->isActive()) << "run through ctest: it sets the environment";

  auto expectBare = [] {
    for (const RegisteredUnit& u : kUnits) {
      const Mox::UnitInfo& unit = u.info();
      ASSERT_EQ(unit.typeCount, u.types);
      for (Mox::U32 i = 0; i < unit.typeCount; ++i) {
        Mox::MoxType* t = unit.types[i]();
        SCOPED_TRACE(t->qualifiedName().str());
        EXPECT_FALSE(t->fullName().empty());
        EXPECT_EQ(Mox::MoxType::typeNode(t->fullName().view()), t);
        EXPECT_TRUE(t->attributeQ().empty());
        EXPECT_FALSE(t->hasGenericIfSupport());
      }
    }
  };
  expectBare();
  // The inventory's start-up looked its handles up in nodes without attributes: all null.
  Mox::U32 count = 0;
  const Mox::Ptr<Mox::MoxAttr>* handles = Ombrix::moxAttrHandles_Inventory(count);
  EXPECT_EQ(count, 120u);
  for (Mox::U32 i = 0; i < count; ++i) EXPECT_FALSE(handles[i]) << i;
  EXPECT_EQ(Mox::MoxType::typeNode("Ombrix::WebServiceRequest"), Ombrix::WebServiceRequest::_fwkType());
  EXPECT_EQ(Mox::MoxType::typeNode("Ombrix::RestException::Id"), Ombrix::RestException::_fwkType_Id());

  // An active registry from now on: the getters answer from their caches, and only they and the
  // start-up call the routine.
  auto recorder = Mox::makePtr<Mox::RecordingIntrospectionReactor>();
  Mox::GlobalIntrospectionReactorScope installed(recorder);
  expectBare();
  auto request = Ombrix::restRequestFactory(Mox::Name("r"), Ombrix::VsDataType(0), Ombrix::httpGET);
  EXPECT_EQ(request->fwkType(), Ombrix::RestRequest::_fwkType());
  EXPECT_EQ(Mox::MoxType::typeNode("Ombrix::SoapThread"), Ombrix::SoapThread::_fwkType());
  EXPECT_TRUE(recorder->lines().empty());
}

}  // namespace
