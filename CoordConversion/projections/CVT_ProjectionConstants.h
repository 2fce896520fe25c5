// Constants a map projection kind derives from its parameter record and the ellipsoid, kept
// so that a point costs only its formula, although the engine builds a map projection
// object per point.
//
// Each kind's constants type has a small store per thread holding the last few set-ups.
// An entry is found by the record's stamp and the exact bits of a and f: every setter of
// the record gives it a new stamp, and another ellipsoid gives other bits, so an entry
// found always holds what the set-up would derive now. The checks of a set-up depend only
// on the record (the direction only picks the text), so a record that passed them once
// passes them again; a failing set-up keeps nothing and throws on every call.
#pragma once

#include <bit>
#include <cstdint>

#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_ProjectionParam.h"

namespace CVT {

// The constants of record and ellipsoid, from the store or from setUp(a, f). The reference
// is valid until the next call for the same constants type on this thread.
template <class ConstS, class SetUpF>
const ConstS& DerivedConstants(const ProjectionParamImplC& record, const EllipsoidImplC& ellipsoid,
                               SetUpF&& setUp) {
    struct EntryS {
        uint64_t stamp = 0, a = 0, f = 0;
        ConstS c;
    };
    // A converter uses a source and a target projection; a few more cost nothing.
    constexpr unsigned kEntries = 4;
    thread_local EntryS entries[kEntries];
    thread_local unsigned next = 0;

    const double a = ellipsoid.GetSemiMajorAxis(), f = ellipsoid.GetFlattening();
    const uint64_t stamp = record.GetStamp(), aBits = std::bit_cast<uint64_t>(a),
                   fBits = std::bit_cast<uint64_t>(f);
    for (const EntryS& e : entries)
        if (e.stamp == stamp && e.a == aBits && e.f == fBits) return e.c;

    EntryS& e = entries[next];
    next = (next + 1) % kEntries;
    e.stamp = 0;  // a throwing set-up leaves the entry unused
    e.c = setUp(a, f);
    e.stamp = stamp;
    e.a = aBits;
    e.f = fBits;
    return e.c;
}

}  // namespace CVT
