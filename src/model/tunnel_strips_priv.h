#pragma once
// Working state and operations of the tunneling stripifier, shared by its
// source files (and read by the tests through the tunnel hook). Nothing here
// is part of the stripifier's interface.
//
// Node i stands for input triangle i. Its neighbours are the triangles that
// share an edge with it, at most three, in increasing triangle order. An
// edge to a neighbour is a strip edge when both triangles follow each other
// in one strip; a strip is a path of strip edges whose nodes carry the
// strip's id and their place in it (0 at the strip's head, which is one of
// its ends).
#include <cstdint>

#include "model/tunnel_strips.h"

enum
{
    TUNNEL_MAX_TRIANGLES = 65535,   // node numbers are 16-bit; 0xFFFF means "no node"
    TUNNEL_MAX_SIZE = 80,           // nodes in a tunnel, and the search depth
    SEARCHLIST_SIZE = 61440,        // entries of one breadth-first search
    SEARCHTREE_ROOT = 0xFFFF,       // parent entry of the search root
    TUNNEL_NO_NODE = 0xFFFF,        // "no previous node" of the strip walks
    TUNNEL_NO_SLOT = 3,             // neighbour slot that does not exist
};

struct tTunnelNode
{
    uint32_t stripId;
    uint16_t indexInStrip;
    uint8_t stripEdges;        // bit k: the edge to neighbour k is a strip edge
    uint8_t bNeighbourCount;   // 0 to 3
    uint16_t neighbours[3];
};

struct tSearchEntry
{
    uint16_t parent;   // entry, SEARCHTREE_ROOT for the root
    uint16_t node;
    uint16_t depth;    // nodes on the path from the root, the root having 1
};

// ---- settings (kept between calls) ---------------------------------------
extern unsigned int g_dwMaxTunnelSize;
extern int g_bTunnelSingleStrip;
extern int g_bTunnelIgnoreWinding;

// ---- the call's working state ----------------------------------------------
extern const uint16_t* g_pTunnelTriangles;   // the caller's list, 3 corners a triangle
extern tTunnelNode* g_pTunnelNodes;          // g_dwNodeCount nodes, sized per call
extern uint64_t* g_pStripEnds;               // bit i: node i has fewer than 2 strip edges
extern uint8_t* g_pStripLinks;               // per node, bit k: neighbour k may become a strip neighbour
extern uint32_t g_dwNodeCount;
extern uint32_t g_dwStripCount;
extern uint32_t g_dwNextStripId;
extern uint64_t g_qwStripHash;               // summary of every node's strip edges and head flag
extern uint16_t g_aTunnel[TUNNEL_MAX_SIZE];
extern uint32_t g_dwTunnelSize;

// Called after every applied tunnel when set (tests check the strips'
// invariants there); null otherwise.
extern void (*g_pfnTunnelApplied)();

inline tTunnelNode* GetNode(uint32_t i) { return g_pTunnelNodes + i; }
inline const uint16_t* GetTriangle(uint32_t i) { return g_pTunnelTriangles + 3 * i; }
inline uint32_t GetStripId(uint32_t i) { return g_pTunnelNodes[i].stripId; }
inline uint16_t GetIndexInStrip(uint32_t i) { return g_pTunnelNodes[i].indexInStrip; }

// ---- edge table and triangle graph (tunnel_strips_graph.cpp) ---------------
// Takes the edge table and the node table for triangleCount triangles of
// triangles, sorts the table and sets every node to a strip of its own
// (strip id = its number, index 0, no neighbours).
void OpenTunnelTables(const uint16_t* triangles, uint32_t triangleCount);
// Gives both tables back; safe to call again.
void CloseTunnelTables();
// Refuses a mesh with an edge shared by more than two triangles: logs the
// warning and raises.
void CheckGeometry();
// Fills every node's neighbour slots (its first three neighbours in
// increasing triangle order) and marks the links that may become strip
// edges: those both nodes list, over edges that no third triangle holds.
void BuildNeighbours();
void AddNeighbour(uint32_t node, uint32_t neighbour);
// The first input triangle that has a, b and c among its corners, or -1.
int32_t FindFirstTriangleWith(uint16_t a, uint16_t b, uint16_t c);

