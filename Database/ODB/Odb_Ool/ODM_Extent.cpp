/*
 * Wraps a storage-specific extent implementation: the constructor obtains it through a class
 * mapper borrowed from the database's storage, copies clone it, and the queries forward to it. The
 * mapper is needed only during construction and goes back to the storage before the constructor
 * ends.
 */
#include "ODM_d_Extent_EXP.h"

#include "ODM_ErrorSources.h"

namespace ODM {

d_Extent_BaseC::d_Extent_BaseC(d_DatabaseC* database, bool flag, uint32_t classId)
    : m_poDatabase(database), m_ucFlag(flag ? 1 : 0) {
    ObjectLayerLockC guard(getTransactionMutex(), 30000);
    StorageI* s = database ? database->getStorage() : nullptr;
    if (!s) ODM_RAISE_FROM(D_EXTENT_BASE, 20038, "");
    ClassMapperI* mapper = s->createClassMapper(classId);
    if (!mapper) ODM_RAISE_FROM(D_EXTENT_BASE, 10003, "");
    // A throwing createExtentImpl must not keep the mapper, so it is released here before the
    // error travels on.
    try {
        m_poImpl = mapper->createExtentImpl();
    } catch (...) {
        s->releaseClassMapper(mapper);
        throw;
    }
    s->releaseClassMapper(mapper);
    if (!m_poImpl) ODM_RAISE_FROM(D_EXTENT_BASE, 20008, "");
}

d_Extent_BaseC::d_Extent_BaseC(const d_Extent_BaseC& source)
    : API::ImplObjectC(), m_poDatabase(source.m_poDatabase), m_ucFlag(source.m_ucFlag) {
    if (!source.m_poImpl) ODM_RAISE_FROM(D_EXTENT_BASE, 20003, "");
    m_poImpl = source.m_poImpl->clone();
}

d_Extent_BaseC& d_Extent_BaseC::operator=(const d_Extent_BaseC& source) {
    if (&source == this) return *this;
    if (!source.m_poImpl) ODM_RAISE_FROM(D_EXTENT_BASE, 20003, "d_Extent_BaseC::operator=()\nCopy source is invalid. \n");
    // Clones before any member changes: if cloning throws, this extent keeps its old
    // implementation, database and flag.
    ExtentImplI* c = source.m_poImpl->clone();
    m_poDatabase = source.m_poDatabase;
    m_ucFlag = source.m_ucFlag;
    delete m_poImpl;
    m_poImpl = c;
    return *this;
}

uint32_t d_Extent_BaseC::cardinality() {
    ObjectLayerLockC guard(getTransactionMutex(), 30000);
    return m_poImpl->cardinality();
}

bool d_Extent_BaseC::is_empty() { return m_poImpl->is_empty(); }

}  // namespace ODM
