// Level key/value text handed to a base entity, as a level load does: each
// input line is "name value"; every key parser and the key dispatch see it.
#include <cstring>
#include <string>

#include "core/memory.h"
#include "entity/key_property.h"
#include "entity/obj_entity.h"
#include "fuzz_support.h"

std::vector<std::string> FuzzSeeds()
{
    return {"position 100 200 300\nangle 0 90 0\nmass 2.5\n", "model_name \nPOSITION 1e40 -1e40 nan\n",
            "angle 1 2\nmass x\n"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    cObjEntity* entity = snew<cObjEntity>();
    size_t at = 0;
    while (at <= text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        line = line.c_str();   // an embedded zero ends the line, as in C text
        const size_t space = line.find(' ');
        std::string name = line.substr(0, space);
        std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        // Without a model manager "model_name" only stores the name.
        entity->HandleKey(&name[0], &value[0]);
        static cKeyColorProperty s_colour("c", "", 0);
        static cKeyChoiceProperty s_choice("k", "", 0, nullptr);
        s_colour.Read(value.c_str());
        s_choice.Read(value.c_str());
        at = end + 1;
    }
    entity->Release();
    FuzzEndInput();
    return 0;
}
