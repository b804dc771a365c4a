#pragma once
// Generic access to framework objects and values. A wrapper (GenericIf) presents one entity,
// plain object or value to a client that does not know its class: the client asks for the type
// object, for typed access after a type check (voidPtrIs), for attribute ids by name, runs
// attribute operations by id (attributeOp), walks collections through iteration handles, prints
// the text form and makes a second wrapper (clone).
//
// Generated wrappers (T::GenericIf_) derive, level by level, from one of the three framework
// bases below and answer their own ids; every id or name that no generated level knows ends in
// the framework's answer of the base: GenericIfEntity answers the attributes every entity has
// ("name", "parent", "isNondestructing"), GenericIfPtrInterface "isNondestructing", GenericIf
// nothing. Unknown ids and names raise UnknownAttrException.
//
// Type objects make wrappers (mox/MoxType.h); the builtin value wrappers are in
// mox/GenericIfBuiltin.h.

#include <deque>
#include <utility>

#include "mox/Entity.h"
#include "mox/Exception.h"
#include "mox/MoxMemPool.h"
#include "mox/MoxType.h"
#include "mox/Notifiee.h"

namespace Mox {

class ActivitySm;

class GenericIf : public PtrInterface::NotifieeConst {
 public:
  // What attributeOp is asked to do: the attribute and the operation.
  struct AttributeOp {
    using OpId = S32;
    static constexpr OpId opGet = 0;       // read; a call of a function attribute
    static constexpr OpId opCount = 1;     // members of a collection
    static constexpr OpId opVersion = 2;   // change counter of a collection
    static constexpr OpId opContains = 3;  // a member with the key exists
    static constexpr OpId opSet = 128;     // write; set a member
    static constexpr OpId opDel = 129;     // delete a member
    static constexpr OpId opEnq = 130;     // append to a queue
    static constexpr OpId opDeq = 131;     // remove a queue's first member
    static constexpr OpId opEq = 256;      // value types, attribute 0: equal to the operand in key
    static constexpr OpId opNe = 257;
    static constexpr OpId opGt = 258;
    static constexpr OpId opLt = 259;
    static constexpr OpId opGe = 260;
    static constexpr OpId opLe = 261;
    static constexpr OpId opNot = 262;  // equal to the type's default value

    AttributeId attributeId;
    OpId opId;

    constexpr AttributeOp(AttributeId id, OpId op) noexcept : attributeId(id), opId(op) {}
    // 128 to 255 change the object; a const wrapper refuses them.
    constexpr bool isChanging() const noexcept { return opId >= 128 && opId <= 255; }
  };

  class List;
  class List_;
  class AttributeIteratorState;
  template <class It>
  class AttributeIteratorStateOf;
  class AttributeIteratorConst;

  // ---- raisers: each throws the framework's exception with the text and never returns.
  [[noreturn]] static void throwTypeException(char const* text);
  [[noreturn]] static void throwConstException(char const* text);
  [[noreturn]] static void throwBadIndexAttrException(char const* text);
  [[noreturn]] static void throwOpNotSupportedException(char const* text, AttributeOp::OpId op, bool flag);
  [[noreturn]] static void throwUnknownArgException(char const* text);
  [[noreturn]] static void throwUnknownAttrException(char const* text);

  // type: the type object that type() reports; generated wrappers may pass null and override type().
  explicit GenericIf(bool isConst, MoxType const* type = nullptr) noexcept : isConst_(isConst), type_(type) {}

  // Fixed at construction: a const wrapper refuses operations 128 to 255 and hands out const
  // results.
  bool isConst() const noexcept { return isConst_; }

  // ---- virtual operations, in the order generated wrappers override them.
  virtual MoxType const* type() const { return type_; }
  // What the wrapper presents (the instance, or the held value) after checking that it may be
  // viewed as type; anything else raises TypeException with the wrapped type's short name.
  virtual void const* voidPtrIs(Ptr<MoxType const> const& type) const;
  // The name of an attribute id, "" for an id the type does not have.
  virtual String8 attributeString(AttributeId id) const;
  virtual AttributeId attributeId(String8 name) const;
  // key: a collection member's key, a function's argument list (a List_) or the second operand
  // of a comparison; value: the value written or appended. Null when the operation yields nothing.
  virtual Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                     Ptr<GenericIf> const& value);
  virtual String8 strRep() const;
  // Marks the wrapper for deletion or clears the mark; the same state again does nothing.
  virtual void moxDoZombieReactors(bool zombie);

