// Transform objects applied to arrays of points: translation (also the factors of a
// scaling), rotation by three angles, and the composite of rotation, scaling, translation.
//
// Every operation takes a count n, a source array and a target array of n consecutive
// points (they may be the same array). Values are written with the vertex setters, so the
// written points become dirty; ids and spatial references of the targets are not touched.
#pragma once

#include <array>
#include <cstdint>

#include "GMP_Types.h"

namespace GMP {

class Point3DC;

class TranslationC {
public:
    TranslationC() = default;
    TranslationC(double dX, double dY, double dZ) : m_adV{dX, dY, dZ} {}
    TranslationC(const TranslationC&) = default;
    TranslationC& operator=(const TranslationC&) = default;
    virtual ~TranslationC() = default;

    void Set(double dX, double dY, double dZ) { m_adV = {dX, dY, dZ}; }
    void SetX(double d) { m_adV[0] = d; }
    void SetY(double d) { m_adV[1] = d; }
    void SetZ(double d) { m_adV[2] = d; }
    double GetX() const { return m_adV[0]; }
    double GetY() const { return m_adV[1]; }
    double GetZ() const { return m_adV[2]; }

    // target = source + v (minus with bInverse); undefined coordinates stay undefined.
    StatusT Transform(uint32_t n, const Point3DC* pSource, Point3DC* pTarget,
                      bool bInverse = false) const;
    // target = source * v (divided with bInverse; a zero factor then fails with E_FAIL).
    StatusT Scale(uint32_t n, const Point3DC* pSource, Point3DC* pTarget,
                  bool bInverse = false) const;

private:
    std::array<double, 3> m_adV{0.0, 0.0, 0.0};
};

class RotationC {
public:
    RotationC() = default;
    RotationC(const RotationC&) = default;
    RotationC& operator=(const RotationC&) = default;
    virtual ~RotationC() = default;

    void SetAngles(double dOmega, double dPhi, double dKappa) {
        m_adAngle = {dOmega, dPhi, dKappa};
    }
    void SetKappa(double dKappa) { m_adAngle[2] = dKappa; }
    double GetOmega() const { return m_adAngle[0]; }
    double GetPhi() const { return m_adAngle[1]; }
    double GetKappa() const { return m_adAngle[2]; }

    // Rotates about pCentre (the origin when null). The matrix is recomputed from the
    // angles at every call and kept as a cache.
    StatusT Transform(uint32_t n, const Point3DC* pSource, Point3DC* pTarget,
                      const Point3DC* pCentre = nullptr, bool bInverse = false) const;

    // The cached matrix m0..m8 (row order) of the last application.
    const std::array<double, 9>& GetMatrix() const { return m_adMatrix; }
    void ComputeMatrix(bool bInverse) const;

private:
    mutable std::array<double, 9> m_adMatrix{};
    std::array<double, 3> m_adAngle{0.0, 0.0, 0.0};
};

class CompositeTransformC {
public:
    TranslationC& GetTranslation() { return m_oTranslation; }
    RotationC& GetRotation() { return m_oRotation; }
    TranslationC& GetScale() { return m_oScale; }
    const TranslationC& GetTranslation() const { return m_oTranslation; }
    const RotationC& GetRotation() const { return m_oRotation; }
    const TranslationC& GetScale() const { return m_oScale; }

    // The rotation without centre from source to target, then scaling and translation in
    // place on the target; the first failure is returned.
    StatusT Transform(uint32_t n, const Point3DC* pSource, Point3DC* pTarget) const;

private:
    TranslationC m_oTranslation;
    RotationC m_oRotation;
    TranslationC m_oScale;
};

}  // namespace GMP
