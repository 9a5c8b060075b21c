// Property tables and their entries, and the shortening of value texts.
#include "fx/property_table.h"

#include <cstring>

#include "core/guard.h"
#include "core/memory.h"

// The scan for the end of text stops after size - 1 bytes, so text need not be terminated within
// that range. With size 256 a text of 300 characters gives 255 bytes and a zero at dest[255]. size
// must be at least 1 and the two buffers must not overlap.
void PTCopyText(char* dest, int size, const char* text)
{
    size_t length = text ? strnlen(text, static_cast<size_t>(size - 1)) : 0;
    if (length)
        memcpy(dest, text, length);
    dest[length] = 0;
}

// ---- entries ------------------------------------------------------------------------------------

cPTProp::cPTProp() : m_nClassID(PTPROP_CLASSID), m_szName(), m_szText(), m_nType(0)
{
}

cPTProp::~cPTProp()
{
}

// The class id is left out on purpose: an entry keeps the kind its constructor gave it, whatever
// kind the source is.
void cPTProp::Copy(const cPTProp& source)
{
    m_nType = source.m_nType;
    PTCopyText(m_szText, sizeof(m_szText), source.m_szText);
    PTCopyText(m_szName, sizeof(m_szName), source.m_szName);
}

cPTPropCmd::cPTPropCmd() : m_szText2(), m_szValue()
{
    m_nClassID = PTPROP_CLASSID_CMD;
}

void cPTPropCmd::Copy(const cPTProp& source)
{
    // The kind test must come before the cast: m_nClassID alone tells that source really has the
    // command's extra fields.
    if (!source.IsCmd())
        return;
    const cPTPropCmd& cmd = static_cast<const cPTPropCmd&>(source);
    cPTProp::Copy(source);
    PTCopyText(m_szText2, sizeof(m_szText2), cmd.m_szText2);
    PTCopyText(m_szValue, sizeof(m_szValue), cmd.m_szValue);
}

cPTPropGrp::cPTPropGrp() : m_nGrpClassID(0), m_nCmds(0)
{
    m_nClassID = PTPROP_CLASSID_GRP;
}

void cPTPropGrp::Copy(const cPTProp& source)
{
    if (!source.IsGrp())
        return;
    const cPTPropGrp& grp = static_cast<const cPTPropGrp&>(source);
    cPTProp::Copy(source);
    // The count is taken over as a plain number. Inserting and deleting do not update it; the
    // table finds a group's end by scanning for the next entry that is not a command.
    m_nGrpClassID = grp.m_nGrpClassID;
    m_nCmds = grp.m_nCmds;
}

// ---- the table ----------------------------------------------------------------------------------

cPT::cPT() : m_nID(0), m_szName(), m_nProps(0), m_pProps()
{
}

cPT::~cPT()
{
    GUARD_BEGIN("cPT::~cPT");
    Clear();
    GUARD_END;
}

void cPT::Place(int position, cPTProp* prop)
{
    // The ranges overlap, hence memmove. With 5 entries and position 2, the pointers in slots 2..4
    // go to 3..5; at position 5 nothing moves. A full table would write past the array.
    memmove(m_pProps + position + 1, m_pProps + position, sizeof(m_pProps[0]) * (m_nProps - position));
    m_pProps[position] = prop;
    ++m_nProps;
}

void cPT::InsertCmd(int position, const cPTPropCmd& cmd)
{
    GUARD_BEGIN("cPT::InsertCmd");
    if (position < 0 || position > m_nProps || m_nProps >= PT_MAX_PROPS)
        return;
    // The range and room tests come before the allocation, so a refused insertion leaves no entry
    // without an owner.
    cPTPropCmd* copy = snew<cPTPropCmd>();
    copy->Copy(cmd);
    Place(position, copy);
    GUARD_END;
}

void cPT::InsertGrp(int position, const cPTPropGrp& grp)
{
    GUARD_BEGIN("cPT::InsertGrp");
    if (position < 0 || position > m_nProps || m_nProps >= PT_MAX_PROPS)
        return;
    cPTPropGrp* copy = snew<cPTPropGrp>();
    copy->Copy(grp);
    Place(position, copy);
    GUARD_END;
}