  // Iteration of collection attributes. A client gets a handle (the first two), and while
  // nonNull reads key and element and steps; the handle's destructor ends the iteration. The
  // framework's answers serve every state that generated levels make with
  // AttributeIteratorStateOf; ids that no level iterates give a handle at its end.
  virtual AttributeIteratorConst attributeIteratorConst(AttributeId id) const;
  virtual AttributeIteratorConst attributeIteratorKeyConst(AttributeId id, Ptr<GenericIf const> const& key) const;
  virtual Ptr<GenericIf> attributeIterator_iterObj(AttributeIteratorConst const& it);
  // The element through the non-const operation, as const.
  virtual Ptr<GenericIf const> attributeIterator_iterObj(AttributeIteratorConst const& it) const;
  // Steps the state in place; a non-null result replaces the handle's state.
  virtual AttributeIteratorState* attributeIterator_iterInc(AttributeIteratorConst const& it) const;
  virtual Ptr<GenericIf const> attributeIterator_iterKey(AttributeIteratorConst const& it) const;
  // A new state at the same place, owned by whoever asked.
  virtual AttributeIteratorState* attributeIterator_iterClone(AttributeIteratorConst const& it) const;
  virtual bool attributeIterator_nonNull(AttributeIteratorConst const& it) const;
  // Destroys the handle's state; returns null, the state the handle keeps.
  virtual AttributeIteratorState* attributeIterator_iterDel(AttributeIteratorConst const& it) const noexcept;
  virtual AttributeIteratorConst attributeIterator(AttributeId id);
  virtual AttributeIteratorConst attributeIteratorKey(AttributeId id, Ptr<GenericIf const> const& key);

  // A new wrapper of the same instance (or a copy of the value) with the same const flag.
  virtual Ptr<GenericIf> clone();

  // The generic attribute events of the presented object: the wrapper raises one for each
  // forwarded change (mox/GenericForward.h); the framework's answer hands it to the observer.
  virtual void onAttribute(AttributeId id);
  virtual void onAttribute(AttributeId id, Ptr<GenericIf const> const& key);
  // Who hears the events (null: nobody). Not counted: an observer leaves before it goes.
  class Observer;
  void observerIs(Observer* o) noexcept { observer_ = o; }
  Observer* observer() const noexcept { return observer_; }
  // The activity state machine the wrapper's deliveries run on.
  virtual ActivitySm* actsm() const;

  // ---- for callers and generated code.
  // voidPtrIs with a plain type object, typed.
  template <class T>
  T const* voidPtrAs(MoxType const* type) const {
    return static_cast<T const*>(voidPtrIs(Ptr<MoxType const>(type)));
  }
  // The short name of the wrapped type, the text of this wrapper's type errors.
  char const* typeShortName() const;

  // Builds a wrapper of class W, takes the first reference and switches its notification on, as
  // every maker of a wrapper does before handing it out.
  template <class W, class... Args>
  static Ptr<W> newGenericIf(Args&&... args) {
    Ptr<W> w = Ptr<W>::adopt(new W(std::forward<Args>(args)...));
    w->hasNotificationActiveIs(true);
    return w;
  }

 protected:
  // Step 1 of every attributeOp level: a const wrapper refuses operations 128 to 255.
  void moxConstCheck(AttributeOp const& op) const {
    if (isConst_ && op.isChanging()) throwConstException("attempting to modify a const instance");
  }
  // A plain attribute that is only read: no key, operation 0.
  static void moxReadOnlyCheck(char const* name, AttributeOp const& op, Ptr<GenericIf const> const& key) {
    if (key) throwBadIndexAttrException(name);
    if (op.opId != AttributeOp::opGet) throwOpNotSupportedException(name, op.opId, false);
  }

 private:
  bool const isConst_;
  MoxType const* const type_;
  Observer* observer_ = nullptr;
};

// ---- iteration

// One iteration in progress: allocated from MoxMemPool and owned by exactly one handle.
class GenericIf::AttributeIteratorState {
 public:
  virtual ~AttributeIteratorState() = default;
  virtual bool nonNull() const noexcept = 0;
  // Steps on; at the end it stays there.
  virtual void inc() = 0;
  virtual AttributeIteratorState* clone() const = 0;
  // Runs the destructor and gives the block back to the pool.
  void destroy() noexcept {
    std::size_t size = moxSize();
    this->~AttributeIteratorState();
    MoxMemPool::free(this, size);
  }

