#include "grids/CVT_Geoid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "conversion/CVT_Error.h"
#include "conversion/CVT_Name.h"
#include "grids/CVT_GridKernels.h"
#include "grids/CVT_ResidualsUpdateManager.h"

namespace CVT {

namespace {

// trunc(q) as a 64-bit integer, or false when q is not a finite value well inside the
// 32-bit range (a block index beyond it can address no raster of a real file).
bool TruncChecked(double q, int64_t& out) {
    if (!(q > -2147483000.0 && q < 2147483000.0)) return false;
    out = static_cast<int64_t>(std::trunc(q));
    return true;
}

}  // namespace

void GeoidUpdateObserverC::Update(uint32_t, const char* text) {
    if (m_poOwner) m_poOwner->OnFileUpdated(text);
}

GeoidImplC::GeoidImplC() { m_oObserver.Attach(ResidualsUpdateManagerImplC::Instance().GetSubject()); }

GeoidImplC::~GeoidImplC() {
    {
        BSS::TSK::GuardC g(m_oLock);
        try {
            m_oFile.Close();
        } catch (const ErrorC&) {
            // Logged by the field file; a destructor ends without raising.
        }
    }
    m_oObserver.Detach();
}

API::BaseC* GeoidImplC::GetApiObject() { return WrapperOf<GeoidC>(this); }

void GeoidImplC::SetFileName(const char* path, const char* mode) {
    BSS::TSK::GuardC g(m_oLock);
    m_oFile.SetPath(path);
    m_oFile.SetOpenMode(mode);
}

void GeoidImplC::Open() {
    BSS::TSK::GuardC g(m_oLock);
    m_oFile.Open();
}

void GeoidImplC::Close() {
    BSS::TSK::GuardC g(m_oLock);
    m_oFile.Close();
}

GeoidFileBodyImplC& GeoidImplC::ReadHeader() { return m_oFile.ReadHeader(); }

GeoidFileBodyImplC& GeoidImplC::ReadHeader(const char* path) {
    m_oFile.SetPath(path);
    return m_oFile.ReadHeader();
}

uint8_t GeoidImplC::GetFlags() const {
    BSS::TSK::GuardC g(m_oLock);
    return m_oFile.GetBody().GetFlags();
}

uint8_t GeoidImplC::GetInterpolationMethod() {
    BSS::TSK::GuardC g(m_oLock);
    return m_oFile.GetInterpolationMethod();
}

void GeoidImplC::ReadRasterPoint(uint32_t row, uint32_t column, GeoidRasterPntImplC& out,
                                 bool locked) {
    if (locked)
        m_oFile.ReadRasterPointLocked(row, column, out);
    else
        m_oFile.ReadRasterPoint(row, column, out);
}

uint32_t GeoidImplC::GetUndulation(bool orthometric, const double point[3], float& n) {
    try {
        n = GetUndulation(orthometric, point);
        return 0;
    } catch (const ErrorC& e) {
        if (e.GetId() == 61) return 61;
        throw;
    }
}

float GeoidImplC::GetUndulation(bool orthometric, const double point[3]) {
    BSS::TSK::GuardC g(m_oLock);
    if (!m_oFile.IsHeaderRead()) m_oFile.ReadHeader();
    const GeoidFileAreaImplC& a = m_oFile.GetBody().GetArea();
    const double x = point[0], y = point[1], z = point[2];
    // Written so that a NaN coordinate is outside.
    if (!(a.minX <= x && x <= a.maxX && a.minY <= y && y <= a.maxY)) ThrowError(61, "", 0);

    if (m_bLoaded && !(At(1, 1).x <= x && x <= At(7, 7).x && At(1, 1).y <= y && y <= At(7, 7).y))
        m_bLoaded = false;
    if (!m_bLoaded) LoadBlock(x, y);
    if (!m_bLoaded) ThrowError(61, "", 0);

    const uint8_t method = m_oFile.GetInterpolationMethod();
    if (method > GEOID_SPLINE) ThrowError(60, "Wrong Interpolation Method", 0);

    // Busy for the whole interpolation; a reset that arrives meanwhile runs on the way out.
    struct BusyT {
        GeoidImplC& g;
        explicit BusyT(GeoidImplC& o) : g(o) { g.m_bBusy = true; }
        ~BusyT() {
            g.m_bBusy = false;
            if (g.m_bResetRequested) g.Reset();
        }
    } busy(*this);

    int32_t i = 0, j = 0;
    bool fits = CellOnAxis(method, x, a.rowSpacing, true, i) &&
                CellOnAxis(method, y, a.columnSpacing, false, j);
    if (!fits) {
        LoadBlock(x, y);
        fits = m_bLoaded && CellOnAxis(method, x, a.rowSpacing, true, i) &&
               CellOnAxis(method, y, a.columnSpacing, false, j);
        // The stencil would index outside the block.
        if (!fits) ThrowError(61, "", 0);
    }
    switch (method) {
        case GEOID_BILINEAR: return Bilinear(x, y, z, orthometric, i, j);
        case GEOID_BIQUADRATIC: return Biquadratic(x, y, z, orthometric, i, j);
        default: return Spline(x, y, z, orthometric, i, j);
    }
}

void GeoidImplC::EndBatchQuietly() {
    try {
        m_oFile.EndBatch();
    } catch (const ErrorC&) {
    }
}

void GeoidImplC::LoadBlock(double x, double y) {
    if (m_bLoading) ThrowError(60, "Loading blocked by another task", 0);
    m_bLoading = true;
    m_bLoaded = false;
    const GeoidFileAreaImplC& a = m_oFile.GetBody().GetArea();
    const uint8_t method = m_oFile.GetInterpolationMethod();

    // First block line along one axis, pushed inwards at the grid's edges; false when no
    // 8-line block of the grid can hold it.
    auto origin = [method](double v, double lo, double hi, double spacing, int64_t lines,
                           int64_t& o) {
        int64_t k = 0;
        if (!TruncChecked((v - lo) / spacing, o) || !TruncChecked((hi - v) / spacing, k))
            return false;
        o -= 3;
        if (o == -1 || o == -2) o = 0;
        if (o == -3 &&
            (method == GEOID_BILINEAR || (method == GEOID_BIQUADRATIC && v - lo > spacing / 2)))
            o = 0;
        if (k == 2) o -= 1;
        if (k == 1) o -= 2;
        if (k == 0 &&
            (method == GEOID_BILINEAR || (method == GEOID_BIQUADRATIC && hi - v > spacing / 2)))
            o -= 3;
        // A point on one of the last grid lines: end the block at the last line.
        if (lines >= 8 && o + 7 > lines - 1) o = lines - 8;
        return o >= 0 && o + 7 <= lines - 1;
    };
    const int64_t rows = a.columns ? a.count / a.columns : 0;
    int64_t r0 = 0, c0 = 0;
    if (!origin(x, a.minX, a.maxX, a.rowSpacing, rows, r0) ||
        !origin(y, a.minY, a.maxY, a.columnSpacing, a.columns, c0)) {
        m_bLoading = false;
        return;
    }
    // One open for the whole block when the file is closed and a sample must be read from
    // it, not one per segment; samples read before come from memory without any.
    m_oFile.BeginBatch();
    try {
        for (uint32_t r = 0; r < BLOCK; ++r)
            for (uint32_t c = 0; c < BLOCK; ++c)
                m_oFile.ReadRasterPointLocked(static_cast<uint32_t>(r0 + r),
                                              static_cast<uint32_t>(c0 + c), m_aBlock[r * BLOCK + c]);
        m_oFile.EndBatch();
    } catch (const ErrorC&) {
        EndBatchQuietly();
        m_bLoading = false;
        return;
    } catch (...) {
        EndBatchQuietly();
        m_bLoading = false;
        throw;
    }
    m_bLoaded = true;
    m_bLoading = false;
}

bool GeoidImplC::CellOnAxis(uint8_t method, double v, double spacing, bool rows,
                            int32_t& cell) const {
    auto line = [&](int32_t k) { return rows ? At(k, 0).x : At(0, k).y; };
    const double q = (v - line(0)) / spacing;
    if (!(q >= 0.0 && q < static_cast<double>(BLOCK))) return false;
    int32_t i = static_cast<int32_t>(q);
    int32_t lo = 0, hi = 6;  // bilinear: cells 0 to 6
    if (method == GEOID_SPLINE) {
        lo = 1;
        hi = 5;
    } else if (method == GEOID_BIQUADRATIC) {
        lo = 0;
        hi = 5;
        const bool onLine = v == line(i);
        if (spacing / 2 >= v - line(i)) --i;
        // On the last grid line the stencil centred on the line before it still fits.
        if (i > hi && onLine) i = hi;
        cell = i;
        return i >= lo && i <= hi;
    }
    // On a grid line the cell before it (t or u = 1) serves where the natural one does not fit.
    if (i > hi && v == line(i)) --i;
    cell = i;
    return i >= lo && i <= hi;
}

float GeoidImplC::HeightCorrected(float n, double a, double z, bool orthometric) const {
    if (!(m_oFile.GetBody().GetFlags() & GEOID_FLAG_SECOND_VALUE)) return n;
    if (orthometric) {
        const float zf = static_cast<float>(z);
        return (zf + n) / (static_cast<float>(a) + 1.0f) - zf;
    }
    return n - static_cast<float>(z * a);
}

float GeoidImplC::Bilinear(double x, double y, double z, bool orthometric, int32_t i, int32_t j) {
    const GeoidRasterPntImplC &p00 = At(i, j), &p01 = At(i, j + 1), &p10 = At(i + 1, j),
                              &p11 = At(i + 1, j + 1);
    if (!p00.valid || !p01.valid || !p10.valid || !p11.valid)
        ThrowError(60, "Invalid values inside bilinear interpolation", 0);
    const GeoidFileAreaImplC& a = m_oFile.GetBody().GetArea();
    const double t = (x - p00.x) / a.rowSpacing, u = (y - p00.y) / a.columnSpacing;
    const double w00 = (1 - t) * (1 - u), w01 = (1 - t) * u, w11 = t * u, w10 = t * (1 - u);
    const float n = static_cast<float>(w00 * p00.n + w01 * p01.n + w11 * p11.n + w10 * p10.n);
    const double second = w00 * p00.second + w01 * p01.second + w11 * p11.second + w10 * p10.second;
    return HeightCorrected(n, second, z, orthometric);
}

float GeoidImplC::Biquadratic(double x, double y, double z, bool orthometric, int32_t i,
                              int32_t j) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) {
            const GeoidRasterPntImplC& p = At(i + r, j + c);
            if (!p.valid) ThrowError(60, "Invalid values inside biquadrat interpolation", 0);
            lo = std::min(lo, static_cast<double>(p.n));
            hi = std::max(hi, static_cast<double>(p.n));
        }
    // Written so that a NaN spread is refused too.
    if (!(hi - lo <= 50.0))
        ThrowError(60, "Invalid values inside biquadrat interpolation", 0);
    const GeoidFileAreaImplC& a = m_oFile.GetBody().GetArea();
    const GeoidRasterPntImplC& centre = At(i + 1, j + 1);
    double ws[3], wt[3];
    QuadraticWeights((x - centre.x) / a.rowSpacing, ws);
    QuadraticWeights((y - centre.y) / a.columnSpacing, wt);
    double n = 0, second = 0;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) {
            const GeoidRasterPntImplC& p = At(i + r, j + c);
            n += ws[r] * wt[c] * p.n;
            second += ws[r] * wt[c] * p.second;
        }
    return HeightCorrected(static_cast<float>(n), second, z, orthometric);
}

