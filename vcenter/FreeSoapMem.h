#pragma once
// Scope guard of a request handler that makes vim25 calls: when the handler is left, normally or by
// an exception, the objects and data gSOAP holds for its calls are released (soap_destroy, then
// soap_end). The fault of the last call survives in the binding (VimBinding::lastFault), so the fault
// handler that runs afterwards still sees it.

#include "vim25/VimBinding.h"

namespace Ombrix {

class FreeSoapMem {
 public:
  explicit FreeSoapMem(VimBinding* vim) noexcept : vim_(vim) {}
  ~FreeSoapMem() {
    if (vim_ != nullptr) vim_->releaseCallMemory();
  }
  FreeSoapMem(const FreeSoapMem&) = delete;
  FreeSoapMem& operator=(const FreeSoapMem&) = delete;

 private:
  VimBinding* vim_;
};

}  // namespace Ombrix
