/*
 * Supplies fixed inputs and expected outputs for data-item loading and saving, plus the means to
 * build mesh trees, capture written blocks and damage texts. A pool filled by DeclareSampleItems
 * goes with the sample and corpus texts, whose item names below the root must be declared before
 * loading. The mesh half works the same way: DeclareMeshItems fills the pool, tMeshSpec values
 * describe the meshes, and BuildMeshTree turns them into a node tree with values computed from
 * mesh and vertex numbers. WrittenBytes turns what a writer puts in a file into a string, and
 * MutateDataItem damages such a string or a text. Nothing here keeps state between calls except
 * the random generator the caller passes in.
 */
#pragma once
// Data-item texts, mesh trees and stream-data blocks for the data-item and
// stream-data tests and the fuzzing seeds: the declarations the texts use,
// a sample with every construct, broken texts with the error each must
// give, a mesh tree built in code, and a fixed-seed mutator.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "render/data_item_file.h"

// ---- declarations -----------------------------------------------------------------------

// The items of the sample text.
inline void DeclareSampleItems(cDataItemDefPool* pool)
{
    // The types after the name describe one row of the item, and -1 ends the list, so it must stay
    // last in each call.
    pool->AddItemDef("values", cDataItem::INT, -1);
    pool->AddItemDef("weights", cDataItem::FLOAT, -1);
    pool->AddItemDef("label", cDataItem::STRING, -1);
    pool->AddItemDef("tags", cDataItem::LITERAL, -1);
    pool->AddItemDef("stamp", cDataItem::DATE, -1);
    // More than one type makes a composite: a row of pos is three floats, and a row of pair is an
    // integer followed by a string.
    pool->AddItemDef("pos", cDataItem::FLOAT, cDataItem::FLOAT, cDataItem::FLOAT, -1);
    pool->AddItemDef("pair", cDataItem::INT, cDataItem::STRING, -1);
    pool->AddItemDef("group", cDataItem::NODE, -1);
}

// The items of a mesh tree (stream data built from data items).
inline void DeclareMeshItems(cDataItemDefPool* pool)
{
    // These names and their column types must agree with BuildMeshTree, which asks the pool for
    // them by name and casts the results without a check.
    pool->AddItemDef("mesh", cDataItem::NODE, -1);
    pool->AddItemDef("bone", cDataItem::LITERAL, -1);
    pool->AddItemDef("vertex_pos", cDataItem::FLOAT, cDataItem::FLOAT, cDataItem::FLOAT, -1);
    pool->AddItemDef("vertex_nor", cDataItem::FLOAT, cDataItem::FLOAT, cDataItem::FLOAT, -1);
    pool->AddItemDef("vertex_uv", cDataItem::FLOAT, cDataItem::FLOAT, -1);
    pool->AddItemDef("color_rgb", cDataItem::FLOAT, cDataItem::FLOAT, cDataItem::FLOAT, -1);
    pool->AddItemDef("triangle_indexed", cDataItem::INT, cDataItem::INT, cDataItem::INT, -1);
    // A strip is a flat run of indices, hence one INT and a plain integer item, while
    // triangle_indexed above takes three INT columns per triangle.
    pool->AddItemDef("triangle_strip_indexed", cDataItem::INT, -1);
}

// ---- texts ------------------------------------------------------------------------------

// Comments, properties, every integer base, floats with exponents, a date,
// composites (one with a width) and a nested node.
inline std::string SampleDataItemText()
{
    // The odd spellings are deliberate. 08 must read as decimal 8, -.5 has no digit before the
    // point, and the property list of pair has empty entries between its commas.
    // SampleDataItemSaved holds the matching result, so a change here needs the same change there.
    return "sample (name:\"demo\")   // the root\n"
           "{\n"
           "\t/* integers in every base */\n"
           "\tvalues (count:6)\t{\t0b101 0o17 0x1F -12 08 7 }\n"
           "\tweights\t{\t1.5e2 -.5 /* inline */ 2 }\n"
           "\tlabel\t{\t\"a label\" }\n"
           "\ttags (count:2)\t{\talpha beta_2 }\n"
           "\tstamp\t{\t2004/3/5 7:08:09 }\n"
           "\tpos (name:\"corner\", count:2)\n"
           "\t{\n"
           "\t\t1 2 3\n"
           "\t\t4.5 5.5 6.5\n"
           "\t}\n"
           "\tpair ( width:2 , , )\t{\t1 \"one\" 2 \"two\" }\n"
           "\tgroup (name:\"inner\")\n"
           "\t{\n"
           "\t\tvalues\t{\t42 }\n"
           "\t}\n"
           "}\n";
}

