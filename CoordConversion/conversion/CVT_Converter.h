// The converter's members and its single conversion steps: between geodetic and Cartesian
// coordinates on the WGS84 and the local ellipsoid, between local geodetic and grid
// coordinates through the map projection, and the datum steps through the set's
// transformations, each keeping the conversion state (height flag: true = orthometric;
// undulation N; valid) up to date and applying the LGRM corrections where the LGRM model's
// method asks for them.
//
// Guarantees: a step either completes or raises a CVT::ErrorC (its output may then be
// partly written); the LGRM grid's lock is released on every way out; a step that needs a
// member the converter lacks fails with the member's error (10, 12, 70) and never touches
// a null member.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_Position.h"
#include "grids/CVT_GridInterfaces.h"
#include "grids/CVT_GridModels.h"
#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_ProjectionParam.h"
#include "transformations/CVT_Collocation.h"
#include "transformations/CVT_ResidualDistribution.h"
#include "transformations/CVT_Transformation.h"

namespace CVT {

// Each step: X(name). All take (in, flag*, N*, valid*, out) except the WGS84 geodetic to
// Cartesian step, which has no flag.
#define CVT_CONVERTER_FLAG_STEPS(X)                                                      \
    X(ConvertWgs84CartesianToGeodetic)                                                   \
    X(ConvertLocalGeodeticToCartesian)                                                   \
    X(ConvertLocalCartesianToGeodetic)                                                   \
    X(ConvertLocalGeodeticToGrid)                                                        \
    X(ConvertLocalGridToGeodetic)                                                        \
    X(ConvertLocalCartesianToGrid)                                                       \
    X(ConvertLocalGridToCartesian)                                                       \
    X(TransformWgs84ToLocal)                                                             \
    X(TransformLocalToWgs84)                                                             \
    X(TransformWgs84ToLocalGrid)                                                         \
    X(TransformLocalGridToWgs84)                                                         \
    X(ConvertWgs84GeodeticToLocalCartesian)                                              \
    X(ConvertWgs84GeodeticToLocalGeodetic)                                               \
    X(ConvertWgs84GeodeticToLocalGrid)                                                   \
    X(ConvertWgs84GeodeticToGridDatum2)                                                  \
    X(ConvertWgs84CartesianToLocalGeodetic)                                              \
    X(ConvertWgs84CartesianToGridDatum2)                                                 \
    X(ConvertLocalCartesianToWgs84Geodetic)                                              \
    X(ConvertLocalCartesianToGridDatum2)                                                 \
    X(ConvertLocalGeodeticToWgs84Geodetic)                                               \
    X(ConvertLocalGeodeticToWgs84Cartesian)                                              \
    X(ConvertLocalGeodeticToGridDatum2)                                                  \
    X(ConvertLocalGridToWgs84Geodetic)                                                   \
    X(ConvertGridDatum2ToWgs84Geodetic)                                                  \
    X(ConvertGridDatum2ToWgs84Cartesian)                                                 \
    X(ConvertGridDatum2ToLocalCartesian)                                                 \
    X(ConvertGridDatum2ToLocalGeodetic)

class ConverterImplC : public API::ImplObjectC {
public:
    ConverterImplC() = default;
    ConverterImplC(const ConverterImplC&) = delete;
    ConverterImplC& operator=(const ConverterImplC&) = delete;
    ~ConverterImplC() override;

    API::BaseC* GetApiObject() override;

    // Releases every member (the kind stays).
    virtual void Reset();

    // Members. Setters store copies (null removes); grids are adopted.
    uint32_t GetKind() const { return m_ulKind; }
    void SetKind(uint32_t k) { m_ulKind = k; }
    void SetEllipsoid(const EllipsoidImplC* e) { Replace(m_poEllipsoid, e); }
    void SetProjection(const ProjectionImplC* p) { Replace(m_poProjection, p); }
    void SetTransformation1(const TransformationImplC* t) { Replace(m_poTransformation1, t); }
    void SetTransformation2(const TransformationImplC* t) { Replace(m_poTransformation2, t); }
    void SetTransformation3(const TransformationImplC* t) { Replace(m_poTransformation3, t); }
    void SetGeoidModelOnly(const GeoidModelImplC* g) { Replace(m_poGeoidModel, g); }
    void SetLGRMModelOnly(const LGRMModelImplC* l) { Replace(m_poLGRMModel, l); }
    void AdoptGeoidGrid(GeoidGridI* grid);
    void AdoptLgrmGrid(LgrmGridI* grid);
    void SetResidualDistribution(const ResidualDistributionImplC* d) { Replace(m_poResidualDistribution, d); }
    void SetCollocation(const CollocationParameterImplC* c) { Replace(m_poCollocation, c); }

