#pragma once
// cBaseClass: the base of every object that scripts can see.
//
// It carries what every script object shares (its age, its latent wait,
// its identity in the class manager, its module and a target), declares
// the operations the class manager drives every frame, exports itself to
// scripts as the root of the script class tree (base class "none") and
// implements the latent waits: native operations a script calls to suspend
// itself for a time or until another object has finished its own wait.
//
// Identity in scripts: every object holds a native object handle (the word
// scripts see for it, script_handles.h) and a script view (script_view.h)
// from construction to destruction; a copy gets its own handle and view.
// m_lifeTime is exported, so it lives in the view (View()->m_lifeTime); the
// other fields are ordinary members.
//
// Base hooks: ten functions every script object answers, by hook id: 0
// Update(float), 1 Draw, 2 Begin, 3 End, 4 Pause(float), 5 Init, 6 Spawn,
// 7 Precache, 8 WaitForTarget(int), 9 PauseFix(int). Their export entries
// call the virtual operation, so a derived class's override runs; a script
// class's or state's handler replaces them in scripts.
//
// A derived class: declares SCR_CLASS(cX) in its body and registers with
// SCR_REGISTER(cX, cParent, tXView) in its source (class_register.h);
// overrides ScrExport (naming its base class by name, calling nothing of
// the base's), and any hooks it needs. A derived class with exported fields
// passes its view size to the protected constructor and reads its fields
// through ViewAs<tXView>().
#include <cstdint>
#include <type_traits>

#include "core/class.h"
#include "core/guard.h"
#include "core/list.h"
#include "script/export.h"
#include "script/save_fields.h"
#include "script/script_cell.h"
#include "script/script_space.h"
#include "script/script_types.h"
#include "script/script_view.h"

class cByteStream;
struct tScrNative;

// Latent kinds.
enum
{
    SCR_LATENT_TIME = 1,     // Pause, PauseFix
    SCR_LATENT_TARGET = 2,   // WaitForTarget
};

class cBaseClass : public cClass
{
public:
    // Times 0, ids -1, not waiting, no target, module 0; a new handle and a
    // zeroed view of 40 bytes holding the handle in word 0.
    cBaseClass();
    // A copy of every field; its own handle and view (the view's bytes
    // copied, word 0 its own handle).
    cBaseClass(const cBaseClass& other);
    cBaseClass& operator=(const cBaseClass& other);
    // Releases the handle (every copy of it stops resolving) and the view.
    ~cBaseClass() override;

    // ---- virtual operations, in slot order after the destructor ----------
    // The table of the class: cBaseClass's holds "m_lifeTime" and the ten
    // base hooks; object size 40, channel 0, base class "none".
    virtual cExportInf* ScrExport();
    // Reads (writes) the saved fields through m_saveData: 25 bytes.
    virtual int Load(cByteStream& stream);
    virtual int Save(cByteStream& stream);
    // The class's own registration record.
    virtual cClassReplicator* GetManager();
    // Deletes the object (tracked release): it must have been made by snew.
    virtual void DestroyClass();
    virtual void Update(float dt);
    virtual void Draw();
    virtual void Begin();
    virtual void End();
    virtual void Precache();
    virtual void Spawn();
    virtual void Init();
    // A timed wait of seconds (a negative length never ends).
    virtual void Pause(float seconds);
    // A timed wait of milliseconds x 0.001 seconds.
    virtual void PauseFix(int milliseconds);
    // A wait on the object with that id: with a class manager whose list
    // holds an entry there, the target becomes that entry's native object
    // (null while it is not resolved); otherwise the target stays. Kind 2
    // in every case.
    virtual void WaitForTarget(int objectId);
    // m_lifeTime += dt; the manager calls it for every object every frame.
    virtual void CoreUpdate(float dt);
    // Ends a wait and drops the suspended script call (the object's record
    // goes back to idle); nothing when not waiting.
    virtual void LatentKill();
    // 1 when the wait is over (the flag is cleared): kind 1 once the wait's
    // length (>= 0) has passed; kind 2 once the target is gone or not
    // waiting. 0 while it goes on and for any other kind.
    virtual int LatentCare();

    // ---- accessors ---------------------------------------------------------
    const char* GetClassType() { return GetManager()->m_szClassName; }
    const char* GetEntityType() { return GetManager()->m_szEntityName; }
    int GetClassID() const { return m_nClassID; }
    void SetClassID(int id) { m_nClassID = id; }
    int GetObjID() const { return m_nObjID; }
    void SetObjID(int id) { m_nObjID = id; }
    // The target; null when none was set or it is gone.
    cBaseClass* GetTarget() const { return m_target.Get(); }
    void SetTarget(cBaseClass* target) { m_target.Set(target); }
    int GetModule() const { return m_nModule; }
    void SetModule(int module) { m_nModule = module; }
    int IsLatent() const { return m_nLatent; }
    void SetLatent(char kind)
    {
        m_nLatent = 1;
        m_cLatentKind = static_cast<unsigned char>(kind);
    }
    // Clears the flag only when the wait is of that kind.
    void UnSetLatent(char kind)
    {
        if (m_cLatentKind == static_cast<unsigned char>(kind))
            m_nLatent = 0;
    }
    unsigned char GetLatentKind() const { return m_cLatentKind; }

