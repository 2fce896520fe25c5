/*
 * Fills the object layer's registry with functions that build API wrappers, and uses it to turn an
 * untyped reference into its typed wrapper. Registration runs on demand: wrapper constructors and
 * createRefWrapper call ensureApiWrappersRegistered, which does the work once under a lock and
 * afterwards only reads an atomic flag. Lookups go from a C++ type to a class id, from the id to a
 * registered factory, and from there to make, which checks the implementation's class before it
 * builds anything. Most registrations are generated from the entity, collection, filter and
 * parameter tables, so a new table row brings its factory along.
 */
#include "ODM_DbFactory.h"

#include <atomic>
#include <mutex>

#include "ODM_DbAllIterator.h"
#include "ODM_DbApplicationFilters.h"
#include "ODM_DbCollections.h"
#include "ODM_DbConnection.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbDatabaseEvent.h"
#include "ODM_DbDatabaseInfo.h"
#include "ODM_DbApplicationFilters.h"
#include "ODM_DbCodeFilters.h"
#include "ODM_DbEntities.h"
#include "ODM_DbFeatureFilters.h"
#include "ODM_DbFeatureLinkFilters.h"
#include "ODM_DbImageFilters.h"
#include "ODM_DbOTSFilters.h"
#include "ODM_DbTechPointFilters.h"
#include "ODM_DbTransaction.h"
#include "ODM_DbRefs.h"
#include "ODM_DbSortCriterion.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbJobFiles.h"
#include "ODM_DbJobImport.h"
#include "ODM_DbResultSets.h"
#include "ODM_DbVariant.h"

