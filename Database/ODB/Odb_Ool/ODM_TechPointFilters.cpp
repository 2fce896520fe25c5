/*
 * Holds the filter code that needs more than a plain getter or setter: the length check for
 * point-id texts, the three in-memory tests and the handling of rectangles. Constructors and
 * setters for id texts share setPointIdText, so the limit is enforced in one place. Each in-memory
 * test raises 20003 for a null point before it reads the point's position or application.
 */
#include "ODM_TechPointFilters.h"

#include "ODM_ErrorSources.h"

#include <string>

namespace ODM {

void setPointIdText(PointIdTextT& target, const char16_t* text, const char* firstLine, const char* member) {
    // A text of 16 units is stored and one of 17 raises. The check runs before the assignment, so
    // a refused text leaves the target as it was.
    if (boundedLength(text, AbstractPointC::MAX_POINT_ID_SIZE) > AbstractPointC::MAX_POINT_ID_SIZE)
        raiseLimit(firstLine, LimitStyleT::ATTR, member, "AbstractPointC::MAX_POINT_ID_SIZE",
                   errorSource(ErrorSourceT::TECHNICAL_POINT_FILTER), __LINE__);
    target = PointIdTextT(text);
}

TechPointIdFilterC::TechPointIdFilterC(const char16_t* comparison, uint8_t patternFlag) : m_ucPatternFlag(patternFlag) {
    setPointIdText(m_wstrComparison, comparison, "TechPointIdFilterC - ctor\n", "m_wstrComparison");
}

void TechPointIdFilterC::setComparisonString(const char16_t* comparison) {
    setPointIdText(m_wstrComparison, comparison, "TechPointIdFilterC::setComparisonString(wszComparison)\n",
                   "m_wstrComparison");
}

TechPointIdRangeFilterC::TechPointIdRangeFilterC(const char16_t* start, const char16_t* end) {
    // Start is checked first, so when both texts are too long the error names m_wstrStartPt. The
    // two are not compared with each other.
    setPointIdText(m_wstrStartPt, start, "TechPointIdRangeFilterC - ctor\n", "m_wstrStartPt");
    setPointIdText(m_wstrEndPt, end, "TechPointIdRangeFilterC - ctor\n", "m_wstrEndPt");
}

void TechPointIdRangeFilterC::setStartPointId(const char16_t* start) {
    setPointIdText(m_wstrStartPt, start, "TechPointIdRangeFilterC::setStartPointId(pwszStartPoint)\n", "m_wstrStartPt");
}

void TechPointIdRangeFilterC::setEndPointId(const char16_t* end) {
    setPointIdText(m_wstrEndPt, end, "TechPointIdRangeFilterC::setEndPointId(pwszEndPoint)\n", "m_wstrEndPt");
}

bool TechPointCoordinateSystemFilterC::meets_condition(const TechnicalPointC* point) const {
    if (!point) ODM_RAISE_FROM(TECHNICAL_POINT_FILTER, 20003, "TechPointCoordinateSystemFilterC::meets_condition\n");
    const CoordinateReferenceSystemC crs = point->getPosition().getCRS();
    // A non-zero ignore flag skips its comparison. With only the datum ignored, height and system
    // kinds must still match; with all three ignored, any non-null point passes.
    return (m_ucIgnoreHeight || crs.getHeightKind() == m_oCrs.getHeightKind()) &&
           (m_ucIgnoreDatum || crs.getDatumKind() == m_oCrs.getDatumKind()) &&
           (m_ucIgnoreSystem || crs.getSystemKind() == m_oCrs.getSystemKind());
}

bool TechPointApplicationFilterC::meets_condition(const TechnicalPointC* point) const {
    if (!point) ODM_RAISE_FROM(TECHNICAL_POINT_FILTER, 20003, "TechPointApplicationFilterC::meets_condition\n");
    return point->getApplication().getKey() == m_oApplication.getKey();
}

uint32_t TechPointRectangleFilterC::addRectangle(const RectangleC& r) {
    // The count is also the next free slot, so this check keeps the write below inside the array.
    if (m_ulCount >= MAX_ADDITIONAL) return 1;
    m_aoFurther[m_ulCount++] = r;
    return 0;
}

uint32_t TechPointRectangleFilterC::getAdditionalRectangle(uint32_t index, RectangleC* out) const {
    // The index is checked before the pointer, so a bad index with a null out gives 2.
    if (index >= m_ulCount) return 2;
    if (!out) return 3;
    *out = m_aoFurther[index];
    return 0;
}

namespace {
// Borders count as inside: for corners (0,0) and (10,5) the point (10,5) is in and (10,5.1) is
// out. The first corner must hold the smaller values, as reversed corners contain nothing.
bool inside(const RectangleC& r, double x, double y) {
    return r.getFirstCorner().getX() <= x && x <= r.getSecondCorner().getX() && r.getFirstCorner().getY() <= y &&
           y <= r.getSecondCorner().getY();
}
uint32_t check(const RectangleC& r) {
    const uint32_t kind = r.getCRS().getSystemKind();
    // The kind is tested first, so a rectangle with kind 0 and reversed corners gives 1, not 2.
    // Equal corners pass.
    if (kind == 0 || kind == 4) return 1;
    if (r.getFirstCorner().getX() > r.getSecondCorner().getX() || r.getFirstCorner().getY() > r.getSecondCorner().getY())
        return 2;
    return 0;
}
}  // namespace

uint32_t TechPointRectangleFilterC::validate() const {
    // The main rectangle counts only while no further ones are held; after the first addRectangle
    // it is neither checked here nor used by meets_condition.
    if (m_ulCount == 0) return check(m_oMain);
    for (uint32_t i = 0; i < m_ulCount; ++i)
        if (uint32_t r = check(m_aoFurther[i])) return r;
    return 0;
}

bool TechPointRectangleFilterC::meets_condition(const TechnicalPointC* point) const {
    if (!point) ODM_RAISE_FROM(TECHNICAL_POINT_FILTER, 20003, "TechPointRectangleFilterC::meets_condition\n");
    const PositionC position = point->getPosition();
    // A position of the default class never matches, whatever its coordinates are.
    if (position.getCoordinateClass() == PositionC::DEFAULT_COORD_CLASS) return false;
    const double x = position.getCoordinatePoint().getX(), y = position.getCoordinatePoint().getY();
    if (m_ulCount == 0) return inside(m_oMain, x, y);
    // One hit is enough. Coordinates are compared as they stand, without a look at the reference
    // system of point or rectangle.
    for (uint32_t i = 0; i < m_ulCount; ++i)
        if (inside(m_aoFurther[i], x, y)) return true;
    return false;
}

bool TechPointDistanceSortFilterC::hasInappropriateReferenceSystem() const {
    const uint32_t kind = m_oCrs.getSystemKind();
    // The same two kinds for which check returns 1 on a rectangle.
    return kind == 0 || kind == 4;
}

uint32_t TechPointInstrumentGroupFilterC::getInstrumentGroup(uint32_t index) const {
    // With two groups held, 0 and 1 are valid and 2 raises.
    if (index >= m_vecGroups.size()) ODM_RAISE_FROM(TECHNICAL_POINT_FILTER, 20031, "");
    return m_vecGroups[index];
}

}  // namespace ODM