    // The word scripts hold for this object.
    uint32_t GetHandle() const { return m_nHandle; }
    // The arena address of the script view, and the view itself.
    uint32_t GetViewAddr() const { return m_nView; }
    tBaseClassView* View() const { return ViewAs<tBaseClassView>(); }

    // ---- exporters -----------------------------------------------------------
    // A member variable at byte offset of the view (class name not stored).
    static void s_ExportVar(cExportInf* table, const char* className, const char* name, int offset, int type);
    // A member function: native is SCR_FN(&cX::F), key from ExportFnc. A
    // signature whose codes differ from the key's, a static function or a
    // null native is refused: an engine error naming the function.
    static void s_ExportFunction(cExportInf* table, const tScrNative* native, cExportKey* key);
    // A base hook (its member function is the virtual operation).
    static void s_ExportBaseFunction(cExportInf* table, const tScrNative* native, cExportKey* key, int hookId);
    // A static function into cClassManager::m_stFnc.
    static void s_ExportStaticFunction(const tScrNative* native, cExportKey* key, int channel);
    // A static variable into m_stVar: scripts address the cell. A type that
    // the cell's value cannot hold is refused (an engine error).
    template <class T>
    static void s_ExportStaticVar(const ScriptCell<T>& cell, const char* name, int type, int channel)
    {
        ExportStaticVarAt(cell.Addr(), CellAccepts<T>(static_cast<uint32_t>(type)), name, type, channel);
    }
    static void s_ExportConstantInt(const char* name, int value, int channel);
    static void s_ExportConstantFloat(const char* name, float value, int channel);

    // ---- class data --------------------------------------------------------
    static cClassReplicator m_replicator;    // "cBaseClass", 40, "base_class"; never registered
    static int m_maxID;                      // highest hook id exported so far, -1 at load
    static tScriptVar m_saveData[7];         // the saved fields, in save order
    static cList<_tClassLoader*>* m_loader;  // pending links of a load; null outside one

protected:
    // For a derived class with a view of viewSize bytes (at least 40).
    explicit cBaseClass(uint32_t viewSize);

    // The view as a derived class's view struct V (first member: its base's view).
    template <class V>
    V* ViewAs() const
    {
        static_assert(std::is_standard_layout<V>::value && alignof(V) == 1, "a view is made of tScrFields");
        ENG_ASSERT(sizeof(V) <= m_nViewSize);
        return reinterpret_cast<V*>(ScriptSpace::Get().Base() + m_nView);
    }

    float m_fLatentTime;         // length of the timed wait, seconds
    float m_fLatentStart;        // m_lifeTime when it began
    int m_nObjID;                // index in the class manager's object list, -1 until assigned
    int m_nClassID;              // registry (or script) class index, -1 until assigned
    int m_nLatent;               // 1 while waiting
    unsigned char m_cLatentKind; // SCR_LATENT_*, 0 at construction
    int m_nModule;               // module that registered the class
    tScrLink m_target;           // what a wait of kind 2 watches

private:
    template <class T>
    static constexpr int CellAccepts(uint32_t type)
    {
        if constexpr (std::is_same_v<T, float>)
            return type == SCR_TYPE_FLOAT;
        else if constexpr (std::is_same_v<T, int>)
            return type == SCR_TYPE_INT || type == SCR_TYPE_BOOL;
        else if constexpr (std::is_same_v<T, unsigned>)
            return type == SCR_TYPE_INT || type == SCR_TYPE_BOOL || type == SCR_TYPE_STRING;
        else if constexpr (sizeof(T) == 8)
            return type == SCR_TYPE_VECT2;
        else if constexpr (sizeof(T) == 12)
            return type == SCR_TYPE_VECT3;
        else
            return 0;
    }
    static void ExportStaticVarAt(uint32_t address, int accepted, const char* name, int type, int channel);
    void Attach(uint32_t viewSize);

    uint32_t m_nHandle;     // own handle
    uint32_t m_nView;       // arena address of the view
    uint32_t m_nViewSize;   // bytes asked for the view
};

// 1 when object's class is record's class or derives from it (the parent
// chain of its registration record).
int ScrIsKindOf(const cBaseClass* object, const cClassReplicator* record);

inline void tScrLink::Set(const cBaseClass* object)
{
    m_nHandle = object ? object->GetHandle() : 0;
}
