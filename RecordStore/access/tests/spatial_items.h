// Test support: the items of a quad tree that meet a window (the whole plane by default).
#pragma once

#include "GMP_Envelope.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeSearch.h"

#include <cstdint>
#include <set>

namespace spatialtest {

struct WindowT {
    double x0 = -1e9, y0 = -1e9, x1 = 1e9, y1 = 1e9;
};

template <class Visit>
void ForEachItem(GMP::QuadTreeIndexC* t, Visit visit, WindowT w = {}) {
    if (!t) return;
    GMP::QuadTreeSearchC s;
    GMP::QuadTreeSearchC::Create(s);
    GMP::EnvelopeC area;
    area.Set2D(w.x0, w.y0, w.x1, w.y1);
    if (t->Search(31, area, s) < 0) return;
    GMP::RefPtrC<GMP::QuadTreeObjectC> item;
    while (s.Next(item, 0, false) == GMP::S_OK) visit(*item);
}

// Ids of every item (points and rectangles) that meets the window.
inline std::set<uint32_t> ItemIds(GMP::QuadTreeIndexC* t, WindowT w = {}) {
    std::set<uint32_t> got;
    ForEachItem(t, [&](const GMP::QuadTreeObjectC& item) { got.insert(item.m_ulKey1); }, w);
    return got;
}

}  // namespace spatialtest
