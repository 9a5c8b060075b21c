// Key properties: declaration lines and the parsers of level key values.
#include "entity/key_property.h"

#include <cstring>

#include "core/debug_system.h"
#include "core/guard.h"
#include "core/strings.h"

char cKeyProperty::m_tempText[cKeyProperty::kTempTextSize];

// In a nested list the innermost call runs first, so the chain is built from its tail and the head
// returned last is the first item shown.
tKeyItemList* NewItemListElement(int value, const char* text, tKeyItemList* next)
{
    GUARD_BEGIN("NewItemListElement");
    // Raw memory is enough because all three plain members are set below. The block must go back
    // through SafeFree, as the choice key's destructor does.
    tKeyItemList* item = static_cast<tKeyItemList*>(cDebugSystem::SafeMalloc(sizeof(tKeyItemList)));
    item->m_szText = text;
    item->m_nValue = value;
    item->m_pNext = next;
    return item;
    GUARD_END;
}

// ---- cKeyProperty --------------------------------------------------------------------------------

cKeyProperty::cKeyProperty(const char* name, const char* description)
    : m_szName(name), m_szDescription(description), m_szType("NO_PROPERTY_TYPE")
{
}

// Null here makes Save write an empty data field for a plain key.
const char* cKeyProperty::GetPropertyData()
{
    return nullptr;
}

void cKeyProperty::Save(FILE* file)
{
    GUARD_BEGIN("cKeyProperty::Save");
    if (!file)
        return;
    // For the derived keys this points into m_tempText, so it must be printed before another key
    // formats its default.
    const char* data = GetPropertyData();
    // The word id is written literally. An int key "health" described as "hit points" with default
    // 100 gives declare_property(id, "health", "hit points", 100) after the tab.
    fprintf(file, "\t%s(id, \"%s\", \"%s\", %s)\n", m_szType, m_szName ? m_szName : "",
            m_szDescription ? m_szDescription : "", data ? data : "");
    GUARD_END;
}

// The condition is only text for the log; the caller has already tested it, and has ruled out a
// null value through IsBlank.
void cKeyProperty::ReportBadValue(const char* condition, const char* value) const
{
    cDebugSystem::SendToLog(CH_RUNTIME, "Assertion '%s' failed in 'Core\\Src\\Objects\\KeyProperty': key '%s' value '%s'\n",
                            condition, m_szName ? m_szName : "", value);
}

// Null and empty texts give the empty value without a report.
static bool IsBlank(const char* value)
{
    // Text made only of spaces is not blank here: it reaches sscanf, fails there and is reported.
    return !value || !*value;
}

// ---- int, float ----------------------------------------------------------------------------------

cKeyIntProperty::cKeyIntProperty(const char* name, const char* description, int def)
    : cKeyProperty(name, description), m_nDefault(def)
{
    // m_szType belongs to the base, whose constructor has just set the placeholder word, so it is
    // replaced in the body.
    m_szType = "declare_property";
}

const char* cKeyIntProperty::GetPropertyData()
{
    snprint(m_tempText, kTempTextSize, "%d", m_nDefault);
    return m_tempText;
}

// The int parse of the int and choice keys: 0 when the text does not parse.
static bool ParseInt(const char* value, int& t)
{
    t = 0;
    // Only the start of the text has to be a number: "12abc" gives 12 and counts as parsed, while
    // "abc" fails.
    if (sscanf(value, "%d", &t) == 1)
        return true;
    t = 0;
    return false;
}

// Shared by the int and choice keys, which both parse through ParseInt, so their log lines read
// alike.
static const char s_szIntCondition[] = "sscanf(value, \"%d\", &t) == 1";

int cKeyIntProperty::Read(const char* value) const
{
    GUARD_BEGIN("cKeyIntProperty::Read");
    int t = 0;
    // The blank test comes first, so sscanf never gets a null pointer and t keeps its 0.
    if (!IsBlank(value) && !ParseInt(value, t))
        ReportBadValue(s_szIntCondition, value);
    return t;
    GUARD_END;
}

cKeyFloatProperty::cKeyFloatProperty(const char* name, const char* description, float def)
    : cKeyProperty(name, description), m_fDefault(def)
{
    m_szType = "declare_property";
}

const char* cKeyFloatProperty::GetPropertyData()
{
    snprint(m_tempText, kTempTextSize, "%f", double(m_fDefault));
    return m_tempText;
}

float cKeyFloatProperty::Read(const char* value) const
{
    GUARD_BEGIN("cKeyFloatProperty::Read");
    if (IsBlank(value))
        return 0.0f;
    float t = 0.0f;
    if (sscanf(value, "%f", &t) != 1)
    {
        ReportBadValue("sscanf(value, \"%f\", &t) == 1", value);
        return 0.0f;
    }
    return t;
    GUARD_END;
}

// ---- vector, direction ---------------------------------------------------------------------------

cKeyVectorProperty::cKeyVectorProperty(const char* name, const char* description, const tVect3& def)
    : cKeyProperty(name, description), m_vDefault(def)
{
    m_szType = "declare_vector_property";
}

const char* cKeyVectorProperty::GetPropertyData()
{
    // Two decimals are written, so a default of 1.239 is declared as 1.24 while m_vDefault keeps
    // the full value.
    snprint(m_tempText, kTempTextSize, "{%.2f, %.2f, %.2f}", double(m_vDefault.x), double(m_vDefault.y),
            double(m_vDefault.z));
    return m_tempText;
}