// What the writer makes of the sample (TZ=UTC for the date).
inline std::string SampleDataItemSaved()
{
    // The integers come back in decimal: 0b101 is 5, 0o17 is 15 and 0x1F is 31. Counts are worked
    // out afresh: the root gets 8 for its eight children and weights gets 3, though the sample
    // gave neither, while the single label gets none. Comments are gone and the date is padded to
    // two digits.
    return "sample (name:\"demo\", count:8)\n"
           "{\n"
           "\tvalues (count:6)\t{\t5 15 31 -12 8 7 }\n"
           "\tweights (count:3)\t{\t150.000000 -0.500000 2.000000 }\n"
           "\tlabel\t{\t\"a label\" }\n"
           "\ttags (count:2)\t{\talpha beta_2 }\n"
           "\tstamp\t{\t2004/03/05 07:08:09 }\n"
           "\tpos (name:\"corner\", count:2)\n"
           "\t{\n"
           "\t\t1.000000\t2.000000\t3.000000\n"
           "\t\t4.500000\t5.500000\t6.500000\n"
           "\t}\n"
           "\tpair (width:2)\t{\t1\t\"one\"\t2\t\"two\" }\n"
           "\tgroup (name:\"inner\")\n"
           "\t{\n"
           "\t\tvalues\t{\t42 }\n"
           "\t}\n"
           "}\n";
}

// A text and the error it must give ("" when it loads).
struct tDataItemCase
{
    const char* name;
    // A std::string rather than a C string, because one case holds a NUL byte in its middle.
    std::string text;
    std::string error;
};

// Builds the cases for a pool declared by DeclareSampleItems. The root's own name is not declared
// there, yet texts with it load, so only items inside it need a declaration.
inline std::vector<tDataItemCase> DataItemCorpus()
{
    // Limits are tested from both sides where it matters: a string of 512 characters loads and 513
    // fails, a token of 511 loads and 512 fails. The NUL case passes its length, 22, since the
    // constructor would otherwise stop after the seven characters before the NUL. Counts of 0 and
    // 70000 load although the block holds two values or one, so a stated count need not match. In
    // the date case the minus is read as part of the next number, which is why the error names
    // '-3'.
    std::vector<tDataItemCase> corpus = {
        {"empty", "", "premature EOF while expecting '{' or '('"},
        {"root name only", "root", "premature EOF while expecting '{' or '('"},
        {"node never closed", "root\n{\n\tvalues { 1 }\n", "premature EOF while expecting '}'"},
        {"values never closed", "root { values { 1 2", "premature EOF while expecting '}'"},
        {"property list never closed", "root ( name:\"x\"", "premature EOF while expecting ')'"},
        {"no block after properties", "root (name:\"x\") values", "expected '{' but found 'values'"},
        {"neither brace nor list", "root values", "expected '{' or '(' but found 'values'"},
        {"unknown property", "root (colour:1) { }", "invalid item 'root' parameter 'colour'\n"},
        {"undeclared item", "root\n{\n\tnothing { 1 }\n}\n", "item 'nothing' not declared"},
        {"string never closed", "root { label { \"abc", "eof found in string"},
        {"string without quote", "root { label { abc } }", "expected '\"' but found 'a'"},
        {"float that is no number", "root { weights { 1 abc } }", "invalid value 'abc' in item 'weights'"},
        {"date with dashes", "root { stamp { 2004-3-5 1:2:3 } }", "expected '/' but found '-3'"},
        {"NUL byte for a name", std::string("root { \0values { 1 } }", 22), "item '' not declared"},
        {"block comment never closed", "root { values { 1 /* 2 }", "premature EOF while expecting '}'"},
        {"root name of 32 characters", std::string(32, 'r') + " { }\n",
         "item name 'rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr' longer than 31 characters"},
        {"user name of 64 characters", "root (name:\"" + std::string(64, 'u') + "\") { }\n", "name '" + std::string(64, 'u') + "' of item 'root' longer than 63 characters"},
        {"width of a million", "root { pos (width:1000000) { 1 2 3 } }", ""},
        {"count of 70000", "root { values (count:70000) { 1 } }\n", ""},
        {"count of 0", "root { values (count:0) { 1 2 } }\n", ""},
        {"CR LF line ends", "root\r\n{\r\n\tvalues\t{\t1 2 }\r\n}\r\n", ""},
        {"comment inside a string", "root { label { \"a // b\n\" } }\n", ""},
        {"line comment at the very end", "root { values { 1 } } // end", ""},
        {"slash star slash closes", "root { /*/ values { 1 } }\n", ""},
        {"string of 512", "root { label { \"" + std::string(512, 's') + "\" } }\n", ""},
        {"string of 513", "root { label { \"" + std::string(513, 's') + "\" } }\n", "string too long"},
        {"token of 511", "root { tags { " + std::string(511, 't') + " } }\n", ""},
        {"token of 512", "root { tags { " + std::string(512, 't') + " } }\n", "token too long"},
    };
    // The 300 groups are never closed, so the depth error has to come while descending past 256
    // levels; a loader that read on to the end would report a premature EOF instead.
    std::string deep = "root { ";
    for (int i = 0; i < 300; ++i)
        deep += "group { ";
    corpus.push_back({"nodes 300 deep", deep, "items nested deeper than 256 levels"});
    return corpus;
}

