#pragma once
// A directory of the framework's object tree: a named entity under which a type object's
// newEntity may file what it creates. The types of this library create free-standing entities
// and leave the directory as it is.

#include "mox/Entity.h"

namespace Mox {

class Dir : public Entity {
 public:
  explicit Dir(Name name) noexcept : Entity(std::move(name)) {}
};

}  // namespace Mox
