#pragma once
// cPT: an effect's property table, plain data for an editing tool. A group
// entry per class involved (the effect's kind first, then each modifier)
// and after each group one command entry per setter of that class, with
// the setter's current values as text. The class file gives every class a
// table of its own (its group and its commands with default values); the
// effect manager's LoadFX2PT builds an effect's table from those.
//
// A group owns the commands up to the next group. The table owns its
// entries, at most 2048. Positions or indices out of range, and entries of
// the wrong kind where a group or command is needed, change nothing.
#include <cstdint>

#include "fx/fx_constants.h"

enum : uint32_t
{
    PTPROP_CLASSID = 1112215,       // cPTProp
    PTPROP_CLASSID_CMD = 1112216,   // cPTPropCmd
    PTPROP_CLASSID_GRP = 1112217,   // cPTPropGrp
};

enum
{
    PT_MAX_PROPS = 2048,
    PT_TEXT_SIZE = 256,     // texts: 255 characters
    PT_VALUE_SIZE = 2048,   // a command's values: 2047 characters
};

// Copies text into dest of size bytes, cut to size - 1 and terminated; null
// copies as empty.
void PTCopyText(char* dest, int size, const char* text);

class cPTProp
{
public:
    cPTProp();
    virtual ~cPTProp();
    // Name, text and type from any entry.
    virtual void Copy(const cPTProp& source);

    int IsCmd() const { return m_nClassID == PTPROP_CLASSID_CMD; }
    int IsGrp() const { return m_nClassID == PTPROP_CLASSID_GRP; }

    uint32_t m_nClassID;          // PTPROP_CLASSID*: the kind of entry
    char m_szName[FX_NAME_SIZE];  // a command: the setter it shows; a group: the class name
    char m_szText[PT_TEXT_SIZE];
    int m_nType;                  // PBROWSER_* of a command; 0 for a group
};

class cPTPropCmd : public cPTProp
{
public:
    cPTPropCmd();
    // Name, text, type, second text and value from a command; nothing from
    // another kind.
    void Copy(const cPTProp& source) override;

    char m_szText2[PT_TEXT_SIZE];
    char m_szValue[PT_VALUE_SIZE];
};

class cPTPropGrp : public cPTProp
{
public:
    cPTPropGrp();
    // Name, text, type, class id and command count from a group; nothing
    // from another kind.
    void Copy(const cPTProp& source) override;

    uint32_t m_nGrpClassID;   // the class the group describes
    int m_nCmds;              // commands that follow it in its class's table
};

class cPT
{
public:
    cPT();
    virtual ~cPT();
    // The table owns its entries: copies would delete them twice.
    cPT(const cPT&) = delete;
    cPT& operator=(const cPT&) = delete;

    // A new command (group) at position 0..m_nProps, a copy of the given
    // one, the later entries moved up; nothing when full or out of range.
    void InsertCmd(int position, const cPTPropCmd& cmd);
    void InsertGrp(int position, const cPTPropGrp& grp);
    // Copies of the commands that follow the group at index in source (up
    // to the next entry that is not a command), from position on; the
    // group itself is not copied. Nothing unless that entry is a group.
    void InsertPTCmd(int position, const cPT* source, int index);
    // A copy of the group at index in source followed by copies of its
    // commands, from position on; nothing when the entry now at position is
    // a command (a group may not split another group's commands).
    void InsertPTGrp(int position, const cPT* source, int index);
    // Deletes entry index (any kind), moving the later ones down.
    void DeleteCmd(int index);
    // Deletes the group at index and every command that follows it; nothing
    // when that entry is not a group.
    void DeleteGrp(int index);
    // Deletes every entry; id and name stay.
    void Clear();

    int m_nID;                   // the effect described; 0 for a class table
    char m_szName[FX_NAME_SIZE]; // empty for a class table
    int m_nProps;
    cPTProp* m_pProps[PT_MAX_PROPS];

private:
    // Takes ownership of prop at position (the caller checked room and range).
    void Place(int position, cPTProp* prop);
};

// Removes the needless zeros of the decimal numbers in text, in place:
// "1.500000, 2.000000" becomes "1.5, 2", "0.000100" "0.0001", "10.0" "10";
// ".5", "1." and "a.5" stay. Null or empty text is left alone.
void FormatStringFloats(char* text);