 protected:
  virtual std::size_t moxSize() const noexcept = 0;
};

// The state of a generated collection iterator It (it tests true while on an entry and steps
// with ++). Generated levels make one with make() and read their entry through iterator().
template <class It>
class GenericIf::AttributeIteratorStateOf final : public GenericIf::AttributeIteratorState {
 public:
  explicit AttributeIteratorStateOf(It it) : it_(std::move(it)) {}
  static AttributeIteratorStateOf* make(It it) { return MoxMemPool::create<AttributeIteratorStateOf>(std::move(it)); }

  It& iterator() noexcept { return it_; }
  It const& iterator() const noexcept { return it_; }
  bool nonNull() const noexcept override { return static_cast<bool>(it_); }
  void inc() override {
    if (it_) ++it_;
  }
  AttributeIteratorState* clone() const override { return make(it_); }

 private:
  std::size_t moxSize() const noexcept override { return sizeof(AttributeIteratorStateOf); }
  It it_;
};

// The handle of an iteration: the wrapper that made it, the attribute id and the state. The
// handle owns its state: a copy gets a clone of the state from the wrapper, a move takes it
// over, and the destructor has the wrapper destroy it, so every state is freed once.
class GenericIf::AttributeIteratorConst {
 public:
  AttributeIteratorConst() noexcept = default;
  // Takes ownership of state (null: at its end).
  AttributeIteratorConst(Ptr<GenericIf const> genericIf, AttributeId id, AttributeIteratorState* state) noexcept
      : genericIf_(std::move(genericIf)), id_(id), state_(state) {}
  AttributeIteratorConst(AttributeIteratorConst const& o);
  AttributeIteratorConst(AttributeIteratorConst&& o) noexcept
      : genericIf_(std::move(o.genericIf_)), id_(o.id_), state_(std::exchange(o.state_, nullptr)) {}
  AttributeIteratorConst& operator=(AttributeIteratorConst const& o);
  AttributeIteratorConst& operator=(AttributeIteratorConst&& o) noexcept;
  ~AttributeIteratorConst() { release(); }

  Ptr<GenericIf const> const& genericIf() const noexcept { return genericIf_; }
  AttributeId attributeId() const noexcept { return id_; }
  AttributeIteratorState* state() const noexcept { return state_; }
  // The state as the class a generated level made (null when at the end).
  template <class It>
  AttributeIteratorStateOf<It>* stateAs() const noexcept {
    return static_cast<AttributeIteratorStateOf<It>*>(state_);
  }

  // The wrapper's operations on this handle.
  bool nonNull() const { return genericIf_ && genericIf_->attributeIterator_nonNull(*this); }
  Ptr<GenericIf const> key() const { return genericIf_ ? genericIf_->attributeIterator_iterKey(*this) : nullptr; }
  Ptr<GenericIf const> obj() const { return genericIf_ ? genericIf_->attributeIterator_iterObj(*this) : nullptr; }
  void inc();

 private:
  void release() noexcept;

  Ptr<GenericIf const> genericIf_;
  AttributeId id_ = 0;
  AttributeIteratorState* state_ = nullptr;
};

// ---- argument lists

// Ordered generic values: the arguments of a function call or a generic constructor, first
// argument first. An element may hold no wrapper (an empty reference).
class GenericIf::List {
 public:
  using Members = std::deque<Ptr<GenericIf>>;

  static MoxType* _fwkType();

  List() = default;
  List(std::initializer_list<Ptr<GenericIf>> members) : members_(members) {}

  U32 count() const noexcept { return static_cast<U32>(members_.size()); }
  bool empty() const noexcept { return members_.empty(); }
  void genericIfEnq(Ptr<GenericIf> g) { members_.push_back(std::move(g)); }
  Ptr<GenericIf> genericIfDeq();
  Members const& members() const noexcept { return members_; }
  friend bool operator==(List const& a, List const& b) noexcept;

