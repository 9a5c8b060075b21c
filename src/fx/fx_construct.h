#pragma once
// The construction tables of create mode: the effect kind that FXInfo
// builds for a class id and the modifier that FXMod builds. The tables are
// fixed: a class declared only in the class file is known to the registry
// and to property tables, but nothing is built for it. Each kind and
// modifier joins its table when it is written.
#include <cstdint>

class cFXBase;
class cModBase;

// A new effect of the class (its constructor sets m_nClassID); null for an
// id outside the table.
cFXBase* FXConstructEffect(uint32_t classID);
// A new modifier of the class; null for an id outside the table.
cModBase* FXConstructMod(uint32_t classID);
