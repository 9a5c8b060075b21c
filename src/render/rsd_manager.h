#pragma once
// cRSDManager: makes render stream data by class name from the stream
// table and keeps every live instance; stream data are never shared. The
// global `rsdManager` is made and deleted by the render interface.
//
//   cRSD* data = rsdManager->InstanceStreamData("RSDRigidXBOX");   // a new, listed instance
//   cRSD* read = rsdManager->InstanceStreamDataAndLoad(name, file); // null when Load fails
//   rsdManager->DeleteStreamData(data);
//
// Names compare exactly (case-sensitive). Messages go to channel 0.
#include "core/list.h"
#include "render/rsd.h"

class cRSDManager
{
public:
    // No instances.
    cRSDManager();
    // Instances still listed: "Stream Data List was not empty
    // !!!!!!!!!!!!!!\n", and each is deleted.
    virtual ~cRSDManager();
    cRSDManager(const cRSDManager&) = delete;
    cRSDManager& operator=(const cRSDManager&) = delete;

    // ---- classes (the stream table) ------------------------------------------------------
    int GetNumClasses() const;
    cRenderPipelineReplicator* GetClass(int index) const;
    // Null when no class has the name.
    cRenderPipelineReplicator* GetClass(const char* name) const;
    // 1 when a class has the name (spelled so).
    int IsClassRegisted(const char* name) const;

    // ---- instances -------------------------------------------------------------------------
    int GetNumInstances() const { return m_pInstances->GetCount(); }
    // 0 <= index < GetNumInstances(), not checked.
    cRSD* GetInstance(int index) const { return (*m_pInstances)[index]; }
    // Index of the instance, -1 when it is not listed.
    int GetIndex(const cRSD* data) const;
    // A new instance of the class, listed; null after "Stream Data class is
    // not register '%s'\n" for a name no class has.
    cRSD* InstanceStreamData(const char* name);
    // A new instance loaded from the file; when Load fails the instance is
    // deleted and null returned.
    cRSD* InstanceStreamDataAndLoad(const char* name, cFile* file);
    // Unlists and deletes the instance; one not listed logs "Stream
    // Instance %p (Name '%s') is not managed\n" and is left alone.
    void DeleteStreamData(cRSD* data);

    // ---- precache protocol: the instances' snapshots, concatenated in list order -----------
    int GetPrecacheSize();
    void Precache(unsigned char* block);
    void DestroyPlatformData();
    // Must see the same instances in the same order as Precache.
    void Restore(unsigned char* block);

protected:
    // Appends an instance not yet listed; a listed one logs "Stream
    // Instance %p (Name '%s') is allready registed\n" (spelled so).
    void Add(cRSD* data);
    // Unlists the instance; the last instance takes its index.
    void Remove(cRSD* data);

private:
    cList<cRSD*>* m_pInstances;
};

// The stream-data manager in use; null until the render interface makes it.
extern cRSDManager* rsdManager;
