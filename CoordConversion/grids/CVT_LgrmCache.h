// A window of raster points of one LGRM grid (the main grid or a subgrid) around a position,
// read through the cache's own reader, moved or grown when a position leaves it, with the
// last 256 points read kept in a small point cache. A growing window that a position near
// its edge would load again unchanged is kept as it is. A point the point cache lacks is decoded
// from the reader's raster bytes (read from the file a segment at a time, no seek per point).
//
// Windows are bounded: never larger than the raster plus a margin of 8 on each axis, nor
// than LGRM_MAX_WINDOW_POINTS points; a load that would need more is refused with id 70.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Bss_Hal/API_Base.h"
#include "Bss_Tsk/BSS_TSK_Mutex.h"
#include "grids/CVT_LgrmFile.h"

namespace CVT {

constexpr uint64_t LGRM_MAX_WINDOW_POINTS = 1u << 16;

class LgrmDiffValueCacheImplC : public API::ImplObjectC {
public:
    static constexpr uint32_t POINT_CACHE_SIZE = 256;

    LgrmDiffValueCacheImplC();
    // Copies all but the lock and the point cache; the copy is not busy and not loaded.
    LgrmDiffValueCacheImplC(const LgrmDiffValueCacheImplC& o);
    LgrmDiffValueCacheImplC& operator=(const LgrmDiffValueCacheImplC& o);
    ~LgrmDiffValueCacheImplC() override;
    API::BaseC* GetApiObject() override;

    // Loads or grows the window around the query.
    void LoadAround();
    // Loads a window that covers the rectangle from the area minimum to the query.
    void LoadArea();
    // Sets the window size and loads a new window around the query.
    void Reload(uint32_t rows, uint32_t columns);
    // Shrinks the window to n (with the grow flag set); a size is never increased here.
    void SetWindowSize(uint32_t n);
    void SetGrowWindow(bool grow) { m_bGrow = grow; }
    // Fills one raster point (through the point cache); outside the raster: no-data values.
    void ReadRasterPoint(int32_t column, int32_t row, LgrmRasterPntDiffValueImplC& out);
    // Drops the window and the point cache; the loaded flag is the caller's.
    void Clear();
    // Reference of the window point below the query, or LGRM_NO_SUBGRID.
    int32_t GetSubgridReference() const;

    void SetQuery(double q1, double q2) { m_dQuery1 = q1, m_dQuery2 = q2; }
    double GetQuery1() const { return m_dQuery1; }
    double GetQuery2() const { return m_dQuery2; }
    void SetAreaMinimum(double a1, double a2) { m_dAreaMin1 = a1, m_dAreaMin2 = a2; }
    bool IsLoaded() const { return m_bLoaded; }
    void SetLoaded(bool b) { m_bLoaded = b; }
    double LoadedMin1() const { return m_dLoadedMin1; }
    double LoadedMin2() const { return m_dLoadedMin2; }
    double LoadedMax1() const { return m_dLoadedMax1; }
    double LoadedMax2() const { return m_dLoadedMax2; }
    // The interpolation's nudges grow the next window by one step on that side.
    void NudgeLoadedMin1(double d) { m_dLoadedMin1 += d; }
    void NudgeLoadedMin2(double d) { m_dLoadedMin2 += d; }
    void NudgeLoadedMax1(double d) { m_dLoadedMax1 += d; }
    void NudgeLoadedMax2(double d) { m_dLoadedMax2 += d; }
    int32_t GetOriginRow() const { return m_lOriginRow; }
    int32_t GetOriginColumn() const { return m_lOriginColumn; }
    uint32_t GetWindowRows() const { return m_ulWindowRows; }
    uint32_t GetWindowColumns() const { return m_ulWindowColumns; }
    uint32_t GetWindowSizeSetting() const { return m_ulSizeSetting; }
    LgrmFieldFileImplC& GetReader() { return m_oReader; }
    const LgrmFieldFileImplC& GetReader() const { return m_oReader; }
    const LgrmFileBodyImplC& Header() const { return m_oReader.GetBody(); }
    bool HasWindow() const { return !m_aWindow.empty(); }
    // Window point (i, j); the caller holds the lock (a CondGuardC on GetLock) and has
    // checked the indices.
    const LgrmRasterPntDiffValueImplC& At(uint32_t i, uint32_t j) const { return m_aWindow[i * m_ulWindowColumns + j]; }
    BSS::TSK::CriticalSectionC& GetLock() { return m_oLock; }
    // Points read from the file (not served by the point cache).
    uint64_t GetFileReads() const { return m_ullFileReads; }
    // Windows read point by point (loads that found the window as it stands do not count).
    uint64_t GetWindowReads() const { return m_ullWindowReads; }
    // Subgrid tag of a cache that serves a subgrid.
    int32_t tag = 0;

private:
    struct PointCacheT;
    void ComputeWindowOrigin();
    // Allocates rows x columns points, refusing sizes beyond the bounds.
    void Allocate(uint64_t rows, uint64_t columns);
    bool FitsBounds(uint64_t rows, uint64_t columns) const;
    struct PreviousT {
        int32_t originRow, originColumn;
        int64_t rows, columns;
        std::vector<LgrmRasterPntDiffValueImplC> points;
    };
    // Reads the window's points; those inside a previous window are taken from it.
    void ReadWindow(const PreviousT* previous = nullptr);

    int32_t m_lOriginRow = 0;
    int32_t m_lOriginColumn = 0;
    uint32_t m_ulWindowRows = 8;
    uint32_t m_ulWindowColumns = 8;
    double m_dQuery1 = 0, m_dQuery2 = 0;
    double m_dAreaMin1 = 0, m_dAreaMin2 = 0;
    bool m_bLoaded = false;
    bool m_bBusy = false;
    double m_dLoadedMax2 = 0, m_dLoadedMin2 = 0, m_dLoadedMax1 = 0, m_dLoadedMin1 = 0;
    LgrmFieldFileImplC m_oReader;
    uint32_t m_ulSizeSetting = 8;
    std::vector<LgrmRasterPntDiffValueImplC> m_aWindow;
    std::unique_ptr<PointCacheT> m_poPoints;
    BSS::TSK::CriticalSectionC m_oLock;
    bool m_bGrow = true;
    uint64_t m_ullFileReads = 0;
    uint64_t m_ullWindowReads = 0;
};

// The public form of a window cache: the load around the query, assignment and GetImpl.
class LgrmDiffValueCacheC : public API::BaseC {
public:
    LgrmDiffValueCacheC();
    LgrmDiffValueCacheC(const LgrmDiffValueCacheC& o);
    explicit LgrmDiffValueCacheC(LgrmDiffValueCacheImplC* impl);
    LgrmDiffValueCacheC& operator=(const LgrmDiffValueCacheC& o);
    LgrmDiffValueCacheImplC* GetImpl() const { return CheckedImpl<LgrmDiffValueCacheImplC>(impl); }
    void LoadAround() { GetImpl()->LoadAround(); }
};

}  // namespace CVT
