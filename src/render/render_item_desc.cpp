/*
 * Builds, searches and logs a tree of nodes that each carry a text and a three-word value. The Add
 * forms go through AddChild, which extends the parent's pointer array, and then fill the new node
 * with Set. The FindChild forms differ only in the test they hand to Find, which walks the tree. A
 * node is released through its parent, so pointers returned by Add or FindChild stay usable only
 * while that parent lives.
 */
#include "render/render_item_desc.h"

#include <string>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "core/memory.h"
#include "core/strings.h"

cRenderItemDesc::cRenderItemDesc() : m_szDesc(nullptr), m_value{{0, 0, 0}}, m_nChildren(0), m_pChildren(nullptr)
{
}

cRenderItemDesc::~cRenderItemDesc()
{
    GUARD_BEGIN("cRenderItemDesc::~cRenderItemDesc");
    quietsfree(m_szDesc);
    // Deleting a child runs this same destructor on it, so the subtree goes depth first. The
    // pointer array must outlive this loop, which reads it.
    for (int i = 0; i < m_nChildren; ++i)
        sdelete(m_pChildren[i]);
    quietsfree(m_pChildren);
    m_nChildren = 0;
    GUARD_END;
}

// ---- own text and value -----------------------------------------------------------------------

void cRenderItemDesc::Set(const char* text)
{
    GUARD_BEGIN("cRenderItemDesc::Set");
    char* copy = text ? sstrdup(text) : nullptr;   // before freeing: text may be the old description
    quietsfree(m_szDesc);
    m_szDesc = copy;
    GUARD_END;
}

void cRenderItemDesc::Set(int value)
{
    GUARD_BEGIN("cRenderItemDesc::Set");
    m_value.SetInt(value);
    GUARD_END;
}

void cRenderItemDesc::Set(const tRenderItemValue& value)
{
    GUARD_BEGIN("cRenderItemDesc::Set");
    m_value = value;
    GUARD_END;
}

void cRenderItemDesc::Set(const char* text, int value)
{
    GUARD_BEGIN("cRenderItemDesc::Set");
    Set(text);
    Set(value);
    GUARD_END;
}

void cRenderItemDesc::Set(const char* text, const tRenderItemValue& value)
{
    GUARD_BEGIN("cRenderItemDesc::Set");
    Set(text);
    Set(value);
    GUARD_END;
}

// ---- children ---------------------------------------------------------------------------------

cRenderItemDesc* cRenderItemDesc::AddChild()
{
    GUARD_BEGIN("cRenderItemDesc::AddChild");
    // The array grows by exactly one entry: trees are built once and stay small.
    const size_t count = static_cast<size_t>(m_nChildren);
    // The larger block is allocated while the old one is still in place, so a throw here leaves
    // the node and its children as they were. Only the pointers move; the child nodes keep their
    // addresses.
    cRenderItemDesc** grown =
        static_cast<cRenderItemDesc**>(cDebugSystem::SafeMalloc((count + 1) * sizeof(cRenderItemDesc*)));
    for (size_t i = 0; i < count; ++i)
        grown[i] = m_pChildren[i];
    grown[count] = nullptr;
    quietsfree(m_pChildren);
    m_pChildren = grown;
    m_pChildren[count] = snew<cRenderItemDesc>();
    // The count goes up only once the child exists. If snew throws, the extra slot stays null and
    // outside the count, so neither the destructor nor a search reaches it.
    m_nChildren = static_cast<int>(count + 1);
    return m_pChildren[count];
    GUARD_END;
}

cRenderItemDesc* cRenderItemDesc::Add()
{
    GUARD_BEGIN("cRenderItemDesc::Add");
    return AddChild();
    GUARD_END;
}

cRenderItemDesc* cRenderItemDesc::Add(const char* text)
{
    GUARD_BEGIN("cRenderItemDesc::Add");
    // Read before AddChild raises the count: with two children already present, the new one gets
    // the value 2.
    const int position = m_nChildren;
    cRenderItemDesc* child = AddChild();
    child->Set(text, position);
    return child;
    GUARD_END;
}

