#pragma once
// A small level map written byte by byte in the file layout, with the
// offsets of its sections so that tests can break them one at a time.
//
// Map 100 x 100 from the origin. Level 0 (heights 0..10) holds points 0-5:
//   0 (10, 50) -> 1 (20, 50)   both left of the window x 40..60
//   2 (30, 50) -> 3 (70, 50)   across the window
//   4 (60, 55) <-> 5 (50, 50)  4 on the window's right edge
// Level 1 (heights 10..20) holds points 6 (50, 50) -> 7 (50, 60).
// Agents: 0 and 1 on level 0, 2 on level 1. One info area on level 0
// (a name of 259 characters), one exit area on level 1.
#include <string>

#include "byte_builder.h"

struct tLevelMapFixture
{
    std::string bytes;
    size_t firstLinks;       // pointFirstLink of point 0
    size_t links;            // link targets
    size_t linkFlags;        // link flags
    size_t levelFirst;       // first point of level 0
    size_t levelItems;       // six ints of level 0
    size_t infoName;         // name of info area 0
    size_t numLinksField;    // the link count in the header
};

inline tLevelMapFixture MakeLevelMapFixture()
{
    static const float pts[8][3] = {{10, 1, 50}, {20, 1, 50}, {30, 1, 50}, {70, 1, 50},
                                    {60, 1, 55}, {50, 1, 50}, {50, 15, 50}, {50, 15, 60}};
    static const int linkCount[8] = {1, 0, 1, 0, 1, 1, 1, 0};
    static const int firstLink[8] = {0, 0, 1, 0, 2, 3, 4, 0};
    static const int targets[5] = {1, 3, 5, 4, 7};
    tLevelMapFixture f;
    cByteBuilder b;
    b.Le32(8);
    f.numLinksField = b.Bytes().size();
    b.Le32(5).Le32(2).Le32(3).Le32(1).Le32(1);
    b.Vec3(0, 0, 0).Vec3(1, 2, 3).F32(100).F32(100).F32(7).F32(9);
    for (const auto& p : pts)
        b.Vec3(p[0], p[1], p[2]);
    for (int c : linkCount)
        b.U8(uint32_t(c));
    f.firstLinks = b.Bytes().size();
    for (int l : firstLink)
        b.Le32(uint32_t(l));
    f.links = b.Bytes().size();
    for (int t : targets)
        b.Le32(uint32_t(t));
    f.linkFlags = b.Bytes().size();
    for (int i = 0; i < 5; ++i)
        b.U8(0);
    f.levelFirst = b.Bytes().size();
    b.Le32(0).Le32(6);                 // first points
    b.Le32(6).Le32(2);                 // point counts
    b.F32(0).F32(10).F32(10).F32(20);  // heights
    f.levelItems = b.Bytes().size();
    b.Le32(0).Le32(2).Le32(0).Le32(1).Le32(0).Le32(0);
    b.Le32(2).Le32(1).Le32(1).Le32(0).Le32(0).Le32(1);
    b.Vec3(45, 1, 45).Vec3(55, 1, 48).Vec3(50, 15, 55);
    f.infoName = b.Bytes().size();
    b.Raw(std::string(259, 'n')).U8(0).Vec3(42, 1, 58);
    b.Vec3(1, 1, 1).Vec3(2, 2, 2).Vec3(52, 15, 58);
    f.bytes = b.Bytes();
    return f;
}
