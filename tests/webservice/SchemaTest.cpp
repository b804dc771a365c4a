// The schema facts later registration relies on: the units' types in registration order, kinds,
// bases, constructor arguments and the ids of the irregular attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mox/MoxType.h"
#include "webservice/WebServiceThread.h"
#include "webservice/WebServiceTypes.h"

namespace Ombrix {
namespace {

// Calls the function stored in each slot of unit.types and reads the name from the descriptor
// behind it. Slots are walked by index, so the result keeps the unit's own order and one vector
// comparison checks content and order together.
std::vector<std::string> typeNames(const Mox::UnitInfo& unit) {
  std::vector<std::string> names;
  for (Mox::U32 i = 0; i < unit.typeCount; ++i) names.emplace_back(unit.types[i]()->descriptor()->name());
  return names;
}

// Comparing the full vector makes an added, missing or moved type fail here. The expected order
// puts a base ahead of its derived types, for example RestRequest before BatchedRestRequest, and
// an enumeration ahead of the request it belongs with, as with RestRequestType and RestRequest.
TEST(WebServiceSchema, TypesInRegistrationOrder) {
  EXPECT_EQ(typeNames(moxUnit_WebServiceTypes()),
            (std::vector<std::string>{
                "Ombrix::WebServiceRequest", "Ombrix::RestRequestType", "Ombrix::RestRequest",
                "Ombrix::BatchedRestRequest", "Ombrix::SoapRequestType", "Ombrix::SoapRequest",
                "Ombrix::CounterUpdateRequest", "Ombrix::ConnectRequest", "Ombrix::BlockPortRequest",
                "Ombrix::CheckForUpdatesRequest", "Ombrix::UpdateHostNwInfoRequest", "Ombrix::FetchDvPortRequest",
                "Ombrix::RefreshDvPortRequest", "Ombrix::ConnectionStatusRequest", "Ombrix::LogMsg",
                "Ombrix::LogMsgRequest", "Ombrix::WebServiceResponse", "Ombrix::RestResponse",
                "Ombrix::SoapResponseType", "Ombrix::SoapResponse", "Ombrix::FetchDvPortResponse"}));
  const std::vector<std::string> errors = typeNames(moxUnit_WebServiceThread());
  // Just the last four names are compared, so types placed earlier in this unit may change without
  // touching the test. The subtraction needs a unit with at least four types.
  const std::vector<std::string> tail(errors.end() - 4, errors.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Ombrix::SoapException", "Ombrix::SoapException::Id",
                                            "Ombrix::RestException", "Ombrix::RestException::Id"}));
}

TEST(WebServiceSchema, StableTypeObjectsWithTheirBases) {
  auto request = counterUpdateRequestFactory("c");
  EXPECT_EQ(request->fwkType(), CounterUpdateRequest::_fwkType());
  EXPECT_EQ(CounterUpdateRequest::_fwkType()->base(), SoapRequest::_fwkType());
  EXPECT_EQ(SoapRequest::_fwkType()->base(), WebServiceRequest::_fwkType());
  EXPECT_EQ(BatchedRestRequest::_fwkType()->base(), RestRequest::_fwkType());
  EXPECT_EQ(FetchDvPortResponse::_fwkType()->base(), SoapResponse::_fwkType());
  EXPECT_EQ(std::string(WebServiceResponse::_fwkType()->descriptor()->info().baseName), "Mox::Entity");
  EXPECT_EQ(LogMsg().fwkType(), LogMsg::_fwkType());
  // The counts are tied to the accepted numbers: seven enumerators mean ids 0 to 6, and
  // SoapException::IdInstance refuses 7.
  EXPECT_EQ(_fwkType_SoapRequestType()->descriptor()->info().enumeratorCount, 10u);
  EXPECT_EQ(SoapException::_fwkType_Id()->descriptor()->info().enumeratorCount, 7u);
  // The type object's name is the short nested one, while the descriptor registers the same
  // enumeration as "Ombrix::SoapException::Id".
  EXPECT_EQ(SoapException::_fwkType_Id()->name().str(), "Id");
  EXPECT_EQ(std::string(WebServiceRequest::_fwkType()->descriptor()->info().factory), "");
  EXPECT_EQ(std::string(RestResponse::_fwkType()->descriptor()->info().factory), "restResponseFactory");
}

TEST(WebServiceSchema, IrregularAttributes) {
  const Mox::Type* rest = RestRequest::_fwkType()->descriptor();
  // A fatal check, because the next line indexes into the argument array and must not run on a
  // shorter one.
  ASSERT_EQ(rest->info().ctorArgCount, 3u);
  EXPECT_EQ(std::string(rest->info().ctorArgs[1].typeName), "Ombrix::VsDataType");
  EXPECT_EQ(rest->attr("vsDataType")->kind, Mox::AttrKind::ctorParam);
  EXPECT_EQ(rest->attr(391)->kind, Mox::AttrKind::function);
  EXPECT_EQ(std::string(rest->attr(391)->typeName), "Mox::String");
  EXPECT_TRUE(rest->attr(391)->flags & Mox::kAttrConst);
  EXPECT_TRUE(rest->attr(388)->flags & Mox::kAttrVirtual);
  // Attribute ids are scoped to their type: 514 is a reference set here and an unrelated,
  // unregistered attribute on LogMsgRequest.
  EXPECT_EQ(BatchedRestRequest::_fwkType()->descriptor()->attr(514)->kind, Mox::AttrKind::referenceSet);

  // Queue metadata has an id but no registration and no name.
  for (const Mox::Type* t : {FetchDvPortRequest::_fwkType()->descriptor(), RefreshDvPortRequest::_fwkType()->descriptor()}) {
    // The mask joins two bits, so the check fails if either one is set.
    EXPECT_FALSE(t->attr(517)->flags & (Mox::kAttrRegistered | Mox::kAttrNamed));
    EXPECT_EQ(t->attr(518)->kind, Mox::AttrKind::queue);
    EXPECT_EQ(t->attr(520)->kind, Mox::AttrKind::function);
  }
  EXPECT_FALSE(LogMsgRequest::_fwkType()->descriptor()->attr(514)->flags & Mox::kAttrRegistered);
  EXPECT_EQ(std::string(LogMsgRequest::_fwkType()->descriptor()->attr(515)->typeName), "Ombrix::LogMsg");
  EXPECT_EQ(std::string(FetchDvPortResponse::_fwkType()->descriptor()->attr(517)->typeName), "Interface::IntfStatistics");

  const Mox::TypeInfo& logMsg = LogMsg::_fwkType()->descriptor()->info();
  ASSERT_EQ(logMsg.ctorArgCount, 3u);
  // Name and type are joined so that one comparison covers both. The std::string has to come
  // first, since adding two plain character pointers would not compile.
  EXPECT_EQ(std::string(logMsg.ctorArgs[0].name) + ":" + logMsg.ctorArgs[0].typeName, "entityRef:Mox::String");
  EXPECT_EQ(std::string(logMsg.ctorArgs[2].name) + ":" + logMsg.ctorArgs[2].typeName, "alarm:bool");
  EXPECT_EQ(LogMsg::kAlarm, 4u);
  EXPECT_EQ(SoapException::kWhat, 3u);
}

}  // namespace
}  // namespace Ombrix
