// Job import: the memento that maps source objects to their counterparts in the destination,
// so that every object is copied once however many paths lead to it.
#pragma once

#include <map>

#include "Bss_Hal/API_Base.h"
#include "ODM_ObjectId.h"
#include "ODM_WrapperFactory.h"
#include "ODM_d_Ref.h"

namespace ODM {

class JobImportMementoC : public API::ImplObjectC {
public:
    JobImportMementoC() = default;
    JobImportMementoC(const JobImportMementoC& o) : API::ImplObjectC(), m_mapPairs(o.m_mapPairs) {}
    JobImportMementoC& operator=(const JobImportMementoC& o) {
        m_mapPairs = o.m_mapPairs;
        return *this;
    }
    ~JobImportMementoC() override = default;
    API::BaseC* GetApiObject() override { return getOrCreateWrapper(this, WrapperKindT::CORE, WRAP_JOB_IMPORT_MEMENTO); }

    // Out is cleared first, then set to the counterpart (an id without a cached object) if any.
    void findNewRef(const d_Ref_AnyC& source, d_Ref_AnyC& out) const;
    // The first pair of a source stays.
    void addRefPair(const d_Ref_AnyC& source, const d_Ref_AnyC& destination);
    void clear() { m_mapPairs.clear(); }
    size_t size() const { return m_mapPairs.size(); }

private:
    std::map<ObjectIdC, ObjectIdC> m_mapPairs;
};

}  // namespace ODM