// ---- mesh trees -------------------------------------------------------------------------

// One mesh of a tree built in code: its bone, vertex count and lists.
struct tMeshSpec
{
    // Held as a plain pointer, so the text must outlive the spec; the string literals in TwoMeshes
    // do.
    const char* bone;
    // Sets the row count of each vertex item of the mesh, and the strip and list indices are meant
    // to stay below it.
    int vertices;
    // When false the mesh gets no color_rgb item at all, rather than an empty one.
    bool colors;
    std::vector<int> strip;   // local indices; empty: none
    std::vector<int> list;    // three local indices per triangle; empty: none
};

// The values the builder gives vertex v of mesh m.
inline float MeshPos(int m, int v, int k) { return m * 10.0f + v + k * 0.25f; }
// A unit vector along one axis, which moves on with each vertex: mesh 1, vertex 4 gives 5 % 3 = 2,
// so the normal is (0, 0, 1).
inline float MeshNor(int m, int v, int k) { return k == (m + v) % 3 ? 1.0f : 0.0f; }
// Depends on v + m, so vertex 1 of mesh 0 and vertex 0 of mesh 1 have the same coordinates,
// (0.125, 0.625).
inline float MeshUV(int m, int v, int k) { return (v + m) * 0.125f + k * 0.5f; }
// Red and green are constant; blue runs through 0, 0.25, 0.5, 0.75 and 1, then starts again.
inline float MeshColor(int m, int v, int k) { return k == 0 ? 1.0f : k == 1 ? 0.999f : ((v + m) % 5) * 0.25f; }

// Creates the composite called name and fills count rows from value, which is called with mesh,
// vertex and component in that order. The name must be declared with several FLOAT columns,
// because neither cast is checked.
inline cDataItemCustom* MeshComposite(const cDataItemDefPool& pool, const char* name, int count,
                                      float (*value)(int, int, int), int m)
{
    cDataItemCustom* item = static_cast<cDataItemCustom*>(pool.CreateItem(name));
    // Values are stored by column: sub-item k holds component k of all vertices, at index v. The
    // number of columns comes from the declaration, so vertex_uv asks for two components and
    // vertex_pos for three.
    for (int v = 0; v < count; ++v)
        for (int k = 0; k < item->GetSubItemCount(); ++k)
            static_cast<cDataItemFloat*>(item->GetSubItem(k))->Set(value(m, v, k), v);
    return item;
}

