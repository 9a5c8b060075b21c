// worldgen <preset> [preset numbers] <file> [options]: writes a generated
// map. Presets: onebox, tworooms, corridor N, grid W D, demo. Options:
//   -version 7.2|7.31|7.33|7.34|7.35   the map version (7.35)
//   -oldsurfs, -oldmodels              old surface and placement records
//   -vis none|plain|old|packed         visibility rows (plain)
//   -visall                            every leaf sees every leaf (no sight lines)
//   -nomodelvis                        no model visibility rows
//   -tess N                            quads per surface side
//   -areapath N                        area path data, N path cells per cell side
//   -terrain N                         a terrain of N (2^k + 1) samples per side in the
//                                      last room, 0 none (demo: 129, others none)
//   -waypoints                         waypoint data (nodes on the floors, beacons in the doorways)
//   -vegetation                        bushes and trees in the yard (the last room)
//   -content DIR                       also the shader script, textures and
//                                      box models under DIR
// Exit code 0 when the map was written, 1 when it failed, 2 for a wrong call.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/debug_system.h"
#include "worldgen.h"

namespace
{
int Usage()
{
    fprintf(stderr,
            "usage: worldgen <onebox|tworooms|corridor N|grid W D|demo> <file> [-version 7.N] [-oldsurfs] "
            "[-oldmodels] [-vis none|plain|old|packed] [-visall] [-nomodelvis] [-tess N] [-areapath N] [-terrain N] [-waypoints] [-vegetation] [-content DIR]\n");
    return 2;
}
}   // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const char* preset = argv[1];
    const int count = WorldGenPresetArgs(preset);
    if (count < 0 || argc < 3 + count)
        return Usage();
    int args[2] = {0, 0};
    for (int i = 0; i < count; ++i)
        args[i] = atoi(argv[2 + i]);
    const char* path = argv[2 + count];
    tWorldGenOptions options;
    const char* content = nullptr;
    for (int i = 3 + count; i < argc; ++i)
    {
        const char* o = argv[i];
        if (!strcmp(o, "-oldsurfs"))
            options.oldSurfaces = 1;
        else if (!strcmp(o, "-oldmodels"))
            options.oldModels = 1;
        else if (!strcmp(o, "-version") && i + 1 < argc)
        {
            const char* v = argv[++i];
            if (strncmp(v, "7.", 2) != 0)
                return Usage();
            options.minorVersion = atoi(v + 2);
        }
        else if (!strcmp(o, "-vis") && i + 1 < argc)
        {
            const char* v = argv[++i];
            options.vis = !strcmp(v, "none")     ? 0
                          : !strcmp(v, "old")    ? 2
                          : !strcmp(v, "plain")  ? 1
                          : !strcmp(v, "packed") ? 3
                                                 : -1;
            if (options.vis < 0)
                return Usage();
        }
        else if (!strcmp(o, "-visall"))
            options.visAll = 1;
        else if (!strcmp(o, "-nomodelvis"))
            options.modelsVis = 0;
        else if (!strcmp(o, "-tess") && i + 1 < argc)
            options.tessellation = atoi(argv[++i]);
        else if (!strcmp(o, "-areapath") && i + 1 < argc)
            options.areaPath = atoi(argv[++i]);
        else if (!strcmp(o, "-terrain") && i + 1 < argc)
            options.terrain = atoi(argv[++i]);
        else if (!strcmp(o, "-waypoints"))
            options.waypoints = 1;
        else if (!strcmp(o, "-vegetation"))
            options.vegetation = 1;
        else if (!strcmp(o, "-content") && i + 1 < argc)
            content = argv[++i];
        else
            return Usage();
    }
    // The world's saving lines stay out of the output.
    cDebugSystem::SetLogFile("/dev/null");
    cDebugSystem::AddChannel(CH_BSP, "BSP");
    cDebugSystem::OpenChannel(CH_BSP, 0);
    int ok = 0;
    try
    {
        ok = WorldGenWrite(preset, args, path, options);
        if (ok && content)
            ok = WorldGenWriteContent(content);
    }
    catch (...)
    {
        ok = 0;
    }
    if (!ok)
    {
        fprintf(stderr, "worldgen: could not write %s\n", path);
        return 1;
    }
    printf("worldgen: %s written\n", path);
    return 0;
}
