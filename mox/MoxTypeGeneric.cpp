// The framework's answers of the type objects' generic operations.

#include "mox/Exception.h"
#include "mox/MoxType.h"

namespace Mox {

Ptr<GenericIf> MoxType::genericIf(void const*, bool) const { throwInternalException("not yet"); }
Ptr<GenericIf> MoxType::genericIf(GenericIf const*, bool) const { throwInternalException("not yet"); }
Ptr<GenericIf> MoxType::genericIf(String8 const&, bool) const { throwInternalException("not yet"); }
Ptr<GenericIf> MoxType::genericIf_(PtrInterface*, bool) const { throwInternalException("not yet"); }
Ptr<GenericIf> MoxType::genericIf(PtrInterface*, bool) { throwInternalException("not yet"); }
Ptr<PtrInterface> MoxType::newEntity(Name const&, Dir*) const { throwInternalException("not yet"); }

}  // namespace Mox
