// A loaded LGRM field file: forward and inverse corrections at a position, interpolated in a
// window of the main grid or of a denser subgrid, serialised behind one lock. It listens to
// the residuals update manager and re-reads its file when it is rewritten.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Bss_Hal/API_Base.h"
#include "Bss_Tsk/BSS_TSK_Mutex.h"
#include "grids/CVT_GridInterfaces.h"
#include "grids/CVT_LgrmCache.h"
#include "grids/CVT_UpdateObserver.h"

namespace CVT {

class ConverterImplC;
class EllipsoidImplC;
class TransformationImplC;

// The correction of one position in one window cache: locates the stencil, decodes the
// nodes with the grid's base values and interpolates by the header's kind. The stencil is
// located once; when it does not fit the window, the window is reloaded and the stencil
// located again in it and used as it is then (a node outside the window is never read: it
// refuses the correction).
class LgrmInterpolationImplC : public API::ImplObjectC {
public:
    // Rounds of the inverse before it gives up.
    static constexpr int MAX_INVERSE_ROUNDS = 50;

    LgrmInterpolationImplC() = default;
    LgrmInterpolationImplC(double x, double y, double z, LgrmDiffValueCacheImplC* cache,
                           const EllipsoidImplC* ellipsoid, const TransformationImplC* transformation)
        : m_x(x), m_y(y), m_z(z), m_poCache(cache), m_poEllipsoid(ellipsoid),
          m_poTransformation(transformation) {}
    LgrmInterpolationImplC(const LgrmInterpolationImplC& o) : API::ImplObjectC(o) { *this = o; }
    LgrmInterpolationImplC& operator=(const LgrmInterpolationImplC& o) {
        m_x = o.m_x, m_y = o.m_y, m_z = o.m_z;
        m_poCache = o.m_poCache, m_poEllipsoid = o.m_poEllipsoid, m_poTransformation = o.m_poTransformation;
        m_poConverter = o.m_poConverter;
        m_i = o.m_i, m_j = o.m_j;
        return *this;
    }
    API::BaseC* GetApiObject() override;

    void SetPoint(double x, double y, double z) { m_x = x, m_y = y, m_z = z; }
    void SetCache(LgrmDiffValueCacheImplC* cache) { m_poCache = cache; }
    void SetEllipsoid(const EllipsoidImplC* e) { m_poEllipsoid = e; }
    void SetTransformation(const TransformationImplC* t) { m_poTransformation = t; }
    // A converter on the ellipsoid and transformation for the Cartesian inverse (not owned);
    // without one the inverse makes its own for the call.
    void SetConverter(ConverterImplC* c) { m_poConverter = c; }
    // The stencil's first window row and column, as located last.
    int64_t GetRow() const { return m_i; }
    int64_t GetColumn() const { return m_j; }

    void Interpolate(double d[3]);
    // The correction d at the point p for which p + d(p) is the given position; d is passed
    // zeroed.
    void InterpolateInverse(double d[3]);
    void LocatePoint();
    // The interpolations of kinds 1, 2, 4, 16, 8 and 32, at the point as located last
    // (LocatePoint): each writes its correction d1, d2 (and d3) in its kind's order and sign;
    // the two-component ones leave d3 as it was.
    void InterpolateBilinear2(double d[3]);
    void InterpolateBilinear3(double d[3]);
    void InterpolateBicubic2(double d[3]);
    void InterpolateBicubic3(double d[3]);
    void InterpolateBiquadratic2(double d[3]);
    void InterpolateBiquadratic3(double d[3]);

private:
    using StencilT = void (LgrmInterpolationImplC::*)(double[3], uint32_t);
    // The stencil's n components V under the window lock, written to d as (V2, V1, V3) when
    // swapped, else (V1, V2, V3), each times sign.
    void Correction(StencilT stencil, uint32_t n, bool swapped, double sign, double d[3]);
    // Kind's forward step at the current point into d (two or three components).
    void Forward(double d[3]);
    double Value(const LgrmRasterPntDiffValueImplC& p, uint32_t k) const;
    void Bilinear(double v[3], uint32_t n);
    void Bicubic(double v[3], uint32_t n);
    void Biquadratic(double v[3], uint32_t n);
    bool Fits(int64_t i, int64_t j) const;
    void Index(int64_t& i, int64_t& j) const;
    const LgrmRasterPntDiffValueImplC& Node(int64_t a, int64_t b) const;

