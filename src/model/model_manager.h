#pragma once
// cModelManager: precaches and owns model definitions, skins and animation
// paks, creates and removes model instances and keeps the static models;
// reached through the global `modelManager`, which the render interface
// creates (last of the render services) and deletes (first of them).
//
// Stand-in: only construction and destruction exist so far; the model
// manager proper fills the class and keeps these declarations.
class cModelManager
{
public:
    cModelManager();
    virtual ~cModelManager();
    cModelManager(const cModelManager&) = delete;
    cModelManager& operator=(const cModelManager&) = delete;
};

// The model manager in use; null outside InitRenderInterface .. DoneRenderInterface.
extern cModelManager* modelManager;
