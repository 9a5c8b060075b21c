#pragma once
// Reading the mesh tree a stream-data class is instanced from: the "mesh"
// children of the root, their bone names and the composites (vertex_pos,
// vertex_nor, vertex_uv, color_rgb, triangle_indexed) they hold. Everything
// is checked before a stream builds anything; a refusal logs one line
// through RSDRefuse and gives 0.
#include <cstdint>

#include "core/list.h"
#include "render/data_item.h"

// What one "mesh" node holds. Only node and bone are filled by
// RSDGatherMeshes; the stream fills the rest as it checks the mesh.
struct tRSDMeshItems
{
    const cDataItemNode* node;
    const char* bone;
    const cDataItemCustom* pos;
    const cDataItemCustom* nor;
    const cDataItemCustom* uv;
    const cDataItemCustom* color;
    const cDataItemCustom* list;
    const cDataItemInt* strip;
};

// The "mesh" children of root in child order, each linked to exactly one
// bone name of at most RSD_NAME_MAX characters, and the distinct bone names
// in first-seen order (cRSDGeometry::Add2BoneList). 0 after a logged
// refusal: no root or no mesh ("Mesh information was not available in the
// input data"), a mesh that is no node, a bone item that is not one name
// ("Mesh is linked to more than one bone."), a name too long.
int RSDGatherMeshes(const cDataItemNode* root, cList<tRSDMeshItems>& meshes, cList<const char*>& boneNames);

// RSD_FORMAT_* of what every mesh has: a component bit is cleared when any
// mesh lacks its item, INDEXED when a mesh has neither triangle form.
uint32_t RSDMeshFormat(const cList<tRSDMeshItems>& meshes);

// The composite of that name when it has `fields` sub items of the type; else null.
const cDataItemCustom* RSDComposite(const cDataItemNode* mesh, const char* name, int fields, cDataItem::Type type);
// Tuples every field of the composite holds (the shortest field).
int RSDTupleCount(const cDataItemCustom* custom);
// Value `value` of field `field`, of a composite checked as FLOAT or INT.
float RSDFloatField(const cDataItemCustom* custom, int field, int value);
int RSDIntField(const cDataItemCustom* custom, int field, int value);