void cPT::InsertPTCmd(int position, const cPT* source, int index)
{
    GUARD_BEGIN("cPT::InsertPTCmd");
    if (position < 0 || position > m_nProps || !source || index < 0 || index >= source->m_nProps ||
        !source->m_pProps[index]->IsGrp())
        return;
    // A table inserted into itself is read from a snapshot of its commands'
    // pointers, since every insertion moves the entries.
    const cPTProp* cmds[PT_MAX_PROPS];
    int n = 0;
    for (int i = index + 1; i < source->m_nProps && source->m_pProps[i]->IsCmd(); ++i)
        cmds[n++] = source->m_pProps[i];
    // Rising positions keep the source's order. InsertCmd refuses once the table is full, so with
    // 2046 entries and 5 commands only the first two go in.
    for (int i = 0; i < n; ++i)
        InsertCmd(position + i, static_cast<const cPTPropCmd&>(*cmds[i]));
    GUARD_END;
}

void cPT::InsertPTGrp(int position, const cPT* source, int index)
{
    GUARD_BEGIN("cPT::InsertPTGrp");
    // Position m_nProps appends and needs no group there; further down, the entry at position has
    // to be a group.
    if (position < 0 || position > m_nProps || (position < m_nProps && !m_pProps[position]->IsGrp()) || !source ||
        index < 0 || index >= source->m_nProps || !source->m_pProps[index]->IsGrp())
        return;
    if (m_nProps >= PT_MAX_PROPS)
        return;
    // The pointer is taken before anything is inserted: when source is this table, the insertion
    // may move the group away from index.
    const cPTProp* group = source->m_pProps[index];
    const cPTProp* cmds[PT_MAX_PROPS];
    int n = 0;
    for (int i = index + 1; i < source->m_nProps && source->m_pProps[i]->IsCmd(); ++i)
        cmds[n++] = source->m_pProps[i];
    InsertGrp(position, static_cast<const cPTPropGrp&>(*group));
    for (int i = 0; i < n; ++i)
        InsertCmd(position + 1 + i, static_cast<const cPTPropCmd&>(*cmds[i]));
    GUARD_END;
}

void cPT::DeleteCmd(int index)
{
    GUARD_BEGIN("cPT::DeleteCmd");
    if (index < 0 || index >= m_nProps)
        return;
    sdelete(m_pProps[index]);
    // Deleting entry 1 of 5 moves slots 2..4 to 1..3; slot 4 still holds a second copy of the last
    // pointer, which the next line clears.
    memmove(m_pProps + index, m_pProps + index + 1, sizeof(m_pProps[0]) * (m_nProps - index - 1));
    m_pProps[--m_nProps] = nullptr;
    GUARD_END;
}

void cPT::DeleteGrp(int index)
{
    GUARD_BEGIN("cPT::DeleteGrp");
    if (index < 0 || index >= m_nProps || !m_pProps[index]->IsGrp())
        return;
    DeleteCmd(index);
    // index stays put because each deletion brings the following entry down to it. For group,
    // command, command, group and index 0, three deletions in all leave the second group at 0.
    while (index < m_nProps && m_pProps[index]->IsCmd())
        DeleteCmd(index);
    GUARD_END;
}

void cPT::Clear()
{
    GUARD_BEGIN("cPT::Clear");
    for (int i = 0; i < m_nProps; ++i)
    {
        sdelete(m_pProps[i]);
        m_pProps[i] = nullptr;
    }
    m_nProps = 0;
    GUARD_END;
}

// ---- value texts --------------------------------------------------------------------------------

static int IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

void FormatStringFloats(char* text)
{
    if (!text || !*text)
        return;
    size_t length = strlen(text);
    // Starting at 1 makes text[at - 1] valid, and text[at + 1] is at worst the terminator, which
    // is no digit.
    for (size_t at = 1; at < length; ++at)
    {
        if (text[at] != '.' || !IsDigit(text[at - 1]) || !IsDigit(text[at + 1]))
            continue;
        size_t end = at + 1;    // end of the digit run
        // cut ends up just behind the last digit that is not 0. In "1.500000" the point is at 1,
        // end reaches 8 and cut 3, leaving "1.5"; in "10.0" cut stays on the point, leaving "10".
        size_t cut = at;        // the point itself when every digit is 0
        for (; IsDigit(text[end]); ++end)
            if (text[end] != '0')
                cut = end + 1;
        if (cut != end)
        {
            // The extra byte carries the terminator along with the rest of the text.
            memmove(text + cut, text + end, length - end + 1);
            length -= end - cut;
        }
        at = cut;   // scanning goes on after the cut position
    }
}
