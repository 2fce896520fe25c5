// Accessor tables of the feature-result and feature-relation wrappers and the members of the
// application wrapper that hand out its embedded result sets.
#pragma once

#include <cstdint>

#include "ODM_DbPoints.h"
#include "ODM_DbResultSets.h"
#include "ODM_FeatureLinks.h"
#include "ODM_Features.h"

// Object-layer names: the kind is the result's Status, the status its Flags (stored as 16
// bits, so the masks are 16-bit).
#define ODM_DB_FEATURE_RESULT_ACCESSORS(A)          \
    A(NTEXT, , RoleName, RoleName)                  \
    A(VAL, double, Time, Time)                      \
    A(VAL, uint32_t, Kind, Status)                  \
    A(REF, Feature, Feature, Feature)               \
    A(REF, Application, Application, Application)   \
    A(MASK16, uint32_t, Status, Flags)

#define ODM_DB_FEATURE_RELATION_ACCESSORS(A)               \
    A(REF, Feature, FirstFeature, FirstFeature)            \
    A(REF, Feature, SecondFeature, SecondFeature)          \
    A(VAL, uint32_t, RelationKind, RelationKind)           \
    A(MASK32, uint32_t, Status, Flags)

#define ODM_DB_FEATURE_LINK_EXTRA ODM_DB_GENERIC_RESULT_EXTRA

namespace ODM {
// The one wrapper of an embedded set, made on first request and owned by the set.
template <class W, class Set>
W* embeddedSetWrapperOf(Set& set) {
    ensureApiWrappersRegistered();
    if (auto* w = dynamic_cast<W*>(set.GetApiObject())) return w;
    return new W(&set);  // the set takes it
}
}  // namespace ODM