cRenderItemDesc* cRenderItemDesc::Add(int value, const char* text)
{
    GUARD_BEGIN("cRenderItemDesc::Add");
    cRenderItemDesc* child = AddChild();
    child->Set(text, value);
    return child;
    GUARD_END;
}

cRenderItemDesc* cRenderItemDesc::Add(int value)
{
    GUARD_BEGIN("cRenderItemDesc::Add");
    cRenderItemDesc* child = AddChild();
    child->Set(value);
    return child;
    GUARD_END;
}

cRenderItemDesc* cRenderItemDesc::Add(const tRenderItemValue& value, const char* text)
{
    GUARD_BEGIN("cRenderItemDesc::Add");
    cRenderItemDesc* child = AddChild();
    child->Set(text, value);
    return child;
    GUARD_END;
}

// ---- searching --------------------------------------------------------------------------------

template <class tMatch>
cRenderItemDesc* cRenderItemDesc::Find(const tMatch& match, int deep)
{
    GUARD_BEGIN("cRenderItemDesc::FindChild");
    for (int i = 0; i < m_nChildren; ++i)
        if (match(*m_pChildren[i]))
            return m_pChildren[i];
    // A second pass, so that a match among the direct children beats a deeper one. With children A
    // and B, where A has a child X, the order tested is A, B, X.
    if (deep)
        for (int i = 0; i < m_nChildren; ++i)
            if (cRenderItemDesc* found = m_pChildren[i]->Find(match, deep))
                return found;
    return nullptr;
    GUARD_END;
}

cRenderItemDesc* cRenderItemDesc::FindChild(const char* text, int deep)
{
    GUARD_BEGIN("cRenderItemDesc::FindChild");
    if (!text)
        return nullptr;
    // The null test comes first because a node made by Add(int) has no text to search in.
    return Find([text](const cRenderItemDesc& node) { return node.m_szDesc && CrtStrstr(node.m_szDesc, text); },
                deep);
    GUARD_END;
}

cRenderItemDesc* cRenderItemDesc::FindChild(int value, int deep)
{
    GUARD_BEGIN("cRenderItemDesc::FindChild");
    // A resolution node is matched by its width here: 800 finds a node holding 800, 600, 60.
    return Find([value](const cRenderItemDesc& node) { return node.m_value.GetInt() == value; }, deep);
    GUARD_END;
}

cRenderItemDesc* cRenderItemDesc::FindChild(const tRenderRes& res, int deep)
{
    GUARD_BEGIN("cRenderItemDesc::FindChild");
    return Find(
        [&res](const cRenderItemDesc& node) {
            return node.m_value.res.nWidth == res.nWidth && node.m_value.res.nHeight == res.nHeight;
        },
        deep);
    GUARD_END;
}

cRenderItemDesc* cRenderItemDesc::FindChild(const tRenderItemValue& value, int deep)
{
    GUARD_BEGIN("cRenderItemDesc::FindChild");
    return Find([&value](const cRenderItemDesc& node) { return node.m_value == value; }, deep);
    GUARD_END;
}

// ---- trace ------------------------------------------------------------------------------------

void cRenderItemDesc::WriteDesc(const char* indent)
{
    GUARD_BEGIN("cRenderItemDesc::WriteDesc");
    const char* symbol = m_nChildren ? "+" : "*";
    const char* margin = indent ? indent : "";
    const char* text = m_szDesc ? m_szDesc : "";
    // A value of 32, 0, 0 is logged as (32), and 800, 600, 0 as (800, 600, 0). A value with only
    // its first word set therefore prints as an integer.
    if (m_value.res.nHeight || m_value.res.nRefreshRate)
        cDebugSystem::SendToLog(CH_IRENDER, "%s%s %s (%d, %d, %d)\n", margin, symbol, text, m_value.res.nWidth,
                                m_value.res.nHeight, m_value.res.nRefreshRate);
    else
        cDebugSystem::SendToLog(CH_IRENDER, "%s%s %s (%d)\n", margin, symbol, text, m_value.GetInt());
    // The string must live until the loop ends, since the children receive only a pointer into it.
    const std::string inner = std::string(margin) + "    ";
    for (int i = 0; i < m_nChildren; ++i)
        m_pChildren[i]->WriteDesc(inner.c_str());
    GUARD_END;
}
