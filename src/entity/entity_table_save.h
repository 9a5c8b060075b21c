#pragma once
// A whole manager's entities in one stream, for hosts that save every
// entity of their table: a u32 slot count, then per slot the entity type
// name (zero-terminated, empty for an empty slot) and the entity's record.
//
//   cObjManager* fresh = snew<cObjManager>();
//   if (LoadManagerEntities(in, fresh)) { sdelete(running); running = fresh; }
//   else sdelete(fresh);   // the running entities stay
class cByteStream;
class cObjManager;

// Numbers the references over m and writes every slot; 1 when every
// record saved.
int SaveManagerEntities(cByteStream& stream, cObjManager* m);
// Loads into the slots of m (meant to be fresh) and relinks the references;
// 0 at the first record that does not load (logged), with what was loaded
// so far left in m.
int LoadManagerEntities(cByteStream& stream, cObjManager* m);