namespace ODM {

namespace {

// Every factory: the wrapper W around an implementation of class Impl (none for another).
template <class W, class Impl>
API::BaseC* make(API::ImplObjectC* impl) {
    // The registry passes the base type, so the class is checked here: an implementation of
    // another class yields null instead of a wrapper over the wrong type.
    auto* typed = downcast<Impl>(impl);
    return typed ? new W(typed) : nullptr;
}

struct RefTypeRowT {
    const std::type_info* type;
    uint32_t classId;
};
// Pairs the type of d_RefC for an entity with that entity's class id, one row per entry of the
// entity table. Keeping pointers is fine because type_info objects live until the program ends.
const RefTypeRowT g_aRefTypes[] = {
#define ODM_API_REF_TYPE(id, stem, source, ptr, kinds, sort) {&typeid(d_RefC<stem##C>), id},
    ODM_API_ENTITY_TABLE(ODM_API_REF_TYPE)
#undef ODM_API_REF_TYPE
};

// Goes from false to true and is not reset in this code, even if the registry is emptied;
// registerApiWrappers exists for that case.
std::atomic<bool> s_bRegistered{false};
std::mutex s_oRegisterLock;

// Callers hold s_oRegisterLock. Only addresses of make instances may be taken here: building a
// wrapper would call ensureApiWrappersRegistered while the flag is still false, and the same
// thread would try to lock the non-recursive mutex twice.
void registerAll() {
    // Ids are looked up together with their kind, so an entity and its reference can share a class
    // id under ENTITY and REFERENCE. CORE ids have to differ among themselves, including those
    // computed for projection and transformation parameters below.
    registerWrapperFactory(WrapperKindT::CORE, WRAP_CONNECTION, &make<DbConnectionC, ConnectionC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_DATABASE, &make<DbDatabaseC, d_DatabaseC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_DATABASE_INFO, &make<DbDatabaseInfoC, DatabaseInfoC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_DATABASE_EVENT, &make<DbDatabaseEventC, DatabaseEventC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_TRANSACTION, &make<DbTransactionC, d_TransactionC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_REF_ANY, &make<DbRefAnyC, d_Ref_AnyC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_VARIANT, &make<DbVariantC, VariantC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_TRANSFORMATION_CONTROL_POINT,
                           &make<DbTransformationControlPointC, TransformationControlPointC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_CONTROL_POINT_PAIR_SET,
                           &make<DbControlPointPairSetC, ControlPointPairSetC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_GENERIC_RESULT, &make<DbGenericResultC, GenericResultC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_CODE_INSTANCE_SET, &make<DbCodeInstanceSetC, CodeInstanceSetC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_CODE_ATTRIBUTE_DESCRIPTOR_SET,
                           &make<DbCodeAttributeDescriptorSetC, CodeAttributeDescriptorSetC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_CODE_ATTRIBUTE_INSTANCE_SET,
                           &make<DbCodeAttributeInstanceSetC, CodeAttributeInstanceSetC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_POINT_RESULT_SET, &make<DbPointResultSetC, PointResultSetC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_FEATURE_RESULT_SET, &make<DbFeatureResultSetC, FeatureResultSetC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_FEATURE_RELATION_SET, &make<DbFeatureRelationSetC, FeatureRelationSetC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_OTS_MEASUREMENT_SET, &make<DbOTSMeasurementSetC, OTSMeasurementSetC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_ALL_ITERATOR, &make<DbAllIteratorC, AllIteratorC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_JOB_IMPORT_MEMENTO, &make<DbJobImportMementoC, JobImportMementoC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_JOB_FILE_ENUMERATOR, &make<DbJobFileEnumeratorC, JobFileEnumeratorC>);
    registerWrapperFactory(WrapperKindT::CORE, WRAP_FILE_INFO, &make<DbFileInfoC, JobFileEnumeratorC::FileInfoC>);
// From here table rows generate the calls, pasting the stem into the type names: stem Job gives
// make<DbJobRefC, DbJobRefC::RefT>. The sort and ext columns hold a word that is pasted onto a
// macro name. NOSORT and NOEXT pick empty macros, so such a row registers nothing, while SORT and
// SORTGET register the same factory. A new word in either column needs its own macro here, or the
// build fails.
#define ODM_API_REGISTER_REF(id, stem, source, ptr, kinds, sort) \
    registerWrapperFactory(WrapperKindT::REFERENCE, id, &make<Db##stem##RefC, Db##stem##RefC::RefT>);
    ODM_API_ENTITY_TABLE(ODM_API_REGISTER_REF)
#undef ODM_API_REGISTER_REF
#define ODM_API_REGISTER_SORT_NOSORT(stem)
#define ODM_API_REGISTER_SORT_SORT(stem)                                             \
    registerWrapperFactory(WrapperKindT::SORT_CRITERION, Db##stem##SortCriterionC::CLASS_ID, \
                           &make<Db##stem##SortCriterionC, Db##stem##SortCriterionC::ImplT>);
#define ODM_API_REGISTER_SORT_SORTGET(stem) ODM_API_REGISTER_SORT_SORT(stem)
#define ODM_API_REGISTER_SORT(id, stem, source, ptr, kinds, sort) ODM_API_REGISTER_SORT_##sort(stem)
    ODM_API_ENTITY_TABLE(ODM_API_REGISTER_SORT)
#undef ODM_API_REGISTER_SORT
#define ODM_API_REGISTER_PRJ_PARAM(code, K, fields, extra) \
    registerWrapperFactory(WrapperKindT::CORE, prjParamWrapperId(code), &make<Db##K##PrjParamC, Db##K##PrjParamC::ObjectT>);
    ODM_DB_PROJECTION_PARAMS(ODM_API_REGISTER_PRJ_PARAM)
#undef ODM_API_REGISTER_PRJ_PARAM
#define ODM_API_REGISTER_TRF_PARAM(code, K, fields, extra) \
    registerWrapperFactory(WrapperKindT::CORE, trfParamWrapperId(code), &make<Db##K##TrfParamC, Db##K##TrfParamC::ObjectT>);
    ODM_DB_TRANSFORMATION_PARAMS(ODM_API_REGISTER_TRF_PARAM)
#undef ODM_API_REGISTER_TRF_PARAM
#define ODM_API_REGISTER_ITERATOR(id, stem, ext) \
    registerWrapperFactory(WrapperKindT::ITERATOR, id, &make<Db##stem##IteratorC, Db##stem##IteratorC::ImplT>);
    ODM_API_COLLECTION_TABLE(ODM_API_REGISTER_ITERATOR)
#undef ODM_API_REGISTER_ITERATOR
#define ODM_API_REGISTER_EXTENT_NOEXT(id, stem)
#define ODM_API_REGISTER_EXTENT_EXT(id, stem) \
    registerWrapperFactory(WrapperKindT::EXTENT, id, &make<Db##stem##ExtentC, Db##stem##ExtentC::ImplT>);
#define ODM_API_REGISTER_EXTENT(id, stem, ext) ODM_API_REGISTER_EXTENT_##ext(id, stem)
    ODM_API_COLLECTION_TABLE(ODM_API_REGISTER_EXTENT)
#undef ODM_API_REGISTER_EXTENT
#define ODM_API_REGISTER_FILTER_LIST(id, stem, fstem, lstem) \
    registerWrapperFactory(WrapperKindT::FILTER_LIST, id, &make<Db##lstem##FilterListC, Db##lstem##FilterListC::ImplT>);
    ODM_API_FILTER_TABLE(ODM_API_REGISTER_FILTER_LIST)
#undef ODM_API_REGISTER_FILTER_LIST
#define ODM_API_REGISTER_FILTER(stem)                                                 \
    registerWrapperFactory(WrapperKindT::FILTER, Db##stem##FilterC::FILTER_TYPE,       \
                           &make<Db##stem##FilterC, Db##stem##FilterC::KindT>);
    ODM_API_FEATURE_LINK_FILTERS(ODM_API_REGISTER_FILTER)
    ODM_API_TECH_POINT_FILTERS(ODM_API_REGISTER_FILTER)
    ODM_API_FEATURE_FILTERS(ODM_API_REGISTER_FILTER)
    ODM_API_OTS_TRF_FILTERS(ODM_API_REGISTER_FILTER)
    ODM_API_APPLICATION_FILTERS(ODM_API_REGISTER_FILTER)
    ODM_API_CODE_FILTERS(ODM_API_REGISTER_FILTER)
    ODM_API_IMAGE_SCAN_FILTERS(ODM_API_REGISTER_FILTER)
#undef ODM_API_REGISTER_FILTER
#define ODM_API_REGISTER_ENTITY(stem, acc, extra) \
    registerWrapperFactory(WrapperKindT::ENTITY, Db##stem##C::CLASS_ID, &make<Db##stem##C, Db##stem##C::ObjectT>);
    ODM_API_ENTITY_WRAPPERS(ODM_API_REGISTER_ENTITY)
#undef ODM_API_REGISTER_ENTITY
}

}  // namespace

void ensureApiWrappersRegistered() {
    // The acquire pairs with the release store below: a thread that sees true also sees the
    // finished registrations, without taking the lock.
    if (s_bRegistered.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(s_oRegisterLock);
    // Another thread may have registered while this one waited for the lock. Relaxed order is
    // enough because the mutex already orders the two.
    if (s_bRegistered.load(std::memory_order_relaxed)) return;
    registerAll();
    // Set last, so no thread skips the lock while the registry is half filled; if registerAll
    // throws, the flag stays false and the next call starts over.
    s_bRegistered.store(true, std::memory_order_release);
}

void registerApiWrappers() {
    // The flag is deliberately not tested: after the registry was emptied it would still be true,
    // and ensureApiWrappersRegistered would return without filling it.
    std::lock_guard<std::mutex> lock(s_oRegisterLock);
    registerAll();
    s_bRegistered.store(true, std::memory_order_release);
}

API::BaseC* createRefWrapper(uint32_t classId, d_Ref_AnyC* impl) {
    // Id 0, which classIdOfRefType returns for an unknown type, is refused here as well.
    if (classId < 1 || classId > ENTITY_COUNT || !impl) return nullptr;
    ensureApiWrappersRegistered();
    WrapperFactoryT f = findWrapperFactory(WrapperKindT::REFERENCE, classId);
    // The result can still be null with a factory found, because make rejects a reference whose
    // class does not match the id.
    return f ? f(impl) : nullptr;
}

uint32_t classIdOfRefType(const std::type_info& type) {
    // Compares the type_info objects and not their addresses, since one type may have several such
    // objects across shared libraries.
    for (const RefTypeRowT& row : g_aRefTypes)
        if (*row.type == type) return row.classId;
    return 0;
}

API::BaseC* createRefWrapperByType(const std::type_info& type, d_Ref_AnyC* impl) {
    const uint32_t classId = classIdOfRefType(type);
    return classId ? createRefWrapper(classId, impl) : nullptr;
}

}  // namespace ODM
