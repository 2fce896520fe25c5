#include "ODM_JobImport.h"

#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_Job.h"
#include "ODM_NamedMutex.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "ODM_d_Extent_EXP.h"

namespace ODM {

void JobImportMementoC::findNewRef(const d_Ref_AnyC& source, d_Ref_AnyC& out) const {
    out = d_Ref_AnyC();
    const auto it = m_mapPairs.find(source.peekOid());
    if (it != m_mapPairs.end()) out = d_Ref_AnyC(it->second);
}

void JobImportMementoC::addRefPair(const d_Ref_AnyC& source, const d_Ref_AnyC& destination) {
    m_mapPairs.emplace(source.peekOid(), destination.peekOid());  // keeps the first pair
}

namespace {

void checkImportArguments(d_DatabaseC* source, d_DatabaseC* destination, JobImportMementoC* memento,
                          bool importCodes) {
    if (!source) ODM_RAISE(20003, "The pointer to the source database is NULL.\n");
    if (!destination) ODM_RAISE(20003, "The pointer to the destination database is NULL.\n");
    if (importCodes) ODM_RAISE(20001, "Importing Codes ist not yet implemented. Sorry.\n");
    if (!memento) ODM_RAISE(20003, "");
}

template <class T>
d_RefC<T> mapped(const JobImportMementoC& memento, const d_RefC<T>& source) {
    d_Ref_AnyC out;
    memento.findNewRef(source, out);
    return d_RefC<T>(out);
}

// A technical point with its abstract point (copied unless it has a counterpart); its
// application is only mapped.
uint32_t importTechnicalPoint(d_DatabaseC* destination, JobImportMementoC& memento,
                              const d_RefC<TechnicalPointC>& source, d_RefC<TechnicalPointC>& out) {
    out = d_RefC<TechnicalPointC>();
    if (source.is_null()) return 0;
    out = mapped(memento, source);
    if (!out.is_null()) return 0;
    TechnicalPointC* point = source.ptr();
    const d_RefC<AbstractPointC> sourceAbstract = point->getAbstractPoint();
    d_RefC<AbstractPointC> abstract = mapped(memento, sourceAbstract);
    auto* copy = new (destination) TechnicalPointC(*point);
    copy->setApplication(mapped(memento, point->getApplication()));
    AbstractPointC* abstractCopy = nullptr;
    if (!sourceAbstract.is_null() && abstract.is_null()) {
        abstractCopy = new (destination) AbstractPointC(*sourceAbstract.ptr());
        abstract = d_RefC<AbstractPointC>(abstractCopy);
    }
    copy->setAbstractPoint(abstract);
    d_TransactionC::current()->checkpoint();
    // Built after the checkpoint, so that the references carry the written keys.
    out = d_RefC<TechnicalPointC>(copy);
    memento.addRefPair(source, out);
    if (!abstractCopy) return 1;
    memento.addRefPair(sourceAbstract, d_RefC<AbstractPointC>(abstractCopy));
    return 2;
}

}  // namespace

void JobC::resetImportMemento(JobImportMementoC* memento) {
    if (memento) memento->clear();
}
void JobC::clearImportMemento(JobImportMementoC* memento) {
    if (memento) memento->clear();
}

uint32_t JobC::importTechnicalPoints(d_DatabaseC* source, d_DatabaseC* destination, JobImportMementoC* memento,
                                     const FilterC<TechnicalPointC>* filter, bool importCodes) {
    checkImportArguments(source, destination, memento, importCodes);
    d_ExtentC<TechnicalPointC> extent(source, true);
    d_IteratorC<d_RefC<TechnicalPointC>> iterator;
    d_TransactionC transaction;
    transaction.begin(true, false);
    {
        ObjectLayerLockC guard(getTransactionMutex(), 30000);
        IteratorImplI* impl = nullptr;
        if (filter) extent.getImpl()->select(filter, nullptr, &impl, nullptr);
        else extent.getImpl()->select(static_cast<const AnySortCriterionC*>(nullptr), &impl);
        iterator.setImpl(impl);
    }
    transaction.commit();
    uint32_t count = 0;
    while (true) {
        transaction.begin(true, false);
        if (!iterator.not_done()) {
            transaction.commit();
            break;
        }
        const d_RefC<TechnicalPointC> point = iterator.get_element();
        d_Ref_AnyC counterpart;
        memento->findNewRef(point, counterpart);
        if (counterpart.is_null()) {
            d_RefC<TechnicalPointC> out;
            count += importTechnicalPoint(destination, *memento, point, out);
        }
        iterator.advance();
        transaction.commit();
    }
    return count;
}

}  // namespace ODM
