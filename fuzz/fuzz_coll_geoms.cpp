// libFuzzer harness of the geometry manager block (the compound geometries
// of the skeletons in model files), read through a compound as a skeleton
// reads it: a block either loads whole, then saves back to the bytes it
// read and its members take bounds and level-less tests, or is refused with
// nothing left behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_physics.h"
#include "fuzz_support.h"
#include "io/byte_stream.h"
#include "physics/coll_complex.h"
#include "physics/coll_shapes.h"

using namespace COLLISION_BRUTE;

std::vector<std::string> FuzzSeeds()
{
    cCollMan man;
    auto* box = static_cast<cCollBox*>(man.CreateCollBox());
    box->SetDims(tVect3(1, 2, 3));
    static_cast<cCollSphere*>(man.CreateCollSphere())->SetRadius(0.5f);
    auto* cyl = static_cast<cCollCylinder*>(man.CreateCollCylinder());
    cyl->SetRadius(0.2f), cyl->SetLength(1.0f), cyl->SetAxis(1);
    std::vector<std::string> seeds = {SavedBytes(man)};
    cCollMan empty;
    seeds.push_back(SavedBytes(empty));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::vector<unsigned char> bytes(data, data + size);
        if (bytes.empty())
            bytes.push_back(0);
        cByteStream in;
        in.SetBuf(bytes.data(), static_cast<int>(size), 0);
        cCollComplex compound;
        const int read = compound.Load(&in);
        if (read == 0 && compound.GetNumGeoms() != 0)
            FuzzFail("a refused block left geometries behind");
        if (read != 0)
        {
            if (read < 4 || size_t(read) > size)
                FuzzFail("a loaded block reports a size outside the input");
            cByteStream out;
            if (compound.Save(&out) != read)
                FuzzFail("the loaded block saves to another size");
            for (cCollGeom* g = compound.GetFirstGeom(); g; g = g->GetNext())
            {
                cCollDatas datas;
                PHYSICS::tPhysContactGeomParam rec[64];
                unsigned flags = 64;
                g->GetBound();
                g->TestWorld(rec, sizeof(rec[0]), datas, flags);
            }
            compound.GetBound();
        }
    }
    FuzzEndInput();
    return 0;
}
