// What the library's units register while it loads (MOX_INTROSPECTION_RECORD, set by CTest):
// the streams against golden files (GoldenStreamTest.cpp), the schema walk, and the type objects
// and start-up handles the registrations leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/Inventory.h"
#include "mox/GenericIfBuiltin.h"
#include "mox/Introspection.h"
#include "tests/library/SchemaWalk.h"
#include "vcenter/OmbrixSm.h"
#include "vshield/DraskelSm.h"
#include "webservice/WebServiceThread.h"
#include "webservice/WebServiceTypes.h"

namespace {

using OmbrixTest::recorder;

TEST(Registration, SchemaWalkOfEveryRegisteredUnit) {
  for (const Mox::UnitInfo& (*unit)() : {&Ombrix::moxUnit_WebServiceTypes, &Ombrix::moxUnit_WebServiceThread,
                                         &Ombrix::moxUnit_OmbrixSm, &Ombrix::moxUnit_DraskelSm,
                                         &Ombrix::moxUnit_Inventory}) {
    SCOPED_TRACE(unit().name);
    OmbrixTest::expectRegisteredAsDescribed(unit());
  }
}

TEST(Registration, IdsThatBelongToNoRegisteredAttributeAreAbsent) {
  // Ids the types declare but do not register: queue metadata, hand-written state, the reply
  // processors that take an XML document, and the key the inventory root lacks.
  struct Case {
    Mox::MoxType* type;
    const char* unit;
    std::vector<Mox::AttributeId> ids;
  };
  const Case cases[] = {
      {Ombrix::VI::_fwkType(), "Inventory", {0}},
      {Ombrix::FetchDvPortRequest::_fwkType(), "WebServiceTypes", {517}},
      {Ombrix::RefreshDvPortRequest::_fwkType(), "WebServiceTypes", {517}},
      {Ombrix::LogMsgRequest::_fwkType(), "WebServiceTypes", {514}},
      {Ombrix::WebServiceThread::_fwkType(), "WebServiceThread", {130, 131, 132}},
      {Ombrix::OmbrixSm::_fwkType(), "OmbrixSm", {274}},
      {Ombrix::DraskelSm::_fwkType(), "DraskelSm", {261, 262, 263, 264, 265, 266}},
  };
  for (const Case& c : cases) {
    const std::string owner = c.type->qualifiedName().str();
    const std::vector<OmbrixTest::RecordedAttr> recorded = OmbrixTest::recordedAttrs(c.unit);
    ASSERT_FALSE(recorded.empty()) << c.unit;
    for (Mox::AttributeId id : c.ids) {
      SCOPED_TRACE(owner + " id " + std::to_string(id));
      for (const auto& r : recorded) EXPECT_FALSE(r.owner == owner && r.id == id) << r.name;
      for (const auto& a : c.type->attributeQ()) EXPECT_NE(a->id(), id) << a->name().str();
    }
  }
}

TEST(Registration, InventoryStartUpKeepsOneHandlePerRegisteredAttribute) {
  // Per entity type in the unit's order: isNondestructing, the own attributes by ascending id,
  // then the key, which the root does not have.
  struct Expected {
    Mox::MoxType* type;
    Mox::AttributeId lastOwnId;  // own ids run from 258
    bool key;
  };
  const Expected types[] = {
      {Ombrix::Vnic::_fwkType(), 273, true},      {Ombrix::Vm::_fwkType(), 266, true},
      {Ombrix::Pnic::_fwkType(), 280, true},      {Ombrix::PortGroup::_fwkType(), 266, true},
      {Ombrix::EsxHost::_fwkType(), 274, true},   {Ombrix::IntfToEsxMap::_fwkType(), 265, true},
      {Ombrix::DVS::_fwkType(), 259, true},       {Ombrix::VI::_fwkType(), 278, false},
  };
  Mox::U32 count = 0;
  const Mox::Ptr<Mox::MoxAttr>* handles = Ombrix::moxAttrHandles_Inventory(count);
  ASSERT_EQ(count, 120u);
  Mox::U32 at = 0;
  for (const Expected& e : types) {
    SCOPED_TRACE(e.type->qualifiedName().str());
    std::vector<Mox::AttributeId> want{6};
    for (Mox::AttributeId id = 258; id <= e.lastOwnId; ++id) want.push_back(id);
    if (e.key) want.push_back(0);
    ASSERT_LE(at + want.size(), count);
    for (Mox::AttributeId id : want) {
      const Mox::Ptr<Mox::MoxAttr>& h = handles[at++];
      ASSERT_TRUE(h) << "handle " << at - 1;
      EXPECT_EQ(h->id(), id);
      // The type's own attribute of that name, not a same-named one of another type.
      EXPECT_EQ(h->owner(), e.type);
      EXPECT_EQ(e.type->attr(h->name()), h.ptr());
    }
  }
  EXPECT_EQ(at, count);
  // DVS: exactly these four; dvsName is DVS's own, not VI's.
  std::vector<std::string> dvs;
  for (Mox::U32 i = 94; i < 98; ++i) dvs.push_back(handles[i]->name().str());
  EXPECT_EQ(dvs, (std::vector<std::string>{"isNondestructing", "uuId", "dvsName", "fwkKey"}));
}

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
