#pragma once
// What the generated OmbrixSm header needs of vim25 without including gSOAP: the binding and the
// captured fault are held by pointer there (vim25/VimBinding.h has them whole).

#include <memory>

class VimBinding;
struct VimFault;
