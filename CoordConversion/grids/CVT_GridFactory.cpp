#include "grids/CVT_GridFactory.h"

#include <utility>

#include "conversion/CVT_Error.h"

namespace CVT {

namespace {
GeoidGridFactoryT& GeoidHook() {
    static GeoidGridFactoryT hook;
    return hook;
}
LgrmGridFactoryT& LgrmHook() {
    static LgrmGridFactoryT hook;
    return hook;
}
}  // namespace

void SetGeoidGridFactory(GeoidGridFactoryT factory) { GeoidHook() = std::move(factory); }
void SetLgrmGridFactory(LgrmGridFactoryT factory) { LgrmHook() = std::move(factory); }

GeoidGridI* CreateGeoidGrid(const GeoidModelImplC& model) {
    if (GeoidHook()) return GeoidHook()(model);
    // No geoid field-file reader is linked yet: every file counts as unreadable.
    ThrowError(60, "No Geoid File", 0);
}

LgrmGridI* CreateLgrmGrid(const LGRMModelImplC& model, const EllipsoidImplC* ellipsoid,
                          const TransformationImplC* transformation1) {
    if (LgrmHook()) return LgrmHook()(model, ellipsoid, transformation1);
    // No LGRM field-file reader is linked yet: every file counts as unreadable.
    ThrowError(70, "No LGRM File", 0);
}

}  // namespace CVT