tVect3 cKeyVectorProperty::Read(const char* value) const
{
    GUARD_BEGIN("cKeyVectorProperty::Read");
    tVect3 t(0.0f, 0.0f, 0.0f);
    if (IsBlank(value))
        return t;
    // sscanf stores numbers as it goes: "100 200" fills x and y and returns 2. The failure path
    // therefore returns a new null vector instead of the half-filled t.
    if (sscanf(value, "%f %f %f", &t.x, &t.y, &t.z) != 3)
    {
        ReportBadValue("sscanf(value, \"%f %f %f\", &t.x, &t.y, &t.z) == 3", value);
        return tVect3(0.0f, 0.0f, 0.0f);
    }
    return t;
    GUARD_END;
}

cKeyDirectionProperty::cKeyDirectionProperty(const char* name, const char* description, const tVect3& def)
    : cKeyVectorProperty(name, description, def)
{
    // Replaces the word set by the vector constructor; parsing and default text are inherited
    // unchanged.
    m_szType = "declare_orientation_property";
}

// ---- string, file name ---------------------------------------------------------------------------

cKeyStringProperty::cKeyStringProperty(const char* name, const char* description, const char* def)
    : cKeyProperty(name, description), m_szDefault(def)
{
    m_szType = "declare_property";
}

const char* cKeyStringProperty::GetPropertyData()
{
    // The quotes are added here because Save prints the data field bare.
    snprint(m_tempText, kTempTextSize, "\"%s\"", m_szDefault ? m_szDefault : "");
    return m_tempText;
}

char* cKeyStringProperty::Read(const char* value) const
{
    GUARD_BEGIN("cKeyStringProperty::Read");
    // Any text is accepted, so nothing is reported. An empty text still yields a copy that the
    // caller must free.
    return sstrdup(value);
    GUARD_END;
}

cKeyFileNameProperty::cKeyFileNameProperty(const char* name, const char* description, const char* def)
    : cKeyStringProperty(name, description, def)
{
    m_szType = "declare_filename_property";
}

// ---- choice, flags -------------------------------------------------------------------------------

cKeyChoiceProperty::cKeyChoiceProperty(const char* name, const char* description, int def, tKeyItemList* items)
    : cKeyProperty(name, description), m_nDefault(def), m_pItems(items)
{
    m_szType = "declare_choice_property";
}

cKeyChoiceProperty::~cKeyChoiceProperty()
{
    while (m_pItems)
    {
        // The link is read before the item is freed. The item's text is left alone, since the list
        // does not own it.
        tKeyItemList* next = m_pItems->m_pNext;
        cDebugSystem::SafeFree(m_pItems);
        m_pItems = next;
    }
}

const char* cKeyChoiceProperty::GetPropertyData()
{
    GUARD_BEGIN("cKeyChoiceProperty::GetPropertyData");
    // The default comes first, then one line per item, with a comma only where another entry
    // follows. Default 1 with items 0 "off" and 1 "on" gives 1, then 0, "off", then 1, "on".
    int used = snprint(m_tempText, kTempTextSize, m_pItems ? "%d,\n" : "%d", m_nDefault);
    // The loop stops once only the terminator's byte is left, so a long list is cut to the buffer.
    for (const tKeyItemList* item = m_pItems; item && used < kTempTextSize - 1; item = item->m_pNext)
        used += snprint(m_tempText + used, kTempTextSize - used, item->m_pNext ? "\t\t\t%d, \"%s\",\n" : "\t\t\t%d, \"%s\"",
                        item->m_nValue, item->m_szText ? item->m_szText : "");
    return m_tempText;
    GUARD_END;
}

int cKeyChoiceProperty::Read(const char* value) const
{
    GUARD_BEGIN("cKeyChoiceProperty::Read");
    int t = 0;
    // The number is not looked up in m_pItems, so a value that no item holds is returned as it is.
    if (!IsBlank(value) && !ParseInt(value, t))
        ReportBadValue(s_szIntCondition, value);
    return t;
    GUARD_END;
}

cKeyFlagsProperty::cKeyFlagsProperty(const char* name, const char* description, int def, tKeyItemList* items)
    : cKeyChoiceProperty(name, description, def, items)
{
    // Read is inherited, so a flags text is one decimal number, not item names.
    m_szType = "declare_flags_property";
}

// ---- colour --------------------------------------------------------------------------------------

cKeyColorProperty::cKeyColorProperty(const char* name, const char* description, uint32_t def)
    : cKeyProperty(name, description), m_nDefault(def)
{
    m_szType = "declare_color_property";
}

const char* cKeyColorProperty::GetPropertyData()
{
    // The top byte needs no mask because the unsigned shift leaves only 8 bits. 0xFF804020 is
    // written as {255, 128, 64, 32}.
    snprint(m_tempText, kTempTextSize, "{%d, %d, %d, %d}", int(m_nDefault >> 24), int((m_nDefault >> 16) & 0xFF),
            int((m_nDefault >> 8) & 0xFF), int(m_nDefault & 0xFF));
    return m_tempText;
}

uint32_t cKeyColorProperty::Read(const char* value) const
{
    GUARD_BEGIN("cKeyColorProperty::Read");
    if (IsBlank(value))
        return 0;
    int a = 0, r = 0, g = 0, b = 0;
    if (sscanf(value, "%d %d %d %d", &a, &r, &g, &b) != 4)
    {
        ReportBadValue("sscanf(value, \"%d %d %d %d\", &a, &r, &g, &b) == 4", value);
        return 0;
    }
    // Masking before the shift keeps a component out of its neighbours: 300 becomes 44 and -1
    // becomes 255. The casts keep an alpha of 128 or more from being shifted into the sign bit of
    // an int. "255 128 64 32" packs to 0xFF804020, the order GetPropertyData writes.
    return (uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
    GUARD_END;
}
