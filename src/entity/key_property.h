#pragma once
// Key properties: the typed keys an entity class declares for level editors
// and level key/value text. A key knows its name, its description and its
// default; it writes its declaration line for the editor's key file (Save)
// and parses a level's text value of its type (Read). A key never changes
// when it parses: the parsed value goes to the caller.
//
//   static cKeyVectorProperty s_pos("position", "object's position", tVect3(0, 1, 2));
//   tVect3 p = s_pos.Read("100 200 300");          // (100, 200, 300)
//   s_pos.Save(file);   // \tdeclare_vector_property(id, "position", "object's position", {0.00, 1.00, 2.00})
//
// Level text is outside input: a value that does not parse logs one line on
// the runtime channel naming the key and the value, and Read answers its
// empty value (0, 0.0, the null vector, an empty string).
#include <cstdint>
#include <cstdio>

#include "math/vector.h"

// One item of a choice or flags list: text (not owned), value, next item.
struct tKeyItemList
{
    const char* m_szText;
    int m_nValue;
    tKeyItemList* m_pNext;
};

// A new item in front of next (tracked allocation), so a list is written as
// nested calls in display order:
//   NewItemListElement(0, "off", NewItemListElement(1, "on", nullptr))
tKeyItemList* NewItemListElement(int value, const char* text, tKeyItemList* next);

class cKeyProperty
{
public:
    // Name and description are not copied: static texts.
    cKeyProperty(const char* name, const char* description);
    virtual ~cKeyProperty() = default;
    cKeyProperty(const cKeyProperty&) = delete;
    cKeyProperty& operator=(const cKeyProperty&) = delete;

    const char* GetName() const { return m_szName; }
    const char* GetDescription() const { return m_szDescription; }
    // The declaration word of the class ("declare_property", ...);
    // "NO_PROPERTY_TYPE" for a plain key.
    const char* GetPropertyType() const { return m_szType; }
    // The default as declaration text, formatted into the shared m_tempText
    // (valid until the next GetPropertyData of any key; cut to its size);
    // null for a plain key.
    virtual const char* GetPropertyData();
    // "\t<type>(id, \"<name>\", \"<description>\", <data>)\n"; nothing for
    // a null file.
    void Save(FILE* file);

    static constexpr int kTempTextSize = 2048;
    static char m_tempText[kTempTextSize];

protected:
    // Logs a value of this key that did not parse (the parse condition, the
    // key name and the text) on the runtime channel.
    void ReportBadValue(const char* condition, const char* value) const;

    const char* m_szName;
    const char* m_szDescription;
    const char* m_szType;
};

class cKeyIntProperty : public cKeyProperty
{
public:
    cKeyIntProperty(const char* name, const char* description, int def);
    const char* GetPropertyData() override;
    // "%d"; 0 for null, empty or malformed text.
    int Read(const char* value) const;
    int GetDefault() const { return m_nDefault; }

protected:
    int m_nDefault;
};

class cKeyFloatProperty : public cKeyProperty
{
public:
    cKeyFloatProperty(const char* name, const char* description, float def);
    const char* GetPropertyData() override;
    // "%f"; 0.0 for null, empty or malformed text.
    float Read(const char* value) const;
    float GetDefault() const { return m_fDefault; }

protected:
    float m_fDefault;
};

class cKeyVectorProperty : public cKeyProperty
{
public:
    cKeyVectorProperty(const char* name, const char* description, const tVect3& def);
    const char* GetPropertyData() override;
    // Three numbers apart by white space; the null vector for null, empty
    // or malformed text.
    tVect3 Read(const char* value) const;
    const tVect3& GetDefault() const { return m_vDefault; }

protected:
    tVect3 m_vDefault;
};

class cKeyDirectionProperty : public cKeyVectorProperty
{
public:
    cKeyDirectionProperty(const char* name, const char* description, const tVect3& def);
};

class cKeyStringProperty : public cKeyProperty
{
public:
    // The default is not copied.
    cKeyStringProperty(const char* name, const char* description, const char* def);
    const char* GetPropertyData() override;
    // A new copy (cDebugSystem::SafeMalloc) the caller frees; null for null.
    char* Read(const char* value) const;
    const char* GetDefault() const { return m_szDefault; }

protected:
    const char* m_szDefault;
};

class cKeyFileNameProperty : public cKeyStringProperty
{
public:
    cKeyFileNameProperty(const char* name, const char* description, const char* def);
};

class cKeyChoiceProperty : public cKeyProperty
{
public:
    // Owns the item chain.
    cKeyChoiceProperty(const char* name, const char* description, int def, tKeyItemList* items);
    ~cKeyChoiceProperty() override;
    const char* GetPropertyData() override;
    // "%d"; 0 for null, empty or malformed text.
    int Read(const char* value) const;
    int GetDefault() const { return m_nDefault; }
    const tKeyItemList* GetItems() const { return m_pItems; }

protected:
    int m_nDefault;
    tKeyItemList* m_pItems;
};

class cKeyFlagsProperty : public cKeyChoiceProperty
{
public:
    cKeyFlagsProperty(const char* name, const char* description, int def, tKeyItemList* items);
};

class cKeyColorProperty : public cKeyProperty
{
public:
    // def is 0xAARRGGBB.
    cKeyColorProperty(const char* name, const char* description, uint32_t def);
    const char* GetPropertyData() override;
    // "alpha red green blue", each kept to its low 8 bits, packed
    // 0xAARRGGBB; 0 for null, empty or malformed text.
    uint32_t Read(const char* value) const;
    uint32_t GetDefault() const { return m_nDefault; }

protected:
    uint32_t m_nDefault;
};
