/*
 * Carries one control point's residuals into an LGRM file and a geoid file and passes on word of
 * the change. Update ensures that both files exist, looks the point up in a recent list, and only
 * for a new point writes the two blocks through the file writers. Each successful write notifies
 * the implementation's subject; the observer inside a public wrapper listens there and forwards to
 * the wrapper's own subject. The recent list and the inner subject are shared by all callers.
 */
#include "grids/CVT_ResidualsUpdateManager.h"

#include <cstdio>
#include <cstring>

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Uti/BSS_UTI_Codec.h"
#include "Bss_Uti/BSS_UTI_String.h"
#include "grids/CVT_GeoidWriter.h"
#include "grids/CVT_LgrmWriter.h"
#include "projections/CVT_Ellipsoid.h"

namespace CVT {

namespace {

bool Given(const char* s) { return s && *s; }

// The path names an existing, readable file.
bool Present(const char* path) {
    FILE* f = std::fopen(BSS::OS::ResolveExisting(path).c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Array element of block row r, column c: rows run from the block's last to its first.
uint32_t Element(uint32_t r, uint32_t c) { return (3 - r) * 4 + c; }

// The rectangle of half-size 'half' spacings around the record's centre.
struct AroundT {
    double min1, max1, min2, max2;
    // A half of 3.5 spans 7 spacings, so 8 nodes; 1.5 spans 3, so 4 nodes. With centreX 100 and
    // rowSpacing 10 the grid runs from 65 to 135 and the block from 85 to 115, two nodes in from
    // each edge.
    AroundT(const ResidualUpdateRecord& r, double half)
        : min1(r.centreX - half * r.rowSpacing), max1(r.centreX + half * r.rowSpacing),
          min2(r.centreY - half * r.columnSpacing), max2(r.centreY + half * r.columnSpacing) {}
};

// The three base values of an LGRM file of the manager.
void LgrmBases(const ResidualUpdateRecord& r, LgrmFileBaseValueImplC bases[3]) {
    // Creation and update both take their bases from here, so the component types agree; the
    // writer refuses a block whose types differ from the file's.
    const double b[3] = {r.lgrmBase1, r.lgrmBase2, 0.0};
    for (int k = 0; k < 3; ++k) {
        bases[k] = LgrmFileBaseValueImplC{};
        bases[k].base = b[k];
        bases[k].type = 8;
    }
}

}  // namespace

// Ignores its arguments and sends the wrapper's listeners a bare notification without the path.
// The null tests cover an observer without an owner and a wrapper whose subject has been released.
void UpdateObserver::Update(uint32_t, const char*) {
    if (m_poOwner && m_poOwner->m_poSubject) m_poOwner->m_poSubject->Notify(0, 0, 0);
}

ResidualsUpdateManagerImplC& ResidualsUpdateManagerImplC::Instance() {
    static ResidualsUpdateManagerImplC* const instance = new ResidualsUpdateManagerImplC;
    return *instance;
}

ResidualsUpdateManagerImplC::ResidualsUpdateManagerImplC() {
    for (uint32_t k = 0; k < RECENT; ++k) m_aOrder[k] = k;
}

API::BaseC* ResidualsUpdateManagerImplC::GetApiObject() {
    static ResidualsUpdateManagerC* const wrapper = new ResidualsUpdateManagerC;
    return wrapper;
}

bool ResidualsUpdateManagerImplC::Remember(const char* name, const ResidualUpdateRecord& r) {
    uint32_t at = RECENT - 1;  // the least recent entry, unless the key is found
    bool hit = false;
    for (uint32_t k = 0; k < RECENT; ++k) {
        const RecentT& e = m_aRecent[m_aOrder[k]];
        // The key is the name, centre and both spacings, compared exactly; other record fields
        // take no part.
        if (e.used && e.name == name && e.record.centreX == r.centreX && e.record.centreY == r.centreY &&
            e.record.rowSpacing == r.rowSpacing && e.record.columnSpacing == r.columnSpacing) {
            at = k;
            hit = true;
            break;
        }
    }
    const uint32_t entry = m_aOrder[at];
    // Moves the chosen index to the front: order 5, 2, 9 with a hit on 9 becomes 9, 5, 2. Unused
    // entries stay at the back, so they are taken before a used one is replaced.
    std::memmove(m_aOrder + 1, m_aOrder, at * sizeof m_aOrder[0]);
    m_aOrder[0] = entry;
    if (!hit) {
        m_aRecent[entry].used = true;
        m_aRecent[entry].name = name;
        m_aRecent[entry].record = r;
    }
    return hit;
}

bool ResidualsUpdateManagerImplC::Update(const char* name, const char* lgrmPath, const char* geoidPath,
                                         const ResidualUpdateRecord* record) {
    if (!record || !Given(name)) return false;
    // Both files are handled before either result is tested, so a failure on one does not stop the
    // other from being created; the two writes below follow the same pattern.
    const bool lgrm = EnsureLgrm(name, lgrmPath, *record);
    const bool geoid = EnsureGeoid(name, geoidPath, *record);
    if (!lgrm || !geoid) return false;
    if (Remember(name, *record)) return true;
    const bool lgrmWritten = WriteLgrm(lgrmPath, *record);
    const bool geoidWritten = WriteGeoid(geoidPath, *record);
    return lgrmWritten && geoidWritten;
}

bool ResidualsUpdateManagerImplC::EnsureGeoid(const char* name, const char* path, const ResidualUpdateRecord& r) {
    if (!Given(name) || !Given(path)) return false;
    // An existing file is taken as it stands; its grid and the record's selector are not checked
    // here.
    if (Present(path)) return true;
    uint8_t flags = (r.kindCode == 1023 ? GEOID_FLAG_ELLIPSOID : GEOID_FLAG_NO_ELLIPSOID) | GEOID_FLAG_MANAGER;
    switch (r.geoidSelector) {
        case 0: flags |= GEOID_FLAG_BILINEAR; break;
        case 1: flags |= GEOID_FLAG_BIQUADRATIC; break;
        case 2: flags |= GEOID_FLAG_SPLINE; break;
        default: return false;
    }
    GeoidFieldFileImplC file;
    GeoidFileBodyImplC body;
    char16_t wide[GeoidFileBodyImplC::NAME_SIZE];
    BSS::UTI::AnsiToWide(wide, name, GeoidFileBodyImplC::NAME_SIZE);
    body.SetName(wide);
    body.headerValue = r.headerValue;
    body.SetFlags(flags);
    GeoidFileAreaImplC& a = body.GetArea();
    if (flags & GEOID_FLAG_ELLIPSOID) {
        // The extra zeroed element terminates a name that fills all 32 characters.
        char16_t en[33] = {};
        for (int k = 0; k < 32 && r.ellipsoidName[k]; ++k) en[k] = r.ellipsoidName[k];
        const EllipsoidImplC e(en, r.ellipsoidA, r.ellipsoidF);
        a.SetEllipsoid(&e);
    }
    const AroundT grid(r, 3.5);
    a.minX = grid.min1, a.maxX = grid.max1, a.minY = grid.min2, a.maxY = grid.max2;
    a.rowSpacing = r.rowSpacing, a.columnSpacing = r.columnSpacing;
    a.representation = 4;
    a.offset = r.geoidOffset;
    a.columns = 8;
    a.count = 64;
    file.SetBody(body);
    return GeoidWriterImplC::Instance().CreateFieldFile(path, file, nullptr, 0);
}

bool ResidualsUpdateManagerImplC::EnsureLgrm(const char* name, const char* path, const ResidualUpdateRecord& r) {
    if (!Given(name) || !Given(path)) return false;
    if (Present(path)) return true;
    LgrmFieldFileImplC file;
    LgrmFileBodyImplC& h = file.GetBody();
    // Longer names are cut to 31 characters, the number the writer stores, and strncpy zero-fills
    // after shorter ones.
    std::strncpy(h.gridName, name, 31);
    h.gridName[31] = 0;
    h.headerValue = r.headerValue;
    h.headerWord = 0;
    h.method = r.kindCode == 1023 ? 8 : 4;
    h.coordinateType = r.kindCode == 1023 ? 2 : 1;
    switch (r.lgrmSelector) {
        case 0: h.interpolationKind = 1; break;
        case 1: h.interpolationKind = 8; break;
        case 2: h.interpolationKind = 16; break;
        default: return false;
    }
    // WriteLgrm passes factors 0, which the writer accepts only if LGRM_FLAG_FACTORS is clear in
    // this word; LGRM_FLAG_SUBGRIDS must be clear too.
    h.gridFlags = 2;
    const AroundT grid(r, 3.5);
    h.area.min1 = grid.min1, h.area.max1 = grid.max1, h.area.min2 = grid.min2, h.area.max2 = grid.max2;
    h.area.sp1 = r.rowSpacing, h.area.sp2 = r.columnSpacing;
    h.area.rows = 8, h.area.columns = 8, h.area.components = 3;
    h.baseValues.resize(3);
    LgrmBases(r, h.baseValues.data());
    return LGRMWriterImplC::Instance().CreateFieldFile(path, file, nullptr, 0);
}

bool ResidualsUpdateManagerImplC::WriteGeoid(const char* path, const ResidualUpdateRecord& r) {
    if (!Given(path)) return false;
    GeoidFileAreaImplC a;
    const AroundT block(r, 1.5);
    a.minX = block.min1, a.maxX = block.max1, a.minY = block.min2, a.maxY = block.max2;
    a.rowSpacing = r.rowSpacing, a.columnSpacing = r.columnSpacing;
    a.offset = r.geoidOffset;
    a.columns = 4;
    a.count = 16;
    // Unless geoidSupplied is exactly 1, all 16 nodes are overwritten with the invalid value;
    // WriteLgrm writes zeros when its own flag is not 1.
    GeoidRasterPntImplC points[16];
    // Raster rows run upward from the minimum bound, while the record's arrays start at the
    // block's last row: row 0, column 0 takes element 12 and row 3, column 3 takes element 3.
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t c = 0; c < 4; ++c)
            points[row * 4 + c].n = r.geoidSupplied == 1 ? static_cast<float>(r.geoidN[Element(row, c)])
                                                         : GEOID_INVALID_F32;
    if (!GeoidWriterImplC::Instance().UpdateFieldFile(path, a, points)) return false;
    // Sent only after the update has succeeded, so a listener that reads the file finds the new
    // block.
    m_oSubject.Notify(0, path);
    return true;
}

bool ResidualsUpdateManagerImplC::WriteLgrm(const char* path, const ResidualUpdateRecord& r) {
    if (!Given(path)) return false;
    LgrmFileAreaImplC a;
    const AroundT block(r, 1.5);
    a.min1 = block.min1, a.max1 = block.max1, a.min2 = block.min2, a.max2 = block.max2;
    a.sp1 = r.rowSpacing, a.sp2 = r.columnSpacing;
    a.rows = 4, a.columns = 4, a.components = 3;
    LgrmFileBaseValueImplC bases[3];
    LgrmBases(r, bases);
    LgrmDiffValueImplC points[16];
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t c = 0; c < 4; ++c) {
            LgrmDiffValueImplC& p = points[row * 4 + c];
            const bool given = r.lgrmSupplied == 1;
            // Three doubles at offsets 0, 8 and 16; the writer refuses points whose size differs
            // from the file's point width.
            p.byteSize = 24;
            BSS::UTI::EncodeF64(p.bytes, given ? r.lgrm1[Element(row, c)] : 0.0);
            BSS::UTI::EncodeF64(p.bytes + 8, given ? r.lgrm2[Element(row, c)] : 0.0);
            BSS::UTI::EncodeF64(p.bytes + 16, 0.0);
        }
    // The writer may re-base these points in place; they are local copies, so the caller's record
    // keeps its values.
    if (!LGRMWriterImplC::Instance().UpdateFieldFile(path, a, bases, points, 0)) return false;
    m_oSubject.Notify(0, path);
    return true;
}

ResidualsUpdateManagerC::ResidualsUpdateManagerC() : m_poSubject(std::make_unique<BSS::TSK::SubjectC>(0)) {
    // The process-wide implementation is shared and never destroyed: it is not linked as
    // this wrapper's own.
    m_oObserver.Attach(ResidualsUpdateManagerImplC::Instance().GetSubject());
}

ResidualsUpdateManagerC::~ResidualsUpdateManagerC() {
    // Detaching first keeps a notification from reaching the observer while its owner's subject
    // goes away.
    m_oObserver.Detach();
    m_poSubject.reset();
}

bool ResidualsUpdateManagerC::Update(const char* name, const char* lgrmPath, const char* geoidPath,
                                     const ResidualUpdateRecord* record, uint32_t) {
    return ResidualsUpdateManagerImplC::Instance().Update(name, lgrmPath, geoidPath, record);
}

}  // namespace CVT
