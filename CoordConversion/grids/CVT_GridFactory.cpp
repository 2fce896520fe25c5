/*
 * Creates geoid and LGRM grids through a replaceable hook for each kind, falling back to the field
 * file named by the model when the hook is empty.
 */
#include "grids/CVT_GridFactory.h"

#include <utility>

#include "conversion/CVT_Error.h"
#include "grids/CVT_Geoid.h"
#include "grids/CVT_Lgrm.h"

namespace CVT {

namespace {
// Being local to the function, the hook is constructed at first use, whatever the order of static
// initialisation elsewhere.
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
    return CreateGeoidGridFromFile(model.GetFileName());
}

LgrmGridI* CreateLgrmGrid(const LGRMModelImplC& model, const EllipsoidImplC* ellipsoid,
                          const TransformationImplC* transformation1) {
    if (LgrmHook()) return LgrmHook()(model, ellipsoid, transformation1);
    return CreateLgrmGridFromFile(model.GetFileName(), ellipsoid, transformation1);
}

}  // namespace CVT
