// libFuzzer harness: saved field blocks of script objects (outside data read
// from saved games). The input is read through a field table holding every
// field kind (strings and links included) and then as cBaseClass's own
// block. Properties: a refused block changes no field, leaves no pending
// link and leaves the cursor where it was; an accepted block saves and
// loads again to the same fields.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strings.h"
#include "fuzz_support.h"
#include "io/byte_stream.h"
#include "script/base_class.h"

namespace {

int32_t g_nAbsolute = 0;

struct tFields
{
    uint8_t b[3];
    uint16_t w;
    int32_t i;
    float f;
    double d;
    int32_t k;
    int64_t q;
    float v[3];
    float m3[9];
    float m4[16];
    char* text;
    uint8_t raw[5];
    tScrLink link;
    char* text2;
    int32_t skipped;
};

const tScriptVar kRows[] = {
    {0, offsetof(tFields, b), 3, 0, 0},   {2, offsetof(tFields, w), 1, 0, 0},   {3, offsetof(tFields, i), 1, 0, 0},
    {5, offsetof(tFields, f), 1, 0, 0},   {6, offsetof(tFields, d), 1, 0, 0},   {7, offsetof(tFields, k), 1, 0, 0},
    {8, offsetof(tFields, q), 1, 0, 0},   {9, offsetof(tFields, v), 1, 0, 0},   {10, offsetof(tFields, m3), 1, 0, 0},
    {11, offsetof(tFields, m4), 1, 0, 0}, {12, offsetof(tFields, text), 1, 0, 0},
    {14, offsetof(tFields, raw), 5, 0, 1}, {15, offsetof(tFields, link), 1, 0, 0},
    {13, offsetof(tFields, skipped), 1, 0, 0}, {12, offsetof(tFields, text2), 1, 0, 0},
    {4, reinterpret_cast<intptr_t>(&g_nAbsolute), 1, SCRVAR_ABSOLUTE, 0},
};
const int kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// The plain rows: their bytes must survive a save and a load.
bool SamePlainFields(const tFields& a, const tFields& b)
{
    return memcmp(a.b, b.b, sizeof(a.b)) == 0 && a.w == b.w && memcmp(&a.i, &b.i, 4) == 0 &&
           memcmp(&a.f, &b.f, 4) == 0 && memcmp(&a.d, &b.d, 8) == 0 && a.k == b.k && a.q == b.q &&
           memcmp(a.v, b.v, sizeof(a.v)) == 0 && memcmp(a.m3, b.m3, sizeof(a.m3)) == 0 &&
           memcmp(a.m4, b.m4, sizeof(a.m4)) == 0 && memcmp(a.raw, b.raw, sizeof(a.raw)) == 0;
}

bool SameText(const char* a, const char* b)
{
    return (!a && !b) || (a && b && strcmp(a, b) == 0);
}

int Pending()
{
    return cBaseClass::m_loader ? cBaseClass::m_loader->GetCount() : 0;
}

void ForgetPending()
{
    if (!cBaseClass::m_loader)
        return;
    for (int i = 0; i < cBaseClass::m_loader->GetCount(); ++i)
        sdelete((*cBaseClass::m_loader)[i]);
    quietsdelete(cBaseClass::m_loader);
}

tFields Pattern()
{
    tFields f;
    memset(&f, 0x5C, sizeof(f));
    f.text = nullptr;
    f.text2 = nullptr;
    f.link.m_nHandle = 0;
    return f;
}

void CheckFields(cByteStream& stream)
{
    tFields loaded = Pattern();
    tFields before;
    memcpy(&before, &loaded, sizeof(before));
    g_nAbsolute = 0x11223344;
    const unsigned start = stream.GetCurPos();
    if (!ScrLoadFields(stream, "fuzz", &loaded, kRows, kRowCount))
    {
        if (memcmp(&loaded, &before, sizeof(loaded)) != 0 || g_nAbsolute != 0x11223344)
            FuzzFail("a refused field block changed a field");
        if (Pending() != 0)
            FuzzFail("a refused field block left a pending link");
        if (stream.GetCurPos() != start)
            FuzzFail("a refused field block moved the cursor");
        return;
    }
    if (Pending() != 1)
        FuzzFail("an accepted block did not leave its one pending link");
    const int32_t absolute = g_nAbsolute;
    ForgetPending();

    // Save what was read (the link saves as -1: it is still unresolved) and read it again.
    cByteStream out;
    if (!ScrSaveFields(out, "fuzz", &loaded, kRows, kRowCount))
        FuzzFail("saving loaded fields failed");
    out.Rewind();
    tFields again = Pattern();
    g_nAbsolute = 0;
    if (!ScrLoadFields(out, "fuzz", &again, kRows, kRowCount))
        FuzzFail("fields saved from a load did not load again");
    if (!SamePlainFields(loaded, again) || g_nAbsolute != absolute)
        FuzzFail("a plain field changed through a save and a load");
    // A string with a zero inside comes back up to that zero.
    if (!SameText(loaded.text, again.text) || !SameText(loaded.text2, again.text2))
        FuzzFail("a string changed through a save and a load");
    if (Pending() != 1 || (*cBaseClass::m_loader)[0]->id != -1)
        FuzzFail("an unresolved link did not save as -1");
    ForgetPending();
    quietsfree(loaded.text);
    quietsfree(loaded.text2);
    quietsfree(again.text);
    quietsfree(again.text2);
}

void CheckBaseClass(cByteStream& stream)
{
    cBaseClass* object = snew<cBaseClass>();
    object->SetModule(77);
    const unsigned start = stream.GetCurPos();
    if (!object->Load(stream))
    {
        if (object->GetModule() != 77 || object->IsLatent() || object->View()->m_lifeTime.Get() != 0.0f ||
            Pending() != 0 || stream.GetCurPos() != start)
            FuzzFail("a refused cBaseClass block changed the object");
    }
    else
    {
        // Whatever was read, the waits stay answerable.
        object->CoreUpdate(0.5f);
        object->LatentCare();
        object->LatentKill();
        cByteStream out;
        object->Save(out);
        if (out.GetSize() != 25)
            FuzzFail("cBaseClass saved other than 25 bytes");
    }
    ForgetPending();
    sdelete(object);
}

}   // namespace