    double m_x = 0, m_y = 0, m_z = 0;
    LgrmDiffValueCacheImplC* m_poCache = nullptr;
    const EllipsoidImplC* m_poEllipsoid = nullptr;
    const TransformationImplC* m_poTransformation = nullptr;
    ConverterImplC* m_poConverter = nullptr;
    int64_t m_i = 0, m_j = 0;
};

// The public form: the correction at a point in a window cache.
class LgrmInterpolationC : public API::BaseC {
public:
    LgrmInterpolationC();
    LgrmInterpolationC(double x, double y, double z, LgrmDiffValueCacheC& cache);
    LgrmInterpolationC(const LgrmInterpolationC& o);
    explicit LgrmInterpolationC(LgrmInterpolationImplC* impl);
    LgrmInterpolationC& operator=(const LgrmInterpolationC& o);
    LgrmInterpolationImplC* GetImpl() const { return CheckedImpl<LgrmInterpolationImplC>(impl); }
    void Interpolate(double d[3]) { GetImpl()->Interpolate(d); }
};

class LgrmImplC : public API::ImplObjectC, public LgrmGridI {
public:
    LgrmImplC();
    LgrmImplC(const LgrmImplC&) = delete;
    LgrmImplC& operator=(const LgrmImplC&) = delete;
    ~LgrmImplC() override;
    API::BaseC* GetApiObject() override;

    void SetFieldFile(const char* path, const char* mode);
    LgrmFileBodyImplC& ReadHeader();
    // Reads the header of the file at the path into out; takes no lock.
    void ReadHeaderOf(const char* path, LgrmFileBodyImplC& out);
    void Close();
    void SetEllipsoid(const EllipsoidImplC* e);
    void SetTransformation(const TransformationImplC* t);
    void SetCacheSize(uint32_t n);
    void SetGrowMode(bool grow);

    uint8_t GetCoordinateType() const override { return m_oReader.GetBody().coordinateType; }
    void GetCorrection(const double p[3], double d[3]) override;
    void GetInverseCorrection(const double p[3], double d[3]) override;
    BSS::TSK::LockC& GetLock() override { return m_oLock; }
    // As the two above, returning 0 or the error id instead of raising.
    uint32_t Interpolate(const double p[3], double d[3]);
    uint32_t InterpolateInverse(const double p[3], double d[3]);

    // Loads the main window over the rectangle and every subgrid referenced inside it.
    void LoadArea(const double lower[3], const double upper[3]);
    uint32_t CheckInside(const double p[3]);
    virtual void OnFileUpdated(const char* path);
    void Reset();

    LgrmFieldFileImplC& GetReader() { return m_oReader; }
    LgrmDiffValueCacheImplC& GetMainCache() { return m_oMain; }
    size_t GetSubgridCount() const { return m_aSubgrids.size(); }
    LgrmDiffValueCacheImplC* GetSubgridCache(size_t k) { return m_aSubgrids[k].get(); }

private:
    void Correct(const double p[3], double d[3], bool inverse);
    uint32_t EnsureWindow(double x, double y);
    bool SelectSubgrid();
    LgrmDiffValueCacheImplC& SubgridCache(int32_t reference);
    void LoadSubgrid(int32_t reference);
    void Interpolate(LgrmDiffValueCacheImplC& cache, double x, double y, double z, double d[3],
                     bool inverse);
    bool Outside(double x, double y) const;
    // The converter of the Cartesian inverses through the ellipsoid and transformation,
    // made on first use and again after either changes.
    ConverterImplC& InverseConverter();

    LgrmFieldFileImplC m_oReader;
    LgrmDiffValueCacheImplC m_oMain;
    std::vector<std::unique_ptr<LgrmDiffValueCacheImplC>> m_aSubgrids;
    size_t m_ulCurrent = 0;
    std::unique_ptr<EllipsoidImplC> m_poEllipsoid;
    std::unique_ptr<TransformationImplC> m_poTransformation;
    std::unique_ptr<ConverterImplC> m_poInverseConverter;
    BSS::TSK::CriticalSectionC m_oLock;
    bool m_bSubgridGrow = true;
    bool m_bInUse = false;
    bool m_bReloadPending = false;
    LgrmUpdateObserverC m_oObserver{this};
};

class LgrmC : public API::BaseC {
public:
    LgrmC();
    explicit LgrmC(LgrmImplC* impl);
    LgrmC(const LgrmC&) = delete;
    LgrmC& operator=(const LgrmC&) = delete;
    LgrmImplC* GetImpl() const { return CheckedImpl<LgrmImplC>(impl); }
    LgrmFileBodyC* ReadHeader();
    // Reads the header of the file at the path into the body.
    void ReadFileBody(const char* path, LgrmFileBodyC& body) {
        GetImpl()->ReadHeaderOf(path, *body.GetImpl());
    }
};

// The grid the converter loads for an LGRM model: the file opened "rb" and its header read
// (header errors raise id 70); for method-1 models also the converter's ellipsoid and
// transformation 1 (either may be null). The caller owns the result.
LgrmImplC* CreateLgrmGridFromFile(const char* path, const EllipsoidImplC* ellipsoid,
                                  const TransformationImplC* transformation);

}  // namespace CVT
