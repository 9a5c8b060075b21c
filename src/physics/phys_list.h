#pragma once
// Index lists of the objects of one physics manager: each member is kept by
// its slot index (its implementation's objIndex), in insertion order. A list
// accepts only objects of the manager it is bound to; objects without a slot
// (index -1) are refused. The large list answers membership in constant time
// through per-slot tables; the small one searches its members.
//
//   cPhysList active(64, 1);            // large
//   active.SetPhysManager(manager);
//   active.impl->AddObject2List(object);
//   if (active.impl->IsObjectInList(object)) ...
#include <cstdint>

class cPhysManager;
class cPhysicsObject;

class cPhysListBase
{
public:
    virtual ~cPhysListBase() = default;
    cPhysListBase(const cPhysListBase&) = delete;
    cPhysListBase& operator=(const cPhysListBase&) = delete;

    // Binds the list: manager = m, managerIndex = m's manIndex.
    virtual void SetPhysManager(cPhysManager*) {}
    // The first count entries of indices become -1; count 0.
    virtual void ResetList();
    virtual void AddObject2List(cPhysicsObject*) {}
    virtual void RemoveObjectFromList(cPhysicsObject*) {}
    virtual int IsObjectInList(cPhysicsObject*) { return 0; }

    int32_t* indices = nullptr;   // members' slot indices, then -1
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t managerIndex = -1;    // -1 unbound
    cPhysManager* manager = nullptr;   // not owned

protected:
    cPhysListBase() = default;
    // The slot of o when o can be a member here (bound list, o of this
    // manager, a slot of 0 or more), else -1.
    int SlotOf(cPhysicsObject* o) const;
    // The multiple of 64 above n.
    static int GrownCapacity(int n) { return (n / 64 + 1) * 64; }
    // Binds to m; a null m is ignored.
    void BindTo(cPhysManager* m);
};

class cPhysLargeList : public cPhysListBase
{
public:
    explicit cPhysLargeList(int capacity);
    ~cPhysLargeList() override;

    // A null manager is ignored.
    void SetPhysManager(cPhysManager* m) override { BindTo(m); }
    // Clears the tables of every member, then as the base.
    void ResetList() override;
    // Grows the tables for a slot beyond them; a member again changes nothing.
    void AddObject2List(cPhysicsObject* o) override;
    // The last member moves into the place of the removed one.
    void RemoveObjectFromList(cPhysicsObject* o) override;
    int IsObjectInList(cPhysicsObject* o) override;

    // count 0, unbound, tables allocated for capacity and cleared.
    virtual void Init();
    // indices and positions all -1, inList all 0, count 0.
    virtual void Clear();
    // count and capacity 0, tables freed.
    virtual void Destroy();
    // Capacity becomes the multiple of 64 above n; new entries -1 or 0.
    void ReallocList(int n);

    int32_t* positions = nullptr;   // per slot: place in indices, or -1
    int32_t* inList = nullptr;      // per slot: 1 member, 0 not
};

class cPhysSmallList : public cPhysListBase
{
public:
    explicit cPhysSmallList(int capacity);
    ~cPhysSmallList() override;

    // A null manager is ignored.
    void SetPhysManager(cPhysManager* m) override { BindTo(m); }
    void ResetList() override { count = 0; }
    // A full list grows by 64 entries.
    void AddObject2List(cPhysicsObject* o) override;
    void RemoveObjectFromList(cPhysicsObject* o) override;
    int IsObjectInList(cPhysicsObject* o) override;

    virtual void Destroy();
    virtual void Init();
    // indices all -1.
    virtual void Clear();
    void ReallocList(int n);
};

// The owning wrapper the manager and the objects hold.
class cPhysList
{
public:
    // A large list of capacity 64.
    cPhysList();
    // capacity below 1 becomes 64; large nonzero: cPhysLargeList.
    cPhysList(int capacity, int large);
    virtual ~cPhysList();
    cPhysList(const cPhysList&) = delete;
    cPhysList& operator=(const cPhysList&) = delete;

    virtual void SetPhysManager(cPhysManager* m);
    virtual void ResetList();
    // Deletes the implementation.
    virtual void Destroy();

    cPhysListBase* impl;   // owned
};
