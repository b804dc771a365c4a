// What the library's units register while it loads, recorded (MOX_INTROSPECTION_RECORD, set by
// CTest) and compared per unit with a golden file written from the registered schema's tables.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "inventory/Inventory.h"
#include "mox/GenericIfBuiltin.h"
#include "mox/Introspection.h"
#include "vcenter/OmbrixSm.h"
#include "vshield/DraskelSm.h"
#include "webservice/WebServiceThread.h"
#include "webservice/WebServiceTypes.h"

namespace {

std::vector<std::string> goldenUnits() {
  std::vector<std::string> units;
  std::stringstream list(OMBRIX_GOLDEN_UNITS);
  for (std::string u; std::getline(list, u, ',');) units.push_back(u);
  return units;
}

std::string golden(const std::string& unit) {
  std::ifstream in(std::string(OMBRIX_REGISTRATION_FIXTURES) + "/" + unit + ".txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Mox::RecordingIntrospectionReactor* recorder() {
  return dynamic_cast<Mox::RecordingIntrospectionReactor*>(Mox::IntrospectionReactor::global().ptr());
}

class RegistrationGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(RegistrationGolden, StreamMatchesGoldenFile) {
  // Uses the library, so that it is loaded however the program is linked.
  ASSERT_NE(Ombrix::WebServiceRequest::_fwkType(), nullptr);
  Mox::RecordingIntrospectionReactor* r = recorder();
  ASSERT_NE(r, nullptr) << "run through ctest: it sets MOX_INTROSPECTION_RECORD";
  const std::string expected = golden(GetParam());
  ASSERT_FALSE(expected.empty()) << "no golden file for " << GetParam();
  EXPECT_EQ(r->unitText(Mox::String8(GetParam())).str(), expected);
  EXPECT_TRUE(r->balanced());
}

INSTANTIATE_TEST_SUITE_P(Units, RegistrationGolden, ::testing::ValuesIn(goldenUnits()),
                         [](const auto& info) { return info.param; });

TEST(Registration, OnceAtLoadAndNeverAgain) {
  Mox::RecordingIntrospectionReactor* r = recorder();
  ASSERT_NE(r, nullptr);
  const std::size_t before = r->lines().size();
  Ombrix::_fwkTypeRegister_WebServiceTypes();
  EXPECT_EQ(Ombrix::SoapRequest::_fwkType(), Ombrix::SoapRequest::_fwkType());
  EXPECT_EQ(r->lines().size(), before);

  // A type object is made once: the getter, an object's own, and one entry among its base's
  // derived types.
  auto request = Ombrix::connectRequestFactory(Mox::Name("c"));
  EXPECT_EQ(request->fwkType(), Ombrix::ConnectRequest::_fwkType());
  EXPECT_EQ(request->fwkType()->base(), Ombrix::SoapRequest::_fwkType());
  int entries = 0;
  for (const auto& d : Ombrix::WebServiceRequest::_fwkType()->derivedTypeQ()) {
    entries += d.ptr() == Ombrix::SoapRequest::_fwkType();
  }
  EXPECT_EQ(entries, 1);
}

TEST(Registration, LeavesTheTypeObjectsFilled) {
  // The type objects answer what the registry was told: the queue of a derived type starts with
  // its base's copies; an enumeration's value attribute is its "value".
  Mox::MoxType* rest = Ombrix::RestRequest::_fwkType();
  ASSERT_NE(rest->attr("toEndPoint"), nullptr);
  EXPECT_EQ(rest->attr("toEndPoint")->id(), 391u);
  EXPECT_EQ(rest->attr("vsDataType")->valueType(), Ombrix::_fwkType_VsDataType());
  Mox::MoxType* batched = Ombrix::BatchedRestRequest::_fwkType();
  ASSERT_EQ(batched->attributeQ().size(), rest->attributeQ().size() + 1);
  EXPECT_EQ(batched->attr("restRequest")->keyAttr().ptr(), batched->attr("name"));
  EXPECT_EQ(Ombrix::RestResponse::_fwkType()->attributeQ().size(),
            Ombrix::WebServiceResponse::_fwkType()->attributeQ().size());
  Mox::MoxType* kind = Ombrix::_fwkType_SoapResponseType();
  EXPECT_EQ(kind->valAttr(), kind->attr("value"));
  EXPECT_EQ(Mox::MoxType::typeNode("Ombrix::UpdateHostNwInfoRequest"), Ombrix::UpdateHostNwInfoRequest::_fwkType());
}

TEST(Registration, DerivedObjectTypesKeepTheirOwnOverride) {
  // A derived type's node holds its own override, without the bit that marks the base's operation
  // for derived types to supply, under the base's id; its queue holds the base's copy as well.
  struct Case {
    Mox::MoxType* type;
    Mox::MoxType* base;
    const char* name;
    Mox::AttributeId id;
    std::size_t own;  // entries after the base's copies
  };
  const Case cases[] = {
      {Ombrix::SoapThread::_fwkType(), Ombrix::WebServiceThread::_fwkType(), "processWebServiceRequest", 137, 4},
      {Ombrix::RestThread::_fwkType(), Ombrix::WebServiceThread::_fwkType(), "processWebServiceRequest", 137, 4},
      {Ombrix::OmbrixSm::_fwkType(), Ombrix::SoapRequestHandler::_fwkType(), "processSoapRequest", 132, 21},
      {Ombrix::DraskelSm::_fwkType(), Ombrix::RestRequestHandler::_fwkType(), "processRestRequest", 132, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type->qualifiedName().str());
    const Mox::MoxAttr* own = c.type->attr(c.name);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->id(), c.id);
    EXPECT_EQ(own->flags(), Mox::MoxAttr::AttrFlags(0x20001, 0x400));
    EXPECT_EQ(c.base->attr(c.name)->flags(), Mox::MoxAttr::AttrFlags(0x22001, 0x400));
    EXPECT_EQ(c.type->attributeQ().size(), c.base->attributeQ().size() + c.own);
    EXPECT_EQ(c.type->base(), c.base);
  }
}

TEST(Registration, NestedEnumerationsAreNamedBelowTheirOwner) {
  for (Mox::MoxType* id : {Ombrix::SoapException::_fwkType_Id(), Ombrix::RestException::_fwkType_Id()}) {
    EXPECT_EQ(std::string(id->name().view()), "Id");
    EXPECT_EQ(id->valAttr(), id->attr("value"));
    EXPECT_EQ(Mox::MoxType::typeNode(id->fullName().view()), id);
  }
  EXPECT_EQ(std::string(Ombrix::RestException::_fwkType_Id()->fullName().view()), "Ombrix::RestException::Id");
}

TEST(Registration, InventoryKeysDefaultsAndTheBoundedString) {
  // Every entity a collection makes has the framework's key; the root has none.
  for (Mox::MoxType* t : {Ombrix::Vnic::_fwkType(), Ombrix::Vm::_fwkType(), Ombrix::EsxHost::_fwkType(),
                          Ombrix::DVS::_fwkType()}) {
    SCOPED_TRACE(t->qualifiedName().str());
    ASSERT_NE(t->attr("fwkKey"), nullptr);
    EXPECT_EQ(t->attr("fwkKey")->id(), 0u);
  }
  EXPECT_EQ(Ombrix::VI::_fwkType()->attr("fwkKey"), nullptr);
  EXPECT_EQ(Ombrix::Vm::_fwkType()->defaultCollection(), Ombrix::Vm::_fwkType()->attr("vnic"));
  EXPECT_EQ(Ombrix::VI::_fwkType()->defaultCollection(), Ombrix::VI::_fwkType()->attr("vm"));
  EXPECT_EQ(Ombrix::EsxHost::_fwkType()->defaultCollection(), nullptr);

  Mox::MoxType* bounded = Ombrix::BoundedString255::_fwkType();
  Mox::MoxType* string = Mox::Builtin<Mox::String8>::_fwkType();
  EXPECT_EQ(bounded->base(), string);
  ASSERT_NE(bounded->valAttr(), nullptr);
  EXPECT_EQ(bounded->valAttr(), bounded->attr("value"));
  EXPECT_EQ(bounded->valAttr()->valueType(), string);
  int entries = 0;
  for (const auto& d : string->derivedTypeQ()) entries += d.ptr() == bounded;
  EXPECT_EQ(entries, 1);
}

}  // namespace