  // Takes arguments from the front of a copy of a list, one per parameter, so the caller's list
  // is never changed; generated functions and constructors read their parameters with it.
  class Reader {
   public:
    // The list in key; a key that is null or no List_ raises TypeException "Mox::GenericIf::List_".
    explicit Reader(Ptr<GenericIf const> const& key);
    bool empty() const noexcept { return copy_.empty(); }
    // The next argument as a value of type: a missing or empty element raises TypeException
    // with the parameter's name; an element of another type raises its own type error.
    template <class T>
    T value(char const* param, MoxType const* type) {
      Ptr<GenericIf> g = next(param, false);
      return *g->template voidPtrAs<T>(type);
    }
    // The next argument as a reference parameter: an empty element gives null.
    template <class T>
    Ptr<T> reference(char const* param, MoxType const* type) {
      Ptr<GenericIf> g = next(param, true);
      if (!g) return nullptr;
      return Ptr<T>(const_cast<T*>(g->template voidPtrAs<T>(type)));
    }
    // After the last parameter: an element left raises UnknownArgException with text.
    void done(char const* text) const {
      if (!copy_.empty()) throwUnknownArgException(text);
    }

   private:
    Ptr<GenericIf> next(char const* param, bool mayBeEmpty);
    Members copy_;
  };

 private:
  Members members_;
};

// The wrapper of an argument list.
class GenericIf::List_ final : public GenericIf {
 public:
  explicit List_(List list, bool isConst = false);

  List const& list() const noexcept { return list_; }
  List& list() noexcept { return list_; }
  void valueIs(List list) { list_ = std::move(list); }

  MoxType const* type() const override { return List::_fwkType(); }
  void const* voidPtrIs(Ptr<MoxType const> const& type) const override;
  // "[<strep>, <strep>]", None for an empty element.
  String8 strRep() const override;
  Ptr<GenericIf> clone() override;

 private:
  List list_;
};

// ---- framework bases of generated wrappers

// Entity wrappers. The entity is the wrapper's notifier (a counted reference); the wrapper is
// not registered with it.
class GenericIfEntity : public GenericIf {
 public:
  GenericIfEntity(Ptr<Entity> const& entity, bool isConst, MoxType const* type = nullptr);

  // Accepts type() and its bases, then Entity and PtrInterface.
  void const* voidPtrIs(Ptr<MoxType const> const& type) const override;
  String8 attributeString(AttributeId id) const override;
  AttributeId attributeId(String8 name) const override;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override;
  // The reference text of the entity (mox/StrepRef.h).
  String8 strRep() const override;
  Ptr<GenericIf> clone() override;

  // The entity, whatever the const flag (changes are refused by the operations that change).
  virtual Entity const* wrappedConst() const { return static_cast<Entity const*>(notifierRaw()); }
  virtual Entity* wrapped() { return const_cast<Entity*>(wrappedConst()); }
};

// Plain object wrappers. The object is held by the levels above this base: each generated level
// keeps one counted reference typed as its own type, and the most derived level's is the one
// wrappedConst() and wrapped() give; the framework's own wrapper (below) keeps one untyped.
class GenericIfPtrInterface : public GenericIf {
 public:
  explicit GenericIfPtrInterface(bool isConst, MoxType const* type = nullptr);

  // Accepts type() and its bases, then PtrInterface.
  void const* voidPtrIs(Ptr<MoxType const> const& type) const override;
  AttributeId attributeId(String8 name) const override;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override;
  String8 strRep() const override;

  virtual PtrInterface const* wrappedConst() const = 0;
  virtual PtrInterface* wrapped() = 0;

  // The wrapper of the same object at the base type of type(), which another unit declares:
  // what a generated root level hands the ids and names to that it does not know. Null when
  // type() has no base.
  Ptr<GenericIf> baseGenericIf() const;
};

// The framework's wrapper of a plain object whose type has no generated one.
class GenericIfFrameworkObject final : public GenericIfPtrInterface {
 public:
  GenericIfFrameworkObject(Ptr<PtrInterface> object, bool isConst, MoxType const* type = nullptr)
      : GenericIfPtrInterface(isConst, type), object_(std::move(object)) {}

  Ptr<GenericIf> clone() override;
  PtrInterface const* wrappedConst() const override { return object_.ptr(); }
  PtrInterface* wrapped() override { return object_.ptr(); }

 private:
  Ptr<PtrInterface> object_;
};

namespace internal {
// A type whose instances are entities: its base chain reaches Entity's type object.
bool isEntityType(MoxType const* t) noexcept;
}  // namespace internal

}  // namespace Mox
