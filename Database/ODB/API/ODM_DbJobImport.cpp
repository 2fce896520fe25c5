/*
 * Forwards the import of one job into another from the wrappers to the static functions of JobC,
 * replacing each wrapper by its object-layer implementation on the way. One memento runs through
 * the whole sequence: startImport resets it, the import operations pass it on to JobC, lookup
 * translates a source reference through it, and finishImport clears it.
 */
#include "ODM_DbJobImport.h"

#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFactory.h"

namespace ODM {

DbJobImportMementoC::DbJobImportMementoC() : API::BaseC(new JobImportMementoC()) { ensureApiWrappersRegistered(); }
DbJobImportMementoC::DbJobImportMementoC(JobImportMementoC* impl) : API::BaseC(impl) { ensureApiWrappersRegistered(); }

DbJobImportMementoC::DbJobImportMementoC(const DbJobImportMementoC& other) : API::BaseC(other) {
    // The checked access to the other's implementation comes before new, so a failure there
    // allocates nothing.
    const JobImportMementoC& from = *other.GetImpl();
    SetImpl(new JobImportMementoC(from));
}

DbJobImportMementoC& DbJobImportMementoC::operator=(const DbJobImportMementoC& other) {
    if (&other == this) return *this;
    // Only the contents are copied: this wrapper keeps its own implementation object, so a pointer
    // obtained from GetImpl earlier stays valid.
    const JobImportMementoC& from = *other.GetImpl();
    *GetImpl() = from;
    return *this;
}

void DbJobImportMementoC::lookup(const DbRefAnyC& source, DbRefAnyC& result) const {
    const JobImportMementoC* memento = GetImpl();
    const d_Ref_AnyC* from = source.GetImpl();
    d_Ref_AnyC* to = result.GetImpl();
    memento->findNewRef(*from, *to);
}

namespace {

// Both databases must be there (20003); their implementations are the object layer's.
d_DatabaseC* databaseOf(DbDatabaseC* database, uint32_t line) {
    // The caller's line goes into the error, so it points at the call and not at this helper.
    if (!database) raiseError(20003, "", "", DbJobC::SOURCE, line);
    return database->GetImpl();
}

}  // namespace

void DbJobC::startImport(DbJobImportMementoC& memento) { JobC::resetImportMemento(memento.GetImpl()); }
void DbJobC::finishImport(DbJobImportMementoC& memento) { JobC::clearImportMemento(memento.GetImpl()); }

namespace {

// The object-layer import of one entity with an optional filter list of that entity.
template <class Obj, class List>
uint32_t importFiltered(uint32_t (*import)(d_DatabaseC*, d_DatabaseC*, JobImportMementoC*, const FilterC<Obj>*, bool),
                        DbDatabaseC& source, DbDatabaseC& target, DbJobImportMementoC& memento, List* filter,
                        uint32_t options) {
    // Standing on separate lines, the two checks report different line numbers, which tells source
    // from target.
    d_DatabaseC* from = databaseOf(&source, __LINE__);
    d_DatabaseC* to = databaseOf(&target, __LINE__);
    JobImportMementoC* m = memento.GetImpl();
    const FilterC<Obj>* f = filter ? filter->GetImpl() : nullptr;
    // JobC takes a flag here, not a mask: options 1 and 4 both arrive as true, only 0 as false.
    return import(from, to, m, f, options != 0);
}

}  // namespace

uint32_t DbJobC::importApplications(DbDatabaseC& source, DbDatabaseC& target, DbJobImportMementoC& memento,
                                    DbApplicationFilterListC* filter, uint32_t options) {
    // Obj is deduced from the signature of the JobC function and List from the filter argument, so
    // a filter list of another entity does not compile.
    return importFiltered(&JobC::importApplications, source, target, memento, filter, options);
}

uint32_t DbJobC::importPoints(DbDatabaseC& source, DbDatabaseC& target, DbJobImportMementoC& memento,
                              DbTechnicalPointFilterListC* filter, uint32_t options) {
    return importFiltered(&JobC::importTechnicalPoints, source, target, memento, filter, options);
}

// Stays outside importFiltered because JobC::importCodes takes two counter pointers and no options
// flag; copied and matched are passed on as given.
uint32_t DbJobC::importCodes(DbDatabaseC& source, DbDatabaseC& target, DbJobImportMementoC& memento,
                             uint32_t* copied, uint32_t* matched, DbCodeDescriptorFilterListC* filter) {
    d_DatabaseC* from = databaseOf(&source, __LINE__);
    d_DatabaseC* to = databaseOf(&target, __LINE__);
    JobImportMementoC* m = memento.GetImpl();
    const FilterC<CodeDescriptorC>* f = filter ? filter->GetImpl() : nullptr;
    return JobC::importCodes(from, to, m, copied, matched, f);
}

uint32_t DbJobC::importTransformationSet(const DbTransformationSetRefC& set, DbDatabaseC& target,
                                         DbJobImportMementoC& memento) {
    const d_RefC<TransformationSetC>& s = set.requireImpl();
    d_DatabaseC* to = databaseOf(&target, __LINE__);
    JobImportMementoC* m = memento.GetImpl();
    return JobC::importTransformationSet(s, to, m);
}

}  // namespace ODM
