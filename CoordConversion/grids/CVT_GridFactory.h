// Creation of the loaded geoid and LGRM grids that a converter reads its undulations and
// corrections from. Each kind has one factory: it opens the model's field file, reads its
// header and returns the grid ready for look-ups (the caller owns it), or raises a
// CVT::ErrorC when the file cannot be read. Tests put fakes in place of the real creation.
#pragma once

#include <functional>

#include "grids/CVT_GridInterfaces.h"
#include "grids/CVT_GridModels.h"
#include "projections/CVT_Ellipsoid.h"
#include "transformations/CVT_Transformation.h"

namespace CVT {

// The geoid grid of the model's field file.
GeoidGridI* CreateGeoidGrid(const GeoidModelImplC& model);
// The LGRM grid of the model's field file; a model of method 1 gives the grid copies of the
// local ellipsoid and of the first transformation (null clears them).
LgrmGridI* CreateLgrmGrid(const LGRMModelImplC& model, const EllipsoidImplC* ellipsoid,
                          const TransformationImplC* transformation1);

// Test hooks: a non-empty function replaces the creation of its kind until it is reset
// with an empty one.
using GeoidGridFactoryT = std::function<GeoidGridI*(const GeoidModelImplC&)>;
using LgrmGridFactoryT = std::function<LgrmGridI*(const LGRMModelImplC&, const EllipsoidImplC*,
                                                  const TransformationImplC*)>;
void SetGeoidGridFactory(GeoidGridFactoryT factory);
void SetLgrmGridFactory(LgrmGridFactoryT factory);

}  // namespace CVT
