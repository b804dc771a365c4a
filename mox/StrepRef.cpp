#include "mox/StrepRef.h"

#include "mox/Exception.h"

namespace Mox {

String8 valueToStrepOfRawPtr(const Entity*) { throwInternalException("not yet"); }
String8 valueToStrepOfRawPtr(const PtrInterface*) { throwInternalException("not yet"); }
Entity* sequenceToValueOfPtr(StrepPos&, StrepPos, Entity**, const char*) { throwInternalException("not yet"); }
PtrInterface* sequenceToValueOfPtr(StrepPos&, StrepPos, PtrInterface**, const char*) {
  throwInternalException("not yet");
}
void cannotConvert(StrepPos, StrepPos, const char*) { throwInternalException("not yet"); }

}  // namespace Mox
