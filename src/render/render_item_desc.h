#pragma once
// cRenderItemDesc: one node of the hardware-description tree, a text, a
// small value and an ordered list of children. The render interface owns one
// tree, rooted at "Brisel Render", which the Direct3D gathering fills once at
// start-up with what the machine offers (render APIs, adapters, windowed and
// full-screen modes, display depths and under each the triple buffering,
// gamma, texture filters, resolutions, depth-buffer and texture depths,
// shadow types, anti-aliasing and post-processing). Configurations are
// checked against it and a host may read it to fill its video options.
//
//   cRenderItemDesc* modes = adapter->FindChild("FullScreen", 0);
//   cRenderItemDesc* display = modes ? modes->FindChild(32, 0) : nullptr;   // "32 bit"
//   tRenderRes size = {800, 600, 0};
//   cRenderItemDesc* res = display ? display->FindChild("Resolutions", 0)->FindChild(size, 0) : nullptr;
//
// A node owns its description and its children; destroying it destroys the
// whole subtree. Nodes are made with snew and are never copied.
#include <cstdint>

// A resolution: width and height in pixels, refresh rate in Hz.
struct tRenderRes
{
    int32_t nWidth;
    int32_t nHeight;
    int32_t nRefreshRate;
};

// The value of a node: three 32-bit words, read either as one integer (the
// first word; the other two are then not looked at) or as a resolution.
struct tRenderItemValue
{
    tRenderRes res;   // all three words

    int32_t GetInt() const { return res.nWidth; }
    void SetInt(int32_t value) { res.nWidth = value; }
    // Equal in all three words.
    bool operator==(const tRenderItemValue& other) const
    {
        return res.nWidth == other.res.nWidth && res.nHeight == other.res.nHeight &&
               res.nRefreshRate == other.res.nRefreshRate;
    }
};

static_assert(sizeof(tRenderRes) == 12, "tRenderRes is three 32-bit integers");
static_assert(sizeof(tRenderItemValue) == 12, "tRenderItemValue is three 32-bit words");

class cRenderItemDesc
{
public:
    // No description, value 0 0 0, no children.
    cRenderItemDesc();
    // Frees the description and destroys every child.
    virtual ~cRenderItemDesc();
    cRenderItemDesc(const cRenderItemDesc&) = delete;
    cRenderItemDesc& operator=(const cRenderItemDesc&) = delete;

    // ---- the node's own text and value ------------------------------------------------
    // A copy of text replaces the description (null removes it).
    void Set(const char* text);
    // The first word of the value; the other two stay.
    void Set(int value);
    // All three words.
    void Set(const tRenderItemValue& value);
    void Set(const char* text, int value);
    void Set(const char* text, const tRenderItemValue& value);

    // ---- adding children (the new child is always the last one; it is returned) ----------
    // An empty child.
    cRenderItemDesc* Add();
    // A child with the text whose value is its own position among the children (0 for the first).
    cRenderItemDesc* Add(const char* text);
    cRenderItemDesc* Add(int value, const char* text);
    // A child with the value and no text.
    cRenderItemDesc* Add(int value);
    cRenderItemDesc* Add(const tRenderItemValue& value, const char* text);

    // ---- reading ----------------------------------------------------------------------------
    // The child at position i, 0 <= i < GetSize() (not checked).
    cRenderItemDesc* Get(int i) const { return m_pChildren[i]; }
    int GetSize() const { return m_nChildren; }
    tRenderItemValue& GetValue() { return m_value; }
    const tRenderItemValue& GetValue() const { return m_value; }
    int GetInt() const { return m_value.GetInt(); }
    // Null when the node has none.
    const char* GetDesc() const { return m_szDesc; }
    // The description of the child at position i (not checked).
    const char* GetDesc(int i) const { return m_pChildren[i]->m_szDesc; }

    // ---- searching ----------------------------------------------------------------------------
    // Each form tests the node's own children in order and returns the first
    // match; when none matches and deep is not 0 it searches each child's
    // subtree in child order, so direct children win over deeper nodes and
    // earlier subtrees over later ones. Null when nothing matches.
    //
    // A child whose description contains the text (children without one never match).
    cRenderItemDesc* FindChild(const char* text, int deep);
    // A child whose value's first word is value.
    cRenderItemDesc* FindChild(int value, int deep);
    // A child whose value has this width and height (the refresh rate is not compared).
    cRenderItemDesc* FindChild(const tRenderRes& res, int deep);
    // A child whose value equals this one in all three words.
    cRenderItemDesc* FindChild(const tRenderItemValue& value, int deep);

    // Trace of the subtree on the IRENDER log channel, one line per node:
    // the indent, "+" for a node with children or "*" for a leaf, the
    // description and the value (one integer, or three words when the last
    // two are set); children follow with the indent extended by four blanks.
    void WriteDesc(const char* indent);

private:
    // Appends a new empty child and returns it.
    cRenderItemDesc* AddChild();
    // The search shared by the FindChild forms: match(child) decides.
    template <class tMatch>
    cRenderItemDesc* Find(const tMatch& match, int deep);

    char* m_szDesc;                   // tracked copy, or null
    tRenderItemValue m_value;
    int m_nChildren;
    cRenderItemDesc** m_pChildren;    // tracked block of m_nChildren pointers, or null
};
