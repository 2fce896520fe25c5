/*
 * Keeps a rectangular window of raster nodes from an LGRM file in memory, placed around a query
 * position or over an area. The load methods all take the same path: they fix the window's origin
 * and size, allocate it, and let ReadWindow fill it node by node through ReadRasterPoint, which
 * asks a point cache before it reads the file. The query position, and for an area its lower
 * corner, must be set before a load, as origin and growth are derived from them. A busy flag
 * refuses overlapping loads, and the loaded flag is set again only when the window is complete.
 */
#include "grids/CVT_LgrmCache.h"

#include <cmath>
#include <cstring>

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "conversion/CVT_Error.h"
#include "grids/CVT_PointCache.h"

namespace CVT {

struct LgrmDiffValueCacheImplC::PointCacheT : CVT::PointCacheT<LgrmRasterPntDiffValueImplC, POINT_CACHE_SIZE> {};

namespace {

// trunc(q) as a raster index, refused with 70 when q is not finite or far outside any raster.
int64_t TruncIndex(double q) {
    // The negated test also catches NaN, for which every comparison is false. The limits lie a
    // little inside the int32 range, so the cast is defined and the small margins added by the
    // callers cannot overflow.
    if (!(q > -2147483000.0 && q < 2147483000.0)) ThrowError(70, "Lgrm window outside of the grid", 0);
    return static_cast<int64_t>(std::trunc(q));
}

// Narrows a 64-bit index after margins or window offsets were added to it, so a sum past the int32
// range is refused with 70 instead of wrapping.
int32_t ToIndex(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) ThrowError(70, "Lgrm window outside of the grid", 0);
    return static_cast<int32_t>(v);
}

// Clears busy on every way out of a load.
struct BusyT {
    bool& busy;
    explicit BusyT(bool& b) : busy(b) {
        // Throwing from the constructor means the destructor does not run, so the flag of the load
        // already in progress stays set.
        if (busy) ThrowError(70, "Loading blocked by another task", 0);
        busy = true;
    }
    ~BusyT() { busy = false; }
};

}  // namespace

LgrmDiffValueCacheImplC::LgrmDiffValueCacheImplC() : m_poPoints(std::make_unique<PointCacheT>()) {}
LgrmDiffValueCacheImplC::~LgrmDiffValueCacheImplC() = default;

API::BaseC* LgrmDiffValueCacheImplC::GetApiObject() { return WrapperOf<LgrmDiffValueCacheC>(this); }

LgrmDiffValueCacheC::LgrmDiffValueCacheC() : API::BaseC(new LgrmDiffValueCacheImplC) {}
LgrmDiffValueCacheC::LgrmDiffValueCacheC(const LgrmDiffValueCacheC& o)
    : API::BaseC(new LgrmDiffValueCacheImplC(*o.GetImpl())) {}
// A null pointer gets a fresh implementation, so the wrapper is never left empty.
LgrmDiffValueCacheC::LgrmDiffValueCacheC(LgrmDiffValueCacheImplC* p)
    : API::BaseC(p ? p : new LgrmDiffValueCacheImplC) {}
