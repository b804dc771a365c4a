// A process whose registry is inactive while the library loads (MOX_INTROSPECTION_INACTIVE, set by
// CTest): every type object is made and named but stays without attributes, and nothing registers
// once a registry is active.
#include <gtest/gtest.h>

#include "mox/Introspection.h"
#include "webservice/WebServiceTypes.h"

namespace {

TEST(InactiveAtLoad, WebServiceTypesNamedButNeverRegistered) {
  ASSERT_FALSE(Mox::IntrospectionReactor::global()->isActive()) << "run through ctest: it sets the environment";

  const Mox::UnitInfo& unit = Ombrix::moxUnit_WebServiceTypes();
  ASSERT_EQ(unit.typeCount, 21u);
  auto expectBare = [&] {
    for (Mox::U32 i = 0; i < unit.typeCount; ++i) {
      Mox::MoxType* t = unit.types[i]();
      SCOPED_TRACE(t->qualifiedName().str());
      EXPECT_FALSE(t->fullName().empty());
      EXPECT_EQ(Mox::MoxType::typeNode(t->fullName().view()), t);
      EXPECT_TRUE(t->attributeQ().empty());
      EXPECT_FALSE(t->hasGenericIfSupport());
    }
  };
  expectBare();
  EXPECT_EQ(Mox::MoxType::typeNode("Ombrix::WebServiceRequest"), Ombrix::WebServiceRequest::_fwkType());

  // An active registry from now on: the getters answer from their caches, and only they and the
  // start-up call the routine.
  auto recorder = Mox::makePtr<Mox::RecordingIntrospectionReactor>();
  Mox::GlobalIntrospectionReactorScope installed(recorder);
  expectBare();
  auto request = Ombrix::restRequestFactory(Mox::Name("r"), Ombrix::VsDataType(0), Ombrix::httpGET);
  EXPECT_EQ(request->fwkType(), Ombrix::RestRequest::_fwkType());
  EXPECT_TRUE(recorder->lines().empty());
}

}  // namespace
