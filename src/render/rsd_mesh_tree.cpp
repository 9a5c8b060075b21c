// Reading the mesh tree of a stream-data class.
#include "render/rsd_mesh_tree.h"

#include "core/crt_calls.h"
#include "core/guard.h"
#include "render/rsd.h"
#include "render/rsd_block.h"

// Both lists are appended to and should start empty, or the final test for no meshes says nothing
// about this root. They hold pointers into the tree, which must outlive them. After a refusal they
// keep what was gathered up to that point.
int RSDGatherMeshes(const cDataItemNode* root, cList<tRSDMeshItems>& meshes, cList<const char*>& boneNames)
{
    GUARD_BEGIN("RSDGatherMeshes");
    if (!root)
        return RSDRefuse("Mesh information was not available in the input data\n");
    for (int i = 0; i < root->GetItemCount(); ++i)
    {
        const cDataItem* item = root->Get(i);
        // Children with other names are skipped, so the mesh number in messages counts accepted
        // meshes and not children of root.
        if (!item || CrtStrcmp(item->GetName(), "mesh") != 0)
            continue;
        if (item->GetType() != cDataItem::NODE)
            return RSDRefuse("Mesh %d is no node\n", meshes.GetCount());
        tRSDMeshItems mesh = {};
        mesh.node = static_cast<const cDataItemNode*>(item);
        const cDataItem* bone = mesh.node->Get("bone", nullptr, 0);
        // The type is tested before the cast, and both accepted types are then read through
        // cDataItemLiteral. A missing bone, a wrong type, several names and a null name all end in
        // the same message.
        if (!bone || (bone->GetType() != cDataItem::LITERAL && bone->GetType() != cDataItem::STRING) ||
            bone->GetItemCount() != 1 || !static_cast<const cDataItemLiteral*>(bone)->Get(0))
            return RSDRefuse("Mesh is linked to more than one bone.\n");
        mesh.bone = static_cast<const cDataItemLiteral*>(bone)->Get(0);
        // Refused here because SaveString would cut the name: two names that differ only after
        // character 254 would become equal in the saved block.
        if (CrtStrlen(mesh.bone) > RSD_NAME_MAX)
            return RSDRefuse("Bone name '%.32s...' is longer than %d characters\n", mesh.bone,
                             static_cast<int>(RSD_NAME_MAX));
        cRSDGeometry::Add2BoneList(mesh.bone, &boneNames);
        meshes.Add(&mesh);
    }
    if (meshes.IsEmpty())
        return RSDRefuse("Mesh information was not available in the input data\n");
    return 1;
    GUARD_END;
}

// Starts with every bit set and only clears, so one mesh without an item decides for the whole
// stream. If a single mesh lacks color_rgb the result is 31 - 16 = 15. An empty list gives 31, but
// RSDGatherMeshes does not succeed with one. Only presence is tested here; types are left to
// RSDComposite.
uint32_t RSDMeshFormat(const cList<tRSDMeshItems>& meshes)
{
    GUARD_BEGIN("RSDMeshFormat");
    uint32_t format = RSD_FORMAT_ALL;
    for (int m = 0; m < meshes.GetCount(); ++m)
    {
        const cDataItemNode* node = meshes[m].node;
        if (!node->Get("vertex_pos", nullptr, 0))
            format &= ~uint32_t(RSD_FORMAT_POSITION);
        if (!node->Get("vertex_nor", nullptr, 0))
            format &= ~uint32_t(RSD_FORMAT_NORMAL);
        if (!node->Get("vertex_uv", nullptr, 0))
            format &= ~uint32_t(RSD_FORMAT_UV);
        if (!node->Get("color_rgb", nullptr, 0))
            format &= ~uint32_t(RSD_FORMAT_COLOR);
        // Either triangle form is enough, and different meshes may use different ones.
        if (!node->Get("triangle_indexed", nullptr, 0) && !node->Get("triangle_strip_indexed", nullptr, 0))
            format &= ~uint32_t(RSD_FORMAT_INDEXED);
    }
    return format;
    GUARD_END;
}

// A missing item and one of the wrong shape both give null. The field count must match exactly,
// and every field is checked for the type because RSDFloatField and RSDIntField cast without
// looking.
const cDataItemCustom* RSDComposite(const cDataItemNode* mesh, const char* name, int fields, cDataItem::Type type)
{
    GUARD_BEGIN("RSDComposite");
    const cDataItem* item = mesh->Get(name, nullptr, 0);
    if (!item || item->GetType() != cDataItem::CUSTOM)
        return nullptr;
    const cDataItemCustom* custom = static_cast<const cDataItemCustom*>(item);
    if (custom->GetSubItemCount() != fields)
        return nullptr;
    for (int i = 0; i < fields; ++i)
        if (!custom->GetSubItem(i) || custom->GetSubItem(i)->GetType() != type)
            return nullptr;
    return custom;
    GUARD_END;
}

// Starts from the composite's own item count and lowers it to the shortest of fields 1 and up:
// counts of 10, 9 and 10 give 9. Sub items must not be null, which RSDComposite has checked.
int RSDTupleCount(const cDataItemCustom* custom)
{
    int count = custom->GetItemCount();
    for (int i = 1; i < custom->GetSubItemCount(); ++i)
        if (custom->GetSubItem(i)->GetItemCount() < count)
            count = custom->GetSubItem(i)->GetItemCount();
    return count;
}

// Needs a composite that RSDComposite accepted as FLOAT, a field below its field count and a value
// below RSDTupleCount; nothing is tested here.
float RSDFloatField(const cDataItemCustom* custom, int field, int value)
{
    return static_cast<const cDataItemFloat*>(custom->GetSubItem(field))->Get(value);
}

// The same conditions hold, with a composite accepted as INT.
int RSDIntField(const cDataItemCustom* custom, int field, int value)
{
    return static_cast<const cDataItemInt*>(custom->GetSubItem(field))->Get(value);
}
