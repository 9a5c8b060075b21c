#pragma once
// cSort<T, N, K>: a fixed buffer of N (item, key) entries, filled during a
// frame and sorted in place, largest key first, by a recursive quicksort
// (Hoare partition around the middle entry's key; not stable). Nothing is
// allocated: the entries live inside the object. Items are copied and
// exchanged as they are; the sorter never follows what an item points to.
//
//   cSort<cEntity*, 1024> sorter;
//   sorter.Add(entity, depth);            // per entity
//   sorter.Sort(0, sorter.GetCount() - 1);
//   for (int i = 0; i < sorter.GetCount(); ++i) Draw(sorter[i]->item);
#include <cstddef>
#include <utility>

#include "core/guard.h"

// Reports once, on channel 0, that a sorter of this capacity was full and
// dropped an entry.
void ReportSortOverflow(int capacity);

template <class T, int N, class K = float>
class cSort
{
public:
    struct tEntry
    {
        T item;
        K key;
    };

    cSort() : m_nCount(0), m_bDropReported(0) {}
    virtual ~cSort() {}

    // Appends (item, key). A full sorter drops the entry; the first drop of
    // its lifetime is logged, later ones are not (they would repeat every frame).
    void Add(const T& item, const K& key)
    {
        if (m_nCount >= N)
        {
            if (!m_bDropReported)
            {
                m_bDropReported = 1;
                ReportSortOverflow(N);
            }
            return;
        }
        m_aEntries[m_nCount].item = item;
        m_aEntries[m_nCount].key = key;
        ++m_nCount;
    }
    int GetCount() const { return m_nCount; }
    void Clear() { m_nCount = 0; }
    // The address of entry i, unchecked.
    tEntry* operator[](int i) { return m_aEntries + i; }
    const tEntry* operator[](int i) const { return m_aEntries + i; }

    // Sorts entries lo .. hi (inside 0 .. count - 1) largest key first;
    // nothing unless lo < hi. Callers pass 0 and GetCount() - 1.
    void Sort(int lo, int hi)
    {
        GUARD_BEGIN("cSort::Sort");
        if (lo < hi)
            qSort(lo, hi);
        GUARD_END;
    }

    tEntry m_aEntries[N];
    int m_nCount;          // entries 0 .. m_nCount - 1 are in use
    int m_bDropReported;   // a dropped entry has been logged

protected:
    // One partitioning step and the recursion of Sort. The scans need no
    // bounds: each stops at the latest at an entry whose key does not pass
    // the pivot test, which the pivot itself and every exchanged entry are.
    void qSort(int lo, int hi)
    {
        GUARD_BEGIN("cSort::qSort");
        // Pointer scans make a tight compare-and-step loop. The right side is
        // kept one past its entry, as it may end just before entry lo.
        tEntry* const entries = m_aEntries;
        const K pivot = entries[(lo + hi) >> 1].key;
        tEntry* left = entries + lo;
        tEntry* rightEnd = entries + hi + 1;
        while (left < rightEnd)
        {
            while (left->key > pivot)
                ++left;
            while (rightEnd[-1].key < pivot)
                --rightEnd;
            if (left >= rightEnd)
                break;
            std::swap(*left, rightEnd[-1]);
            ++left;
            --rightEnd;
        }
        const ptrdiff_t i = left - entries;
        const ptrdiff_t j = (rightEnd - entries) - 1;
        Sort(lo, static_cast<int>(j));
        Sort(static_cast<int>(i), hi);
        GUARD_END;
    }
};