LgrmDiffValueCacheC& LgrmDiffValueCacheC::operator=(const LgrmDiffValueCacheC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

LgrmDiffValueCacheImplC::LgrmDiffValueCacheImplC(const LgrmDiffValueCacheImplC& o)
    : API::ImplObjectC(o), m_poPoints(std::make_unique<PointCacheT>()) {
    *this = o;
    // The assignment above took over the source's loaded flag; a constructed copy holds the points
    // but counts as not loaded, and it starts with an empty point cache of its own.
    m_bLoaded = false;
}

LgrmDiffValueCacheImplC& LgrmDiffValueCacheImplC::operator=(const LgrmDiffValueCacheImplC& o) {
    if (this == &o) return *this;
    m_lOriginRow = o.m_lOriginRow;
    m_lOriginColumn = o.m_lOriginColumn;
    m_ulWindowRows = o.m_ulWindowRows;
    m_ulWindowColumns = o.m_ulWindowColumns;
    m_dQuery1 = o.m_dQuery1, m_dQuery2 = o.m_dQuery2;
    m_dAreaMin1 = o.m_dAreaMin1, m_dAreaMin2 = o.m_dAreaMin2;
    // A source in the middle of a load may have points, origin and bounds that do not belong
    // together yet, so its copy counts as not loaded.
    m_bLoaded = o.m_bBusy ? false : o.m_bLoaded;
    m_bBusy = false;
    m_dLoadedMax2 = o.m_dLoadedMax2, m_dLoadedMin2 = o.m_dLoadedMin2;
    m_dLoadedMax1 = o.m_dLoadedMax1, m_dLoadedMin1 = o.m_dLoadedMin1;
    m_oReader = o.m_oReader;
    m_ulSizeSetting = o.m_ulSizeSetting;
    m_aWindow = o.m_aWindow;
    m_bGrow = o.m_bGrow;
    tag = o.tag;
    return *this;
}

void LgrmDiffValueCacheImplC::ComputeWindowOrigin() {
    const LgrmFileAreaImplC& a = Header().area;
    // The origin lies three nodes below the query's cell: with min1 40, sp1 0.5 and a query at 50
    // the cell is 20 and the origin row 17. Near the lower edge it becomes negative, which
    // ReadRasterPoint handles as nodes outside the raster.
    m_lOriginRow = ToIndex(TruncIndex((m_dQuery1 - a.min1) / a.sp1) - 3);
    m_lOriginColumn = ToIndex(TruncIndex((m_dQuery2 - a.min2) / a.sp2) - 3);
}

bool LgrmDiffValueCacheImplC::FitsBounds(uint64_t rows, uint64_t columns) const {
    const LgrmFileAreaImplC& a = Header().area;
    // A window may exceed the raster by up to eight nodes per axis, which leaves room for margins
    // past the edges. The 64-bit constant keeps the sum from wrapping.
    return rows > 0 && columns > 0 && rows <= a.rows + 8ull && columns <= a.columns + 8ull &&
           rows * columns <= LGRM_MAX_WINDOW_POINTS;
}

void LgrmDiffValueCacheImplC::Allocate(uint64_t rows, uint64_t columns) {
    // Clearing first means a refused size leaves an empty window, which LoadAround later takes as
    // a reason to allocate anew.
    m_aWindow.clear();
    if (!FitsBounds(rows, columns)) ThrowError(70, "Lgrm window is too large", 0);
    m_ulWindowRows = static_cast<uint32_t>(rows);
    m_ulWindowColumns = static_cast<uint32_t>(columns);
    m_aWindow.assign(rows * columns, LgrmRasterPntDiffValueImplC{});
}

// Fills the allocated window row by row from the current origin. On an error the reader is closed,
// the window emptied and the error passed on; the callers have cleared the loaded flag before, so
// the cache then stays unloaded.
void LgrmDiffValueCacheImplC::ReadWindow(const PreviousT* previous) {
    ++m_ullWindowReads;
    m_oReader.Open();
    try {
        if (!m_oReader.IsOpen()) ThrowError(70, "Could not open LGRM file", 0);
        for (uint32_t i = 0; i < m_ulWindowRows; ++i)
            for (uint32_t j = 0; j < m_ulWindowColumns; ++j) {
                const int64_t row = int64_t{m_lOriginRow} + i, column = int64_t{m_lOriginColumn} + j;
                LgrmRasterPntDiffValueImplC& out = m_aWindow[i * m_ulWindowColumns + j];
                // A grown window keeps the points it has read already.
                if (previous) {
                    const int64_t pi = row - previous->originRow, pj = column - previous->originColumn;
                    if (pi >= 0 && pj >= 0 && pi < previous->rows && pj < previous->columns) {
                        out = previous->points[static_cast<size_t>(pi * previous->columns + pj)];
                        if (out.filled) continue;
                    }
                }
                ReadRasterPoint(ToIndex(column), ToIndex(row), out);
            }
        m_oReader.Close();
    } catch (...) {
        // An ErrorC from closing is dropped so that the error which stopped the read is the one
        // the caller gets.
        try {
            m_oReader.Close();
        } catch (const ErrorC&) {
        }
        m_aWindow.clear();
        throw;
    }
    // The last node stays unfilled when it lies inside the raster and the reader has a read skip
    // set. The window is then dropped without an error, and the loaded flag stays false.
    if (!m_aWindow.back().filled) {
        m_aWindow.clear();
        return;
    }
    // Nodes are stored by row and then column, so the first and last ones are opposite corners and
    // give the bounds on both axes.
    m_dLoadedMin1 = m_aWindow.front().c1;
    m_dLoadedMin2 = m_aWindow.front().c2;
    m_dLoadedMax1 = m_aWindow.back().c1;
    m_dLoadedMax2 = m_aWindow.back().c2;
    m_bLoaded = true;
}

// Loads a window for the query in one of three ways: it grows the present window, keeps it when no
// growth is needed, or reads a new one around the query.
void LgrmDiffValueCacheImplC::LoadAround() {
    BusyT busy(m_bBusy);
    m_bLoaded = false;
    const LgrmFileAreaImplC& a = Header().area;
    const bool degenerate = m_dLoadedMin1 == m_dLoadedMax1 || m_dLoadedMin2 == m_dLoadedMax2;
    if (!m_aWindow.empty() && !degenerate && m_bGrow) {
        // Grow towards the query; keep the window's other side.
        auto more = [](double lo, double hi, double q, double sp) -> int64_t {
            // With spacing 1, a window on rows 10 to 17 and a query at 7.5, this adds 2 + 4 = 6
            // rows; the new origin is 7 - 3 = 4, so 14 rows reach from 4 to 17 and the far side is
            // kept.
            if (lo >= q) return TruncIndex((lo - q) / sp) + 4;
            // With the same window and a query at 19.5, this adds 2 + 3 = 5 rows, so the window
            // runs from 10 to 22, three nodes past the query's cell.
            if (q >= hi) return TruncIndex((q - hi) / sp) + 3;
            return 0;
        };
        const int64_t rows = int64_t{m_ulWindowRows} + more(m_dLoadedMin1, m_dLoadedMax1, m_dQuery1, a.sp1);
        const int64_t columns =
            int64_t{m_ulWindowColumns} + more(m_dLoadedMin2, m_dLoadedMax2, m_dQuery2, a.sp2);
        // No growth on either axis keeps origin and size: the window would be read again
        // point for point as it is. Only its loaded bounds are taken again from its first
        // and last points (undoing the interpolation's nudges, as a reload does).
        if (rows == m_ulWindowRows && columns == m_ulWindowColumns) {
            m_dLoadedMin1 = m_aWindow.front().c1;
            m_dLoadedMin2 = m_aWindow.front().c2;
            m_dLoadedMax1 = m_aWindow.back().c1;
            m_dLoadedMax2 = m_aWindow.back().c2;
            m_bLoaded = true;
            return;
        }
        // A window that would outgrow its bounds starts afresh around the query instead.
        if (FitsBounds(static_cast<uint64_t>(rows), static_cast<uint64_t>(columns))) {
            const bool lower1 = m_dQuery1 <= m_dLoadedMin1, lower2 = m_dQuery2 <= m_dLoadedMin2;
            // The points are moved out before Allocate, which clears the window, so that
            // ReadWindow can still copy them.
            PreviousT previous{m_lOriginRow, m_lOriginColumn, m_ulWindowRows, m_ulWindowColumns,
                               std::move(m_aWindow)};
            Allocate(static_cast<uint64_t>(rows), static_cast<uint64_t>(columns));
            ComputeWindowOrigin();
            // ComputeWindowOrigin moved both axes to the query; an axis that did not grow
            // downwards gets its old origin back, otherwise its kept nodes would fall out of the
            // window.
            if (!lower1) m_lOriginRow = previous.originRow;
            if (!lower2) m_lOriginColumn = previous.originColumn;
            ReadWindow(&previous);
            return;
        }
    }
    // Equal bounds on an axis give no extent to grow from, so the window is allocated again at its
    // last size.
    if (m_aWindow.empty() || degenerate)
        Allocate(m_ulWindowRows, m_ulWindowColumns);
    else if (m_bGrow)
        Allocate(m_ulSizeSetting, m_ulSizeSetting);  // a growth refused by the bounds
    // With the grow flag clear the window keeps its array and size.
    ComputeWindowOrigin();
    ReadWindow();
}

void LgrmDiffValueCacheImplC::LoadArea() {
    BusyT busy(m_bBusy);
    m_bLoaded = false;
    const LgrmFileAreaImplC& a = Header().area;
    // The query serves as the upper corner here. With min1 0, spacing 1 and an area from 10 to
    // 14.2 this gives 4 + 3 = 7 rows, and the origin below is 10 - 1 = 9, so rows 9 to 15 are
    // read.
    const int64_t rows = TruncIndex((m_dQuery1 - m_dAreaMin1) / a.sp1) + 3;
    const int64_t columns = TruncIndex((m_dQuery2 - m_dAreaMin2) / a.sp2) + 3;
    if (rows <= 0 || columns <= 0) ThrowError(70, "Lgrm window is too large", 0);
    Allocate(static_cast<uint64_t>(rows), static_cast<uint64_t>(columns));
    m_lOriginRow = ToIndex(TruncIndex((m_dAreaMin1 - a.min1) / a.sp1) - 1);
    m_lOriginColumn = ToIndex(TruncIndex((m_dAreaMin2 - a.min2) / a.sp2) - 1);
    ReadWindow();
}

void LgrmDiffValueCacheImplC::Reload(uint32_t rows, uint32_t columns) {
    m_ulWindowRows = rows;
    m_ulWindowColumns = columns;
    BusyT busy(m_bBusy);
    m_bLoaded = false;
    Allocate(rows, columns);
    ComputeWindowOrigin();
    ReadWindow();
}

// A smaller n shrinks each axis at once by a reload around the query: 12 by 10 nodes with n = 8
// become 12 by 8, then 8 by 8. A larger n is only stored, for the fresh window LoadAround makes
// when growth is refused. Without the grow flag n is ignored and the setting is 8.
void LgrmDiffValueCacheImplC::SetWindowSize(uint32_t n) {
    if (!m_bGrow) {
        m_ulSizeSetting = 8;
        return;
    }
    if (n < m_ulWindowColumns) Reload(m_ulWindowRows, n);
    if (n < m_ulWindowRows) Reload(n, m_ulWindowColumns);
    m_ulSizeSetting = n;
}

void LgrmDiffValueCacheImplC::Clear() {
    // ReadRasterPoint holds the same lock, so the point cache is not replaced during a lookup. The
    // window's size is kept for the next LoadAround.
    BSS::TSK::GuardC g(m_oLock);
    m_aWindow.clear();
    m_poPoints = std::make_unique<PointCacheT>();
}

int32_t LgrmDiffValueCacheImplC::GetSubgridReference() const {
    const LgrmFileAreaImplC& a = Header().area;
    const double qi = (m_dQuery1 - m_dLoadedMin1) / a.sp1, qj = (m_dQuery2 - m_dLoadedMin2) / a.sp2;
    // The range is tested before the casts to unsigned, and NaN fails it too. A query at 2.7 rows
    // above the lower bound then takes row 2, the lower node of its cell.
    if (!(qi >= 0 && qj >= 0 && qi < m_ulWindowRows && qj < m_ulWindowColumns) || m_aWindow.empty())
        return LGRM_NO_SUBGRID;
    const LgrmRasterPntDiffValueImplC& p = At(static_cast<uint32_t>(qi), static_cast<uint32_t>(qj));
    return p.referenceValid ? p.reference : LGRM_NO_SUBGRID;
}

void LgrmDiffValueCacheImplC::ReadRasterPoint(int32_t column, int32_t row, LgrmRasterPntDiffValueImplC& out) {
    BSS::TSK::GuardC g(m_oLock);
    // Negative indices wrap to large keys, -1 to 4294967295, and so stay distinct from the nodes
    // inside the raster.
    const auto rowKey = static_cast<uint32_t>(row), columnKey = static_cast<uint32_t>(column);
    if (m_poPoints) {
        if (const LgrmRasterPntDiffValueImplC* cached = m_poPoints->Find(rowKey, columnKey)) {
            out = *cached;
            return;
        }
    }
    const LgrmFileBodyImplC& h = Header();
    const LgrmFileAreaImplC& a = h.area;
    const bool references = (h.gridFlags & LGRM_FLAG_SUBGRIDS) != 0;
    const uint32_t width = h.PointWidth();
    out.Clear();
    out.row = row;
    out.column = column;
    LgrmDiffValueImplC& v = out.values;
    // With subgrid references the last four bytes of a point are the reference, so a 12-byte point
    // has 8 bytes of values.
    v.byteSize = static_cast<uint8_t>(references ? width - 4 : width);
    v.componentCount = a.components;
    for (uint32_t k = 0; k < a.components; ++k) v.types[k] = h.baseValues[k].type;
    // Coordinates come from the index, not the file, so nodes outside the raster have them too;
    // the window's bounds rely on this.
    out.c1 = row * a.sp1 + a.min1;
    out.c2 = column * a.sp2 + a.min2;
    if (row < 0 || static_cast<uint32_t>(row) >= a.rows || column < 0 ||
        static_cast<uint32_t>(column) >= a.columns) {
        // Nodes outside the raster get the no-data pattern of each component's type and count as
        // filled, so a window across the edge can still load.
        uint8_t* p = v.bytes;
        for (uint32_t k = 0; k < h.ValueComponents(); ++k) {
            PutLgrmNoData(h.baseValues[k].type, p);
            p += LgrmTypeWidth(h.baseValues[k].type);
        }
        out.filled = 1;
    } else {
        // Points are stored row by row: with 100 columns and 8-byte points, row 2, column 5 is
        // point 205 and starts 1640 bytes after the data offset.
        const uint64_t offset =
            (static_cast<uint64_t>(row) * a.columns + static_cast<uint64_t>(column)) * width +
            m_oReader.GetDataOffset();
        // Keeps the end of the point within the signed 64-bit range as well as its start.
        if (offset > static_cast<uint64_t>(INT64_MAX) - width)
            ThrowError(70, "The Field File pointer can not moved", 0);
        if (m_oReader.GetReadSkip() == 0) {
            uint8_t point[LGRM_MAX_POINT_WIDTH];
            m_oReader.ReadRasterBytes(offset, point, width);
            std::memcpy(v.bytes, point, v.byteSize);
            out.filled = 1;
            if (references) {
                out.reference = BSS::UTI::DecodeI32(point + v.byteSize);
                out.referenceValid = out.reference != LGRM_NO_SUBGRID;
            }
        }
        ++m_ullFileReads;
    }
    if (m_poPoints) m_poPoints->Insert(rowKey, columnKey, out);
}

}  // namespace CVT
