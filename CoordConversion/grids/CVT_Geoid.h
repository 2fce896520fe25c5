// A loaded geoid field file answering one question: the undulation N at a point. It keeps
// an 8 x 8 block of raster samples around the last point asked for and interpolates in it
// bilinearly, biquadratically or with a cubic convolution spline, as the file's flags say.
// It listens to the residuals update manager and forgets what it loaded when its file is
// rewritten.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "Bss_Tsk/BSS_TSK_Mutex.h"
#include "grids/CVT_GeoidFile.h"
#include "grids/CVT_GridInterfaces.h"
#include "grids/CVT_UpdateObserver.h"

namespace CVT {

class GeoidImplC : public API::ImplObjectC, public GeoidGridI {
public:
    static constexpr uint32_t BLOCK = 8;

    // Attaches the update observer to the residuals update manager's subject.
    GeoidImplC();
    GeoidImplC(const GeoidImplC&) = delete;
    GeoidImplC& operator=(const GeoidImplC&) = delete;
    ~GeoidImplC() override;
    API::BaseC* GetApiObject() override;

    // Copies both into the field file; a path of more than 255 characters or a mode of more
    // than 4 leaves the field empty, so that opening fails instead of using a cut name.
    void SetFileName(const char* path, const char* mode);
    void Open();
    void Close();
    GeoidFileBodyImplC& ReadHeader();
    GeoidFileBodyImplC& ReadHeader(const char* path);
    // The flags byte of the file's header (bit values GEOID_FLAG_*).
    uint8_t GetFlags() const override;
    uint8_t GetInterpolationMethod();
    void ReadRasterPoint(uint32_t row, uint32_t column, GeoidRasterPntImplC& out, bool locked);

    // N at the point (x along rows, y along columns, z the height); raises on every failure.
    float GetUndulation(bool orthometric, const double point[3]) override;
    // As above, but outside the bounds or without a block: 61 (n untouched); 0 on success.
    uint32_t GetUndulation(bool orthometric, const double point[3], float& n);
    // Resets when the path is this grid's file (ASCII case-blind).
    virtual void OnFileUpdated(const char* path);
    // Drops the block and the cache and re-reads the header; deferred while interpolating.
    void Reset();

    GeoidFieldFileImplC& GetFieldFile() { return m_oFile; }
    bool IsLoaded() const { return m_bLoaded; }

private:
    // Loads the block around (x, y); a failed read leaves it unloaded without raising.
    void LoadBlock(double x, double y);
    void EndBatchQuietly();
    // Block cell of the point along one axis for the method; false when its stencil does
    // not fit the block.
    bool CellOnAxis(uint8_t method, double v, double spacing, bool rows, int32_t& cell) const;
    const GeoidRasterPntImplC& At(int32_t r, int32_t c) const { return m_aBlock[r * BLOCK + c]; }
    float Bilinear(double x, double y, double z, bool orthometric, int32_t i, int32_t j);
    float Biquadratic(double x, double y, double z, bool orthometric, int32_t i, int32_t j);
    float Spline(double x, double y, double z, bool orthometric, int32_t i, int32_t j);
    float HeightCorrected(float n, double a, double z, bool orthometric) const;

    GeoidFieldFileImplC m_oFile;
    GeoidRasterPntImplC m_aBlock[BLOCK * BLOCK];
    bool m_bLoaded = false;
    bool m_bLoading = false;
    bool m_bBusy = false;
    bool m_bResetRequested = false;
    GeoidUpdateObserverC m_oObserver{this};
    mutable BSS::TSK::CriticalSectionC m_oLock;
};

class GeoidC : public API::BaseC {
public:
    GeoidC();
    explicit GeoidC(GeoidImplC* impl);
    GeoidC(const GeoidC&) = delete;
    GeoidC& operator=(const GeoidC&) = delete;
    GeoidImplC* GetImpl() const { return CheckedImpl<GeoidImplC>(impl); }

    void SetFileName(const char* path, const char* mode) { GetImpl()->SetFileName(path, mode); }
    GeoidFileBodyC* ReadHeader();
    // Reads the header of the file at the path; the body's wrapper belongs to this grid.
    GeoidFileBodyC* ReadFileBody(const char* path);
    uint8_t GetFlags() { return GetImpl()->GetFlags(); }
    float GetUndulation(bool orthometric, const double point[3]) {
        return GetImpl()->GetUndulation(orthometric, point);
    }
};

// The grid the converter loads for a geoid model: the file opened "rb" and its header read
// (header errors raise id 60). The caller owns the result.
GeoidImplC* CreateGeoidGridFromFile(const char* path);

}  // namespace CVT
