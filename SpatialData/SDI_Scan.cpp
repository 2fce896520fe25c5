/*
 * Implements scan values: points with two angles and a distance, region definitions built on them,
 * and the scan that owns one definition. Wrapper classes hold implementation objects and forward
 * to them; the macro expansions here generate the constructors, assignments and GetApiObject
 * methods that tie the two halves together. Points enter a definition as plain values and leave as
 * new wrappers, so callers never hold references into the stored list. Completing an area fills
 * missing distances in that outgoing copy and leaves the stored points alone. Copying a scan goes
 * through SetDefinition, which clones by type, and comparing scans ends in the definition's
 * virtual IsEqual.
 */
#include "SDI_Scan.h"

#include <cfloat>
#include <cmath>
#include <typeinfo>

namespace SDI {

namespace {

// Differ by less than the smallest normal double.
bool Close(double a, double b) { return std::fabs(a - b) < DBL_MIN; }

template <uint32_t N>
bool StoreText(BSS::FixedWStringC<N>& member, const char16_t* text, uint32_t maxLength) {
    // The count stops at maxLength + 1, so an overlong text is never read to its end. With a limit
    // of 32, a text of 32 characters gives len 32 and is stored; one of 33 or more stops at 33 and
    // is refused before member is touched. Null counts as length 0 and passes the test.
    size_t len = 0;
    if (text)
        while (len <= maxLength && text[len]) ++len;
    if (len > maxLength) return false;
    member = BSS::FixedWStringC<N>(text);
    return true;
}

// Order matters, distances do not: the point comparison looks at the angles alone, so lists that
// differ just in distance are the same here.
bool SamePoints(const std::vector<ScanDefPointImplC>& a, const std::vector<ScanDefPointImplC>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

void CopyPoints(const std::vector<ScanDefPointImplC>& from, ScanDefPointListT& out) {
    out.clear();
    out.reserve(from.size());
    for (const ScanDefPointImplC& p : from)
        out.emplace_back(p.m_dHzAngle, p.m_dVAngle, p.m_dDistance);
}

ScanDefPointImplC ValueOf(const ScanDefPointC& p) {
    return ScanDefPointImplC(p.GetHzAngle(), p.GetVAngle(), p.GetDistance());
}

}  // namespace

// --- points

bool ScanDefPointImplC::operator==(const ScanDefPointImplC& o) const {
    // The tolerance is so small that for ordinary angles this amounts to exact equality:
    // neighbouring doubles near 1.0 are already about 1e-16 apart. Two unset angles compare equal,
    // their difference being 0; a NaN equals nothing.
    return Close(m_dHzAngle, o.m_dHzAngle) && Close(m_dVAngle, o.m_dVAngle);
}

// The generated GetApiObject discards the result of new and returns owner, so it relies on the
// wrapper's construction registering itself there.
SDI_IMPL_API_OBJECT(ScanDefPointImplC, ScanDefPointC)
SDI_VALUE_WRAPPER_DEFINE(ScanDefPointC, ScanDefPointImplC)
ScanDefPointC::ScanDefPointC(double hz, double v, double distance) {
    SetImpl(new ScanDefPointImplC(hz, v, distance));
}

// --- definitions

bool ScanDefinitionImplC::SameBase(const ScanDefinitionImplC& o) const {
    // These values are compared exactly, unlike the area values, which go through Close.
    return m_ulType == o.m_ulType && m_ulCode1 == o.m_ulCode1 && m_dValue1 == o.m_dValue1 &&
           m_dValue2 == o.m_dValue2 && m_dValue3 == o.m_dValue3 && m_ulCode2 == o.m_ulCode2;
}

void ScanDefinitionImplC::FillFromNeighbours(ScanDefPointListT& list, double m) {
    const size_t n = list.size();
    if (n == 0) return;
    // The snapshot keeps filled values from feeding into later ones. Distances 10, -1, -1, 20 with
    // m = 15 become 10, 12.5, 17.5, 20; reading the live list would give 16.25 for the third.
    std::vector<double> before(n);
    for (size_t i = 0; i < n; ++i) before[i] = list[i].GetDistance();
    auto orMean = [m](double v) { return v < 0.0 ? m : v; };
    for (size_t i = 0; i < n; ++i) {
        if (!(before[i] < 0.0)) continue;
        // The list is treated as a ring. A single point is its own neighbour on both sides and so
        // receives m.
        const double a = orMean(before[i == 0 ? n - 1 : i - 1]);
        const double b = orMean(before[i + 1 == n ? 0 : i + 1]);
        list[i].SetDistance((a + b) / 2.0);
    }
}

void ScanPointsImplC::AddPoint(const ScanDefPointC& point) { m_aoPoints.push_back(ValueOf(point)); }
void ScanPointsImplC::RemoveLastPoint() {
    if (!m_aoPoints.empty()) m_aoPoints.pop_back();
}
void ScanPointsImplC::ClearPoints() { m_aoPoints.clear(); }
uint32_t ScanPointsImplC::GetPointCount() const { return static_cast<uint32_t>(m_aoPoints.size()); }
void ScanPointsImplC::GetPoints(ScanDefPointListT& out) const { CopyPoints(m_aoPoints, out); }

bool ScanAreaImplC::IsEqual(const ScanDefinitionImplC& other) const {
    // The exact type match makes the static_cast below valid and keeps different area classes
    // unequal whatever their values.
    if (typeid(*this) != typeid(other)) return false;
    const auto& o = static_cast<const ScanAreaImplC&>(other);
    return SameBase(o) && Close(m_dAreaValue1, o.m_dAreaValue1) &&
           Close(m_dAreaValue2, o.m_dAreaValue2) && SamePoints(m_aoPoints, o.m_aoPoints) &&
           m_ulAreaCode1 == o.m_ulAreaCode1;
}

void ScanRectangularAreaImplC::CompletePoints(ScanDefPointListT& out, double d) const {
    if (m_aoPoints.size() < 2) return;  // the two defining corners are required
    ScanDefPointImplC p0 = m_aoPoints[0];
    ScanDefPointImplC p1 = m_aoPoints[1];
    // A single missing distance is taken from the other corner; d is used when both are missing.
    if (p0.m_dDistance < 0.0 && p1.m_dDistance < 0.0) {
        p0.m_dDistance = d;
        p1.m_dDistance = d;
    } else if (p0.m_dDistance < 0.0) {
        p0.m_dDistance = p1.m_dDistance;
    } else if (p1.m_dDistance < 0.0) {
        p1.m_dDistance = p0.m_dDistance;
    }
    // The corners go round the outline, each distance following its horizontal angle. Corners (1,
    // 2, 5) and (3, 4, 7) give (1, 2, 5), (3, 2, 7), (3, 4, 7), (1, 4, 5). They are appended: out
    // is not cleared first.
    out.emplace_back(p0.m_dHzAngle, p0.m_dVAngle, p0.m_dDistance);
    out.emplace_back(p1.m_dHzAngle, p0.m_dVAngle, p1.m_dDistance);
    out.emplace_back(p1.m_dHzAngle, p1.m_dVAngle, p1.m_dDistance);
    out.emplace_back(p0.m_dHzAngle, p1.m_dVAngle, p0.m_dDistance);
}

void ScanPolygonAreaImplC::CompletePoints(ScanDefPointListT& out, double d) const {
    CopyPoints(m_aoPoints, out);
    size_t set = 0;
    double sum = 0.0;
    for (const ScanDefPointImplC& p : m_aoPoints)
        if (p.m_dDistance > 0.0) {
            ++set;
            sum += p.m_dDistance;
        }
    // With no positive distance every point gets d. Otherwise the mean of the positive ones stands
    // in for missing neighbours: 10, -1, -1, 20 gives 30 / 2 = 15.
    if (set == 0) {
        for (ScanDefPointC& p : out) p.SetDistance(d);
    } else if (set < m_aoPoints.size()) {
        FillFromNeighbours(out, sum / static_cast<double>(set));
    }
}

bool ScanPointListImplC::IsEqual(const ScanDefinitionImplC& other) const {
    const auto* o = dynamic_cast<const ScanPointListImplC*>(&other);
    return o && SamePoints(m_aoPoints, o->m_aoPoints) && SameBase(*o);
}

// The const pointer constructor copies, so GetApiObject needs the AdoptT one to wrap this very
// object. Assignment writes values into the existing implementation, so each wrapper keeps its
// own. The pasted BaseWrapperOf names must be declared before the macro is used.
#define SDI_SCAN_DEFINITION_DEFINE(WrapperT, ImplT)                                   \
    WrapperT::WrapperT() { SetImpl(new ImplT); }                                      \
    WrapperT::WrapperT(const ImplT* source) { SetImpl(source ? new ImplT(*source) : new ImplT); } \
    WrapperT::WrapperT(ImplT* self, AdoptT) { SetImpl(self); }                        \
    WrapperT::WrapperT(const WrapperT& o) : BaseWrapperOf##WrapperT(o) {              \
        SetImpl(new ImplT(*static_cast<const ImplT*>(o.impl)));                       \
    }                                                                                 \
    WrapperT& WrapperT::operator=(const WrapperT& o) {                                \
        if (this != &o) *static_cast<ImplT*>(impl) = *static_cast<const ImplT*>(o.impl); \
        return *this;                                                                 \
    }                                                                                 \
    API::BaseC* ImplT::GetApiObject() {                                               \
        if (!owner) new WrapperT(this, AdoptT{});                                     \
        return owner;                                                                 \
    }

using BaseWrapperOfScanRectangularAreaC = ScanAreaC;
using BaseWrapperOfScanPolygonAreaC = ScanAreaC;
using BaseWrapperOfScanDomeAreaC = ScanAreaC;
using BaseWrapperOfScanPointListC = ScanDefinitionC;

SDI_SCAN_DEFINITION_DEFINE(ScanRectangularAreaC, ScanRectangularAreaImplC)
SDI_SCAN_DEFINITION_DEFINE(ScanPolygonAreaC, ScanPolygonAreaImplC)
SDI_SCAN_DEFINITION_DEFINE(ScanDomeAreaC, ScanDomeAreaImplC)
SDI_SCAN_DEFINITION_DEFINE(ScanPointListC, ScanPointListImplC)

// --- scan

ScanImplC::ScanImplC(const ScanImplC& o) : API::ImplObjectC(o) { CopyValues(o); }

// Only the scan's own members are assigned; the API::ImplObjectC base is left as it was.
ScanImplC& ScanImplC::operator=(const ScanImplC& o) {
    if (this != &o) CopyValues(o);
    return *this;
}

ScanImplC::~ScanImplC() { delete m_poDefinition; }

void ScanImplC::CopyValues(const ScanImplC& o) {
    m_wstrScanName = o.m_wstrScanName;
    m_wstrScanFileName = o.m_wstrScanFileName;
    m_wstrFurtherText = o.m_wstrFurtherText;
    m_wstrScanDescription = o.m_wstrScanDescription;
    for (int i = 0; i < 4; ++i) m_adValueA[i] = o.m_adValueA[i];
    for (int i = 0; i < 6; ++i) m_aulCodeB[i] = o.m_aulCodeB[i];
    for (int i = 0; i < 8; ++i) m_adValueC[i] = o.m_adValueC[i];
    m_ucFlag = o.m_ucFlag;
    m_ulFinalCode = o.m_ulFinalCode;
    // Passing the implementation makes SetDefinition clone it. Copying the pointer instead would
    // have both destructors delete one wrapper.
    if (o.m_poDefinition) SetDefinition(o.m_poDefinition->GetImpl());
}

void ScanImplC::SetDefinition(const ScanDefinitionImplC* def) {
    // Copy first: def may belong to the definition being replaced.
    ScanDefinitionC* fresh = nullptr;
    if (def) {
        // The type number selects the class and the cast confirms it; if they disagree, fresh
        // stays null and the scan ends without a definition.
        switch (def->GetType()) {
        case ScanDefinitionImplC::TYPE_RECTANGULAR_AREA:
            if (auto* p = dynamic_cast<const ScanRectangularAreaImplC*>(def))
                fresh = new ScanRectangularAreaC(p);
            break;
        case ScanDefinitionImplC::TYPE_POLYGON_AREA:
            if (auto* p = dynamic_cast<const ScanPolygonAreaImplC*>(def))
                fresh = new ScanPolygonAreaC(p);
            break;
        case ScanDefinitionImplC::TYPE_DOME_AREA:
            if (auto* p = dynamic_cast<const ScanDomeAreaImplC*>(def)) fresh = new ScanDomeAreaC(p);
            break;
        case ScanDefinitionImplC::TYPE_POINT_LIST:
            if (auto* p = dynamic_cast<const ScanPointListImplC*>(def))
                fresh = new ScanPointListC(p);
            break;
        default:
            break;
        }
    }
    // The old definition goes only after the clone exists, so an exception while cloning leaves
    // the scan's definition intact.
    delete m_poDefinition;
    m_poDefinition = fresh;
}

bool ScanImplC::SetScanName(const char16_t* text) {
    return StoreText(m_wstrScanName, text, MAX_SCAN_NAME_LENGTH);
}

bool ScanImplC::SetScanFileName(const char16_t* text) {
    return StoreText(m_wstrScanFileName, text, MAX_SCAN_NAME_LENGTH);
}

// This equality is not transitive: a scan without a definition can equal two scans whose
// definitions differ from each other, so it is unfit for grouping or as a key test.
bool ScanImplC::operator==(const ScanImplC& o) const {
    if (!(m_wstrScanName == o.m_wstrScanName) || !(m_wstrScanFileName == o.m_wstrScanFileName) ||
        !(m_wstrScanDescription == o.m_wstrScanDescription) ||
        !(m_wstrFurtherText == o.m_wstrFurtherText))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!(m_adValueA[i] == o.m_adValueA[i])) return false;
    for (int i = 0; i < 6; ++i)
        if (m_aulCodeB[i] != o.m_aulCodeB[i]) return false;
    for (int i = 0; i < 8; ++i)
        if (!(m_adValueC[i] == o.m_adValueC[i])) return false;
    if (m_ulFinalCode != o.m_ulFinalCode || m_ucFlag != o.m_ucFlag) return false;
    // Definitions count only when both scans have one.
    if (m_poDefinition && o.m_poDefinition) return *m_poDefinition == *o.m_poDefinition;
    return true;
}

// Unlike the definition wrappers, ScanC adopts the implementation pointer it is given, while
// copying a ScanC clones the scan together with its definition.
SDI_IMPL_API_OBJECT(ScanImplC, ScanC)
SDI_VALUE_WRAPPER_DEFINE(ScanC, ScanImplC)

}  // namespace SDI
