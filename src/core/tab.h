#pragma once
// cTab<T>: a plain counted array. Init(count) frees any previous block and
// makes count slots: pointers and numbers start null (zero), objects are
// built with their default constructor. The array owns its slots, never
// what pointer slots point at: the owner deletes those itself.
//
//   cTab<cSound*> sounds;
//   sounds.Init(384);            // 384 null slots
//   sounds[3] = prototype;
#include <type_traits>

#include "core/memory.h"

template <class T>
class cTab
{
public:
    cTab() : m_pData(nullptr), m_nSize(0) {}
    explicit cTab(int count) : cTab() { Init(count); }
    ~cTab() { Free(); }
    cTab(const cTab&) = delete;
    cTab& operator=(const cTab&) = delete;

    // Frees the previous slots and makes count new ones (none for count <= 0).
    void Init(int count)
    {
        Free();
        if (count <= 0)
            return;
        m_pData = snew_array<T>(static_cast<size_t>(count));
        if constexpr (std::is_scalar<T>::value)
            for (int i = 0; i < count; ++i)
                m_pData[i] = T();
        m_nSize = count;
    }
    // Frees the slots; the size becomes 0.
    void Free()
    {
        if (m_pData)
            sdelete_array(m_pData);
        m_pData = nullptr;
        m_nSize = 0;
    }
    int GetSize() const { return m_nSize; }
    // Slot i; i is not checked (0 <= i < GetSize()).
    T& operator[](int i) { return m_pData[i]; }
    const T& operator[](int i) const { return m_pData[i]; }

private:
    T* m_pData;
    int m_nSize;
};
