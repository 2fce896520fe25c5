// The 42 typed reference wrappers Db<Stem>RefC, one per row of the API entity table.
#pragma once

#include "ODM_DbApiTable.h"
#include "ODM_DbRefAny.h"

namespace ODM {

// Only id and stem are used here; the other columns are ignored. The using-declaration for
// operator= keeps assignment from a wrapper pointer available, which the class's own operator=
// would otherwise hide.
#define ODM_API_REF_CLASS(id, stem, source, ptr, kinds, sort)                                               \
    class Db##stem##RefC final : public DbRefT<Db##stem##RefC, stem##C, Db##stem##C> {        \
    public:                                                                                    \
        using DbRefT::DbRefT;                                                                  \
        using DbRefT::operator=;                                                               \
        Db##stem##RefC() = default;                                                            \
        Db##stem##RefC(const Db##stem##RefC&) = default;                                       \
        Db##stem##RefC& operator=(const Db##stem##RefC& other) {                               \
            DbRefT::operator=(other);                                                          \
            return *this;                                                                      \
        }                                                                                      \
    };                                                                                         \
    static_assert(Db##stem##RefC::CLASS_ID == id);
// The stem TechnicalPoint, for example, gives DbTechnicalPointRefC over d_RefC<TechnicalPointC>,
// dereferencing to DbTechnicalPointC. The assertion ties each row's id to the CLASS_ID of its
// reference type, so a wrong id fails the build instead of raising class errors at run time.
ODM_API_ENTITY_TABLE(ODM_API_REF_CLASS)
#undef ODM_API_REF_CLASS

}  // namespace ODM