float GeoidImplC::Spline(double x, double y, double z, bool orthometric, int32_t i, int32_t j) {
    const GeoidFileAreaImplC& a = m_oFile.GetBody().GetArea();
    const GeoidRasterPntImplC& base = At(i, j);
    double wr[4], wc[4];
    // Row weights w2(1-s) .. w-1(1-s) equal w-1(s) .. w2(s).
    ConvolutionWeights((x - base.x) / a.rowSpacing, wr);
    ConvolutionWeights((y - base.y) / a.columnSpacing, wc);
    float n = 0.0f;
    double second = 0;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c) {
            const GeoidRasterPntImplC& p = At(i - 1 + r, j - 1 + c);
            if (!p.valid) ThrowError(60, "Invalid Values inside spline interpolation", 0);
            n += static_cast<float>(wr[r] * wc[c]) * p.n;
            second += wr[r] * wc[c] * p.second;
        }
    return HeightCorrected(n, second, z, orthometric);
}

void GeoidImplC::OnFileUpdated(const char* path) {
    BSS::TSK::GuardC g(m_oLock);
    if (SameFieldFilePath(path, m_oFile.GetPath())) Reset();
}

void GeoidImplC::Reset() {
    if (m_bBusy) {
        m_bResetRequested = true;
        return;
    }
    m_bResetRequested = false;
    if (m_oFile.IsHeaderRead()) {
        m_oFile.SetHeaderRead(false);
        try {
            m_oFile.ReadHeader();
        } catch (const ErrorC&) {
            // The header stays unread: the next request reads it again and reports the error.
        }
    }
    // Samples cached from the old file are dropped also after a partly failed load.
    m_oFile.ClearCache();
    m_bLoaded = false;
}

GeoidC::GeoidC() : API::BaseC(new GeoidImplC) {}
GeoidC::GeoidC(GeoidImplC* p) : API::BaseC(p ? p : new GeoidImplC) {}

GeoidFileBodyC* GeoidC::ReadHeader() {
    return static_cast<GeoidFileBodyC*>(GetImpl()->ReadHeader().GetApiObject());
}

GeoidFileBodyC* GeoidC::ReadFileBody(const char* path) {
    return static_cast<GeoidFileBodyC*>(GetImpl()->ReadHeader(path).GetApiObject());
}

GeoidImplC* CreateGeoidGridFromFile(const char* path) {
    auto grid = std::make_unique<GeoidImplC>();
    grid->SetFileName(path, "rb");
    grid->ReadHeader();
    return grid.release();
}

}  // namespace CVT