// Triangle operations.
// The edge of t2 that t1 shares, in t2's winding: t2's edges (c0, c1),
// (c1, c2), (c2, c0) in turn, the first that is an edge of t1 in either
// direction. Returns 0 (and t2's first edge) when they share none.
int GetSharedEdge(const uint16_t* t1, const uint16_t* t2, uint16_t& e0, uint16_t& e1);
// The corner after a in t, or the one after that when it is b; 0 when a is
// no corner of t.
uint16_t GetOtherCorner(const uint16_t* t, uint16_t a, uint16_t b);

// ---- strip bookkeeping (tunnel_strips_nodes.cpp) ---------------------------
// Starts g_qwStripHash for nodes that are all heads without strip edges.
void ResetStripHash();
// The neighbour slot of m in n, TUNNEL_NO_SLOT when m is no neighbour.
int GetEdgeIndex(uint32_t n, uint32_t m);
// The first slot of n that is a strip edge not leading to previous.
int GetStripEdgeIndex(uint32_t n, uint32_t previous);
inline int GetStripEdgeCount(uint32_t n)
{
    const uint8_t mask = g_pTunnelNodes[n].stripEdges;
    return (mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1);
}
uint32_t GetStripOtherHead(uint32_t n);
inline int BelongsToStrip(uint32_t a, uint32_t b) { return g_pTunnelNodes[a].stripId == g_pTunnelNodes[b].stripId; }
// The places in strip of a, b, c strictly increase or strictly decrease.
inline int NodesInOrder(uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t ia = GetIndexInStrip(a), ib = GetIndexInStrip(b), ic = GetIndexInStrip(c);
    return (ia < ib && ib < ic) || (ia > ib && ib > ic);
}
void MarkEdge(uint32_t a, uint32_t b, int on);
void MarkStrip(uint32_t start, uint32_t previous, uint32_t id, uint32_t firstIndex);
void BreakStrip(uint32_t a, uint32_t b);
void CombineStrips(uint32_t a, uint32_t b);

// Walks a strip along its strip edges from a start node.
struct tStripIterator
{
    explicit tStripIterator(uint32_t start) : m_start(start), m_current(start), m_previous(start) {}
    // True at a node without strip edges, or with one when it is not the start.
    int EndNode() const;
    void NextNode();
    uint32_t Current() const { return m_current; }

    uint32_t m_start;
    uint32_t m_current;
    uint32_t m_previous;
};

// ---- tunnel search (tunnel_strips_search.cpp) ------------------------------
// Searches from every strip end in node order and keeps the first tunnel
// found in g_aTunnel; 1 when there is one.
int GenerateTunnel();
// The breadth-first search from one start node.
int GenerateTunnel(uint32_t start);
void ApplyTunnel(uint32_t count, const uint16_t* nodes);
// Finds and applies tunnels until none is left, or until the strips come
// back to a layout they had before (see the definition).
void ApplyAllTunnels();

// ---- output (tunnel_strips_output.cpp) -------------------------------------
// The number of indices CopyStrip writes for the strip whose head is head,
// and the swaps among them.
uint32_t GetStripLength(uint32_t head, uint32_t* swaps);
// Writes the strip whose head is head into a new index block of group.
void CopyStrip(uint32_t head, tTunnelPrimitiveGroup& group);
void CheckCulling(tTunnelPrimitiveGroup& group);
void InvertCulling(tTunnelPrimitiveGroup& group);
void PreserveCulling(tTunnelPrimitiveGroup& group);
// Appends other to group behind two stitch indices and frees other's block.
void Add(tTunnelPrimitiveGroup& group, tTunnelPrimitiveGroup& other);