std::vector<std::string> FuzzSeeds()
{
    std::vector<std::string> seeds;
    tFields f = Pattern();
    for (size_t i = 0; i < offsetof(tFields, text); ++i)
        reinterpret_cast<uint8_t*>(&f)[i] = static_cast<uint8_t>(i * 13);
    f.text = sstrdup("a saved string");
    f.text2 = nullptr;
    g_nAbsolute = -9;
    cByteStream out;
    ScrSaveFields(out, "fuzz", &f, kRows, kRowCount);
    cBaseClass object;
    object.View()->m_lifeTime = 1.5f;
    object.PauseFix(250);
    object.SetModule(3);
    object.Save(out);
    seeds.emplace_back(reinterpret_cast<const char*>(out.GetBuf()), out.GetSize());
    seeds.push_back(seeds[0].substr(0, seeds[0].size() / 2));
    // The string's length word turned negative.
    std::string negative = seeds[0];
    const size_t textAt = 3 + 2 + 4 + 4 + 8 + 4 + 8 + 12 + 36 + 64;
    negative[textAt + 3] = '\xFF';
    seeds.push_back(negative);
    quietsfree(f.text);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    cByteStream stream;
    stream.SetBuf(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()), 0);
    CheckFields(stream);
    CheckBaseClass(stream);
    // The same bytes as cBaseClass's block from the start.
    cByteStream whole;
    whole.SetBuf(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()), 0);
    CheckBaseClass(whole);
    FuzzEndInput();
    return 0;
}