// A root node "model" with one "mesh" node per spec; items through the pool
// (DeclareMeshItems).
inline cDataItemNode* BuildMeshTree(const cDataItemDefPool& pool, const std::vector<tMeshSpec>& specs)
{
    // Made with an explicit type instead of through the pool, since DeclareMeshItems declares no
    // "model".
    cDataItemNode* root = static_cast<cDataItemNode*>(cDataItemDefPool::CreateItem("model", cDataItem::NODE));
    for (size_t m = 0; m < specs.size(); ++m)
    {
        const tMeshSpec& spec = specs[m];
        cDataItemNode* mesh = static_cast<cDataItemNode*>(pool.CreateItem("mesh"));
        // The index -1 adds at the end, so meshes keep the order of specs and the items below keep
        // the order of these calls.
        root->Set(mesh, -1);
        cDataItemLiteral* bone = static_cast<cDataItemLiteral*>(pool.CreateItem("bone"));
        bone->Set(spec.bone, -1);
        mesh->Set(bone, -1);
        const int mi = static_cast<int>(m);
        // The vertex items all get the same row count, so row v of each describes the same vertex.
        mesh->Set(MeshComposite(pool, "vertex_pos", spec.vertices, MeshPos, mi), -1);
        mesh->Set(MeshComposite(pool, "vertex_nor", spec.vertices, MeshNor, mi), -1);
        mesh->Set(MeshComposite(pool, "vertex_uv", spec.vertices, MeshUV, mi), -1);
        if (spec.colors)
            mesh->Set(MeshComposite(pool, "color_rgb", spec.vertices, MeshColor, mi), -1);
        if (!spec.strip.empty())
        {
            cDataItemInt* strip = static_cast<cDataItemInt*>(pool.CreateItem("triangle_strip_indexed"));
            for (int index : spec.strip)
                strip->Set(index, -1);
            mesh->Set(strip, -1);
        }
        if (!spec.list.empty())
        {
            // Entry i goes to column i % 3 and row i / 3: the fifth index, i = 4, becomes the
            // second corner of the second triangle. The length must be a multiple of three or the
            // columns end up uneven.
            cDataItemCustom* list = static_cast<cDataItemCustom*>(pool.CreateItem("triangle_indexed"));
            for (size_t i = 0; i < spec.list.size(); ++i)
                static_cast<cDataItemInt*>(list->GetSubItem(static_cast<int>(i % 3)))
                    ->Set(spec.list[i], static_cast<int>(i / 3));
            mesh->Set(list, -1);
        }
    }
    return root;
}

// The two meshes the stream tests use: 4 vertices as a strip bound to
// "hip", 6 as a list bound to "spine", colours as asked.
inline std::vector<tMeshSpec> TwoMeshes(bool colors)
{
    // The strip of four indices makes two triangles. The list makes three, the last being the
    // second one with its corners reversed. Both count their indices from 0 within their own mesh.
    return {{"hip", 4, colors, {0, 1, 2, 3}, {}}, {"spine", 6, colors, {}, {0, 1, 2, 3, 4, 5, 5, 4, 3}}};
}

// ---- bytes ------------------------------------------------------------------------------

// What a block writer writes, through a temporary file.
template <class tWriter>
std::string WrittenBytes(tWriter write)
{
    // Stays empty if no temporary file can be made or reading back fails, so a caller can't tell
    // that from a writer that wrote nothing.
    std::string bytes;
    if (FILE* file = tmpfile())
    {
        // The writer must leave the file open and positioned at its end, because the size is taken
        // from the current position.
        write(file);
        fflush(file);
        long size = ftell(file);
        // Besides going back to the start, this is the repositioning the C library requires
        // between writing and reading the same stream.
        rewind(file);
        bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
        if (!bytes.empty() && fread(&bytes[0], 1, bytes.size(), file) != bytes.size())
            bytes.clear();
        fclose(file);
    }
    return bytes;
}

// A fixed-seed mutant: bytes changed, cut, repeated, removed, or a piece of
// the format's syntax put somewhere.
inline std::string MutateDataItem(std::string bytes, std::mt19937& random)
{
    // Syntax marks that open or close something unexpectedly, large counts and widths, and a
    // number beyond the range of a float.
    static const char* const pieces[] = {"{", "}", "(", ")", "\"", "/*", "//", "*/", ",", ":", "count:65535",
                                         "width:255", "name:", "\n", "\r\n", "0x", "1e99", "-", "."};
    const int steps = 1 + static_cast<int>(random() % 3);
    for (int s = 0; s < steps; ++s)
    {
        // May equal the size, which insert, erase and substr all accept as a position, so edits
        // can also land at the very end.
        const size_t at = bytes.empty() ? 0 : random() % (bytes.size() + 1);
        switch (random() % 6)
        {
        case 0:
            // An empty text is skipped, as the remainder by its size would divide by zero.
            if (!bytes.empty())
                bytes[random() % bytes.size()] = static_cast<char>(random());
            break;
        case 1: bytes.resize(at); break;
        case 2:
        {
            // Repeats up to 31 bytes in place, with substr stopping at the end: "abcd" with at 1
            // and length 2 becomes "abcbcd". The piece is a copy, so inserting it into its own
            // source is fine.
            const size_t length = random() % 32;
            bytes.insert(at, bytes.substr(at, length));
            break;
        }
        case 3: bytes.erase(at, random() % 16); break;
        case 4: bytes.insert(at, pieces[random() % (sizeof(pieces) / sizeof(pieces[0]))]); break;
        // A zero byte is chosen outright one time in three, far more often than a random byte
        // would give one.
        default: bytes.insert(at, 1, static_cast<char>(random() % 3 == 0 ? 0 : random())); break;
        }
    }
    return bytes;
}