    EllipsoidImplC* GetEllipsoid() const { return m_poEllipsoid; }
    ProjectionImplC* GetProjection() const { return m_poProjection; }
    TransformationImplC* GetTransformation1() const { return m_poTransformation1; }
    TransformationImplC* GetTransformation2() const { return m_poTransformation2; }
    TransformationImplC* GetTransformation3() const { return m_poTransformation3; }
    GeoidModelImplC* GetGeoidModel() const { return m_poGeoidModel; }
    LGRMModelImplC* GetLGRMModel() const { return m_poLGRMModel; }
    GeoidGridI* GetGeoidGrid() const { return m_poGeoidGrid; }
    LgrmGridI* GetLgrmGrid() const { return m_poLgrmGrid; }
    ResidualDistributionImplC* GetResidualDistribution() const { return m_poResidualDistribution; }
    CollocationParameterImplC* GetCollocation() const { return m_poCollocation; }

    // Closed formulas on an ellipsoid.
    static void GeodeticToCartesian(double a, double f, const double in[3], double out[3]);
    static void CartesianToGeodetic(double a, double f, const double in[3], double out[3]);

    void ConvertWgs84GeodeticToCartesian(const double in[3], float* N, bool* valid, double out[3]);
#define CVT_DECLARE_STEP(Name) void Name(const double in[3], bool* flag, float* N, bool* valid, double out[3]);
    CVT_CONVERTER_FLAG_STEPS(CVT_DECLARE_STEP)
#undef CVT_DECLARE_STEP
    void TransformLocalGridToGridDatum2(const double in[3], bool flag, float N, bool valid, double out[3]);
    void TransformGridDatum2ToLocalGrid(const double in[3], double out[3]);

    // Undulation look-ups of the steps. Re-interpolates N at p when p is in the geoid
    // model's own system and N is valid.
    void RefreshUndulation(const double p[3], const ODM::CoordinateReferenceSystemC& S, float* N,
                           bool* valid, bool raise);
    // N for p in S: looked up directly when S is the geoid model's system; a point in
    // another system needs the position conversion engine and, without it, gets no valid
    // undulation.
    virtual void GetGeoidUndulation(const double p[3], const ODM::CoordinateReferenceSystemC& S, float* N,
                                    bool* valid, bool raise);

private:
    template <class T>
    static void Replace(T*& member, const T* value) {
        delete member;
        member = nullptr;
        if (value) member = new T(*value);
    }
    void LookUp(const double p[3], bool orthometric, float* N, bool* valid, bool raise);
    const EllipsoidImplC& LocalEllipsoid() const;
    LgrmGridI& LgrmGridOrThrow() const;
    bool UseResiduals(const TransformationImplC& t) const;

    uint32_t m_ulKind = 0;
    EllipsoidImplC* m_poEllipsoid = nullptr;
    ProjectionImplC* m_poProjection = nullptr;
    TransformationImplC* m_poTransformation1 = nullptr;
    TransformationImplC* m_poTransformation2 = nullptr;
    TransformationImplC* m_poTransformation3 = nullptr;
    GeoidModelImplC* m_poGeoidModel = nullptr;
    LGRMModelImplC* m_poLGRMModel = nullptr;
    GeoidGridI* m_poGeoidGrid = nullptr;
    LgrmGridI* m_poLgrmGrid = nullptr;
    ResidualDistributionImplC* m_poResidualDistribution = nullptr;
    CollocationParameterImplC* m_poCollocation = nullptr;
};

class ConverterC : public API::BaseC {
public:
    ConverterC();
    explicit ConverterC(ConverterImplC* impl);
    ConverterC(const ConverterC&) = delete;
    ConverterC& operator=(const ConverterC&) = delete;
    ~ConverterC() override = default;

    ConverterImplC* GetImpl() const { return CheckedImpl<ConverterImplC>(impl); }
    uint32_t GetKind() const { return GetImpl()->GetKind(); }

    static void GeodeticToCartesian(double a, double f, const double in[3], double out[3]) {
        ConverterImplC::GeodeticToCartesian(a, f, in, out);
    }
    static void CartesianToGeodetic(double a, double f, const double in[3], double out[3]) {
        ConverterImplC::CartesianToGeodetic(a, f, in, out);
    }
    void ConvertWgs84GeodeticToCartesian(const double in[3], float* N, bool* valid, double out[3]) {
        GetImpl()->ConvertWgs84GeodeticToCartesian(in, N, valid, out);
    }
#define CVT_FORWARD_STEP(Name)                                                           \
    void Name(const double in[3], bool* flag, float* N, bool* valid, double out[3]) {    \
        GetImpl()->Name(in, flag, N, valid, out);                                        \
    }
    CVT_CONVERTER_FLAG_STEPS(CVT_FORWARD_STEP)
#undef CVT_FORWARD_STEP
    void TransformLocalGridToGridDatum2(const double in[3], bool flag, float N, bool valid, double out[3]) {
        GetImpl()->TransformLocalGridToGridDatum2(in, flag, N, valid, out);
    }
    void TransformGridDatum2ToLocalGrid(const double in[3], double out[3]) {
        GetImpl()->TransformGridDatum2ToLocalGrid(in, out);
    }
};

}  // namespace CVT
