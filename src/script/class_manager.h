#pragma once
// cClassManager (global g_pClassManager): the class and instance manager of
// the script side. Shared by the whole module, in static members: the
// registry of script-visible native classes, the global export lists and
// the channel list. Per instance: the script objects and their records.
//
// This header holds the registry half that every class registration calls
// (during static initialisation), the export lists and channels, and the
// record paths the latent waits of cBaseClass use; the object list, the
// per-frame driving, the export pass and saving complete the class.
#include <cstdint>

#include "core/class.h"
#include "core/list.h"
#include "script/script_types.h"

class cBaseClass;
class cClassReplicator;
class cExportKey;
class ScrRef;

// The registry list: registry index -> record (null for a freed index). It
// has cList's fields, but its block and the list object itself come from
// the plain process heap: classes register while the module is being
// loaded, before the tracked allocator's statistics start.
class cReplicatorList
{
public:
    cReplicatorList(int capacity, int grow);
    virtual ~cReplicatorList();
    // Appends record (growing by the step when full); its index.
    virtual int Add(cClassReplicator* record);
    // Moves the last element into the hole; the new last index.
    virtual int RemoveFast(int index);

    cReplicatorList(const cReplicatorList&) = delete;
    cReplicatorList& operator=(const cReplicatorList&) = delete;

    // A list on the plain process heap; Release gives it back.
    static cReplicatorList* Create(int capacity, int grow);
    static void Release(cReplicatorList* list);

    cClassReplicator*& operator[](int i) { return m_pData[i]; }
    int GetCount() const { return m_nLast + 1; }
    // Writes element index only when index <= the last index.
    void Set(cClassReplicator* record, int index)
    {
        if (index <= m_nLast)
            m_pData[index] = record;
    }

    int m_nLast;                  // -1 when empty
    int m_nGrow;
    int m_nMaxSize;
    cClassReplicator** m_pData;   // plain process heap
};

class cClassManager : public cClass
{
public:
    // ---- registry (static) -------------------------------------------------
    // Creates the registry (capacity 1, growth 1) when absent.
    static void InitLists();
    // Registers a class: its registry index (appended).
    static int AddReplicator(cClassReplicator* record);
    // Creates m_stFnc and m_stVar (capacity 1, growth 1) when absent.
    static void InitExportLists();
    // Empties the channel list (created with capacity 4, growth 4 on first
    // use) and appends "PUBLIC" 0, "RENDER" 1, "SOUND" 2; then exports the
    // static function "GetInstance" (void; int and any object; channel 0).
    static void DefineChannels();

    // Fills the three-word object reference ref with {object word, word 1 of
    // the object's words, object index} of the object at index when the
    // class filter matches (>= 1: a script instance of that script class;
    // <= 0: a native object of class id -filter); otherwise with {0, -1, -1}.
    // Exported to scripts as "GetInstance".
    static void GetInstance(int index, ScrRef* ref, int classFilter);

    static cReplicatorList* m_replicators;   // registry index -> record
    static cList<cExportKey*>* m_stFnc;      // static functions
    static cList<cExportKey*>* m_stVar;      // static variables and constants
    static cList<_tChannel>* m_channels;

    // ---- records (per manager) ---------------------------------------------
    // 1 when index names a non-empty entry of the object list, with *object
    // its native object (resolved from the object's words when needed; null
    // while it is not resolved); 0 otherwise (*object untouched).
    int GetRecordObject(int index, cBaseClass** object);
    // Drops the suspended script call of the object at index (its record's
    // execution state goes back to idle); nothing for an empty entry.
    void SwitchRecordToBack(int index);
};

extern cClassManager* g_pClassManager;
