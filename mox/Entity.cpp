#include "mox/Entity.h"

#include "mox/GenericIfBuiltin.h"
#include "mox/MoxType.h"

namespace Mox {

namespace {

// Entity's type object carries the framework attributes every entity type's registration copies:
// the name, fixed when the entity is made, and the parent, a reference that changes. The name's
// value type is Name's type object.
struct EntityType : MoxType {
  EntityType() : MoxType(String8("Entity"), nullptr, PtrInterface::_fwkType(), MoxTypeFlags{}) {
    frameworkAttrIs("name", Builtin<Name>::_fwkType(), MoxAttr::AttrFlags(0x00200109, 0x40000400), kNameAttrId);
    frameworkAttrIs("parent", this, MoxAttr::AttrFlags(0x08220143, 0x00000400), kParentAttrId);
  }
};

}  // namespace

// Guarded, as PtrInterface's is: any entity's fwkType() may be the first request.
MoxType* Entity::_fwkType() {
  static MoxType* const type = [] {
    MoxType* made = nullptr;
    makeTypeObject<EntityType>(made);
    MoxType::typeNodeIs(made, "Mox::Entity");
    return made;
  }();
  return type;
}

MoxType* Entity::fwkType() const { return _fwkType(); }

}  // namespace Mox
