#pragma once
// The framework's exception kinds. Each carries its text as given; what() returns it unchanged so
// callers and tests can compare the exact message.

#include <exception>

#include "mox/String.h"

namespace Mox {

class Exception : public std::exception {
 public:
  explicit Exception(String8 text) noexcept : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const String8& text() const noexcept { return text_; }

 private:
  String8 text_;
};

// A value outside what a type or collection accepts; also every text-form reading error.
class RangeException : public Exception {
 public:
  using Exception::Exception;
};

// A find-or-create that would re-create a member with a conflicting constructor parameter.
class NameInUseException : public Exception {
 public:
  using Exception::Exception;
};

// A failed system call: the error number and our own text ("Failed to grab lock").
class ErrnoException : public Exception {
 public:
  ErrnoException(int error, String8 text) noexcept : Exception(std::move(text)), error_(error) {}
  int error() const noexcept { return error_; }

 private:
  int error_;
};

// A broken internal invariant or lock protocol. unit() and line() are set by MOX_ASSERT.
class InternalException : public Exception {
 public:
  explicit InternalException(String8 text, const char* unit = "", int line = 0) noexcept
      : Exception(std::move(text)), unit_(unit), line_(line) {}
  const char* unit() const noexcept { return unit_; }
  int line() const noexcept { return line_; }

 private:
  const char* unit_;
  int line_;
};

// Errors of generic access (mox/GenericIf.h raises them). The text is the short name of what was
// wrong: a type, an attribute, a parameter.
// A value, key, operand or argument that is missing or of another type.
class TypeException : public Exception {
 public:
  using Exception::Exception;
};

// A change asked of a read-only (const) wrapper.
class ConstException : public Exception {
 public:
  using Exception::Exception;
};

// A key given for an attribute that takes none.
class BadIndexAttrException : public Exception {
 public:
  using Exception::Exception;
};

// An operation the attribute does not have; carries the operation id and the raiser's flag.
class OpNotSupportedException : public Exception {
 public:
  OpNotSupportedException(String8 text, S32 opId, bool flag) noexcept
      : Exception(std::move(text)), opId_(opId), flag_(flag) {}
  S32 opId() const noexcept { return opId_; }
  bool flag() const noexcept { return flag_; }

 private:
  S32 opId_;
  bool flag_;
};

// More arguments than the function or constructor takes.
class UnknownArgException : public Exception {
 public:
  using Exception::Exception;
};

// An attribute id or name the wrapper does not know.
class UnknownAttrException : public Exception {
 public:
  using Exception::Exception;
};

[[noreturn]] void throwRangeException(String8 text);
[[noreturn]] void throwNameInUseException(String8 text);
[[noreturn]] void throwInternalException(String8 text);
// Throws InternalException("<unit>:<line>: <text>") naming the source unit (file name only).
[[noreturn]] void assertionFailed(const char* file, int line, const char* text);

}  // namespace Mox

// Internal invariant: a failure throws Mox::InternalException naming the source unit and line.
#define MOX_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::Mox::assertionFailed(__FILE__, __LINE__, "assertion failed: " #cond))
// The same with the program's own text in place of the condition.
#define MOX_ASSERT_MSG(cond, text) ((cond) ? static_cast<void>(0) : ::Mox::assertionFailed(__FILE__, __LINE__, text))
