#pragma once
// Generated index lists for the stripifier's tests and benchmark, all
// consistently oriented: closed tori and subdivided spheres, open grids and
// fans; and the reading of triangle strips back into triangles.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

using tIndexList = std::vector<uint16_t>;

// A torus of rings x segments quads, two triangles each (closed manifold).
inline tIndexList TorusMesh(int rings, int segments)
{
    tIndexList out;
    auto v = [&](int r, int s) { return uint16_t((r % rings) * segments + (s % segments)); };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            const uint16_t a = v(r, s), b = v(r + 1, s), c = v(r + 1, s + 1), d = v(r, s + 1);
            out.insert(out.end(), {a, b, c, a, c, d});
        }
    return out;
}

// An open grid of w x h quads, two triangles each.
inline tIndexList GridMesh(int w, int h)
{
    tIndexList out;
    auto v = [&](int x, int y) { return uint16_t(y * (w + 1) + x); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint16_t a = v(x, y), b = v(x + 1, y), c = v(x + 1, y + 1), d = v(x, y + 1);
            out.insert(out.end(), {a, b, c, a, c, d});
        }
    return out;
}

// An icosahedron with every triangle split into four, levels times
// (20 * 4^levels triangles, closed manifold).
inline tIndexList SphereMesh(int levels)
{
    tIndexList tris = {0, 11, 5, 0, 5, 1,  0, 1, 7,   0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4,
                       11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9, 4,  3, 4, 2,   3, 2, 6, 3, 6, 8,
                       3, 8, 9,  4, 9, 5,  2, 4, 11, 6, 2, 10, 8, 6, 7,   9, 8, 1};
    uint16_t vertices = 12;
    for (int level = 0; level < levels; ++level)
    {
        std::map<std::pair<uint16_t, uint16_t>, uint16_t> middles;
        auto middle = [&](uint16_t a, uint16_t b) {
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = middles.find(key);
            if (it != middles.end())
                return it->second;
            return middles[key] = vertices++;
        };
        tIndexList next;
        for (size_t t = 0; t < tris.size(); t += 3)
        {
            const uint16_t a = tris[t], b = tris[t + 1], c = tris[t + 2];
            const uint16_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        tris.swap(next);
    }
    return tris;
}

// Fans of 1 to 12 triangles around their own centres, some closed all
// round, with vertices of their own.
inline tIndexList RandomFans(int fans, uint32_t seed)
{
    std::mt19937 rng(seed);
    tIndexList out;
    uint16_t next = 0;
    for (int f = 0; f < fans; ++f)
    {
        const int count = 1 + int(rng() % 12);
        const bool closed = count >= 3 && rng() % 2;
        const uint16_t centre = next++;
        const uint16_t first = next;
        next = uint16_t(next + count + (closed ? 0 : 1));
        for (int i = 0; i < count; ++i)
        {
            const uint16_t a = uint16_t(first + i);
            const uint16_t b = closed && i == count - 1 ? first : uint16_t(first + i + 1);
            out.insert(out.end(), {centre, a, b});
        }
    }
    return out;
}

// The same triangles in a shuffled order, each turned to start at a random
// corner (the winding stays).
inline tIndexList Shuffled(const tIndexList& in, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<size_t> order(in.size() / 3);
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    tIndexList out;
    for (size_t t : order)
    {
        const int turn = int(rng() % 3);
        for (int k = 0; k < 3; ++k)
            out.push_back(in[3 * t + (k + turn) % 3]);
    }
    return out;
}

// A triangle as a key: its corners turned so the smallest comes first
// (winding kept), or sorted when the winding does not count.
using tTriangleKey = std::array<uint16_t, 3>;

inline tTriangleKey TriangleKey(uint16_t a, uint16_t b, uint16_t c, bool winding)
{
    tTriangleKey k = {a, b, c};
    if (!winding)
    {
        std::sort(k.begin(), k.end());
        return k;
    }
    while (k[0] > k[1] || k[0] > k[2])
        k = {k[1], k[2], k[0]};
    return k;
}

// The non-degenerate triangles of an index list, with their counts.
inline std::map<tTriangleKey, int> ListTriangles(const uint16_t* list, size_t count, bool winding)
{
    std::map<tTriangleKey, int> out;
    for (size_t t = 0; t + 2 < count; t += 3)
        if (list[t] != list[t + 1] && list[t + 1] != list[t + 2] && list[t] != list[t + 2])
            ++out[TriangleKey(list[t], list[t + 1], list[t + 2], winding)];
    return out;
}

// The non-degenerate triangles drawn by a triangle strip (odd triangles
// turned round), with their counts.
inline void AddStripTriangles(const uint16_t* strip, size_t count, bool winding, std::map<tTriangleKey, int>& out)
{
    for (size_t i = 0; i + 2 < count; ++i)
    {
        uint16_t a = strip[i], b = strip[i + 1];
        const uint16_t c = strip[i + 2];
        if (i & 1)
            std::swap(a, b);
        if (a != b && b != c && a != c)
            ++out[TriangleKey(a, b, c, winding)];
    }
}
