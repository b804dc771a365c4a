#include "mox/Entity.h"

#include "mox/MoxType.h"

namespace Mox {

MoxType* Entity::_fwkType() {
  static MoxType* type = nullptr;
  if (type) return type;
  // Not yet stored while PtrInterface's is made, so a failure there leaves nothing behind.
  MoxType* base = PtrInterface::_fwkType();
  struct EntityType : MoxType {
    using MoxType::MoxType;
    void attributesIs() {
      // The name is fixed when the entity is made; the parent is a reference that changes. The
      // name's value type is Name's type object, which the builtin types supply.
      frameworkAttrIs("name", nullptr, MoxAttr::AttrFlags(0x00200109, 0x40000400), kNameAttrId);
      frameworkAttrIs("parent", this, MoxAttr::AttrFlags(0x08220143, 0x00000400), kParentAttrId);
    }
  };
  auto* made = new EntityType(String8("Entity"), nullptr, base, MoxType::MoxTypeFlags{});
  made->attributesIs();
  internal::typeObjectMade(type, made);
  MoxType::typeNodeIs(type, "Mox::Entity");
  return type;
}

MoxType* Entity::fwkType() const { return _fwkType(); }

}  // namespace Mox
