// Registry of public-wrapper factories.
//
// Object-layer objects create their public wrapper on the first request. The wrappers live in
// the database API, which sits above this layer; the API library fills this registry with one
// factory function per (kind, class id) at start-up. With the registry empty every wrapper
// getter answers the wrapper that already owns the object, or none.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"

namespace ODM {

enum class WrapperKindT : uint32_t {
    CORE = 0,        // id: one of CoreWrapperT
    ENTITY,          // id: class id 1..42
    REFERENCE,       // id: class id
    EXTENT,          // id: class id
    ITERATOR,        // id: class id
    FILTER_LIST,     // id: class id
    SORT_CRITERION,  // id: class id
    FILTER,          // id: filter type (entity code + ordinal), one factory per type
    COUNT
};

enum CoreWrapperT : uint32_t {
    WRAP_CONNECTION = 1,
    WRAP_DATABASE,
    WRAP_DATABASE_INFO,
    WRAP_DATABASE_EVENT,
    WRAP_TRANSACTION,
    WRAP_REF_ANY,
    WRAP_VARIANT,
    WRAP_GENERIC_RESULT,
    WRAP_RECTANGLE,
    WRAP_POINT_RESULT_SET,
    WRAP_FEATURE_RESULT_SET,
    WRAP_OTS_MEASUREMENT_SET,
    // Projection parameters, one per projection type code 0..12.
    WRAP_PRJ_PARAM_UNDEFINED,
    WRAP_PRJ_PARAM_TRANSVERSE_MERCATOR,
    WRAP_PRJ_PARAM_UTM,
    WRAP_PRJ_PARAM_LAMBERT,
    WRAP_PRJ_PARAM_CUSTOMIZED,
    WRAP_PRJ_PARAM_OBLIQUE_MERCATOR,
    WRAP_PRJ_PARAM_CASSINI_SOLDNER,
    WRAP_PRJ_PARAM_MERCATOR,
    WRAP_PRJ_PARAM_LAMBERT2,
    WRAP_PRJ_PARAM_POLAR_STEREOGRAPHIC,
    WRAP_PRJ_PARAM_RECTIFIED_SKEWED_ORTHO,
    WRAP_PRJ_PARAM_DOUBLE_STEREOGRAPHIC,
    WRAP_PRJ_PARAM_TRANSVERSE_MERCATOR_XX,
    // Transformation parameters, one per transformation kind code 0..6.
    WRAP_TRF_PARAM_UNDEFINED,
    WRAP_TRF_PARAM_HELMERT3D,
    WRAP_TRF_PARAM_HELMERT2D,
    WRAP_TRF_PARAM_AFFINE2D,
    WRAP_TRF_PARAM_APPROX1D,
    WRAP_TRF_PARAM_HYBRID3D,
    WRAP_TRF_PARAM_AFFINE_COL3D,
    WRAP_TRANSFORMATION_CONTROL_POINT,
    // Child sets of the entities.
    WRAP_CODE_INSTANCE_SET,
    WRAP_CODE_ATTRIBUTE_DESCRIPTOR_SET,
    WRAP_CODE_ATTRIBUTE_INSTANCE_SET,
    WRAP_FEATURE_RELATION_SET,
    WRAP_CONTROL_POINT_PAIR_SET,
    WRAP_JOB_IMPORT_MEMENTO,
    WRAP_JOB_FILE_ENUMERATOR,
    WRAP_FILE_INFO,
    WRAP_ALL_ITERATOR,
    WRAP_CORE_COUNT
};
// The parameter wrapper of a projection type or transformation kind code.
constexpr uint32_t prjParamWrapperId(uint32_t code) { return WRAP_PRJ_PARAM_UNDEFINED + code; }
constexpr uint32_t trfParamWrapperId(uint32_t code) { return WRAP_TRF_PARAM_UNDEFINED + code; }

constexpr uint32_t MAX_WRAPPER_ID = 2048;

// Builds the public wrapper around the object; the wrapper takes ownership (its constructor
// links itself as the object's owner).
using WrapperFactoryT = API::BaseC* (*)(API::ImplObjectC* impl);

void registerWrapperFactory(WrapperKindT kind, uint32_t id, WrapperFactoryT factory);
WrapperFactoryT findWrapperFactory(WrapperKindT kind, uint32_t id);
void clearWrapperFactories();

// The pattern of every wrapper getter: answer the owner when there is one; otherwise build
// the wrapper through the registry (none when no factory is registered) and keep it.
API::BaseC* getOrCreateWrapper(API::ImplObjectC* impl, WrapperKindT kind, uint32_t id);

}  // namespace ODM
