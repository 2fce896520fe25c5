// The job-import memento wrapper: which object of the source job became which object of the
// destination job while one job is imported into another (the job wrapper's import
// operations fill it; callers translate references with lookup).
#pragma once

#include "Bss_Hal/API_Base.h"
#include "ODM_DbRefAny.h"
#include "ODM_JobImport.h"

namespace ODM {

class DbJobImportMementoC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbJobImportMemento";

    DbJobImportMementoC();
    explicit DbJobImportMementoC(JobImportMementoC* impl);
    // A memento with a copy of the other's map.
    DbJobImportMementoC(const DbJobImportMementoC& other);
    DbJobImportMementoC& operator=(const DbJobImportMementoC& other);

    // result becomes null, then the copy of source when one was recorded.
    void lookup(const DbRefAnyC& source, DbRefAnyC& result) const;

    JobImportMementoC* GetImpl() const { return checkedImpl<JobImportMementoC>(impl, SOURCE, __LINE__); }
};

}  // namespace ODM
