// The thirteen technical-point filters. They are mainly descriptions for the storage, which
// reads them by type; in memory ten answer false and the coordinate-system (6), application (8)
// and rectangle (11) filters test the point. Types 11 and 12 are spatial filters.
#pragma once

#include <cstdint>
#include <vector>

#include "Bss_Uti/BSS_UTI_FixedWString.h"
#include "ODM_ParentFilter.h"
#include "ODM_Points.h"
#include "ODM_Position.h"

namespace ODM {

// The table: type, class, spatial (slot 5), tested in memory.
#define ODM_TECH_POINT_FILTERS(F)                                    \
    F(1, TechPointIdFilterC, false, false)                           \
    F(2, TechPointStatusFilterC, false, false)                       \
    F(3, TechPointCoordinateClassFilterC, false, false)              \
    F(4, TechPointMainPointFilterC, false, false)                    \
    F(5, TechPointIdRangeFilterC, false, false)                      \
    F(6, TechPointCoordinateSystemFilterC, false, true)              \
    F(7, TechPointTimeRangeFilterC, false, false)                    \
    F(8, TechPointApplicationFilterC, false, true)                   \
    F(9, TechPointCodeGroupFilterC, false, false)                    \
    F(10, TechPointCodeDescriptorFilterC, false, false)              \
    F(11, TechPointRectangleFilterC, true, true)                     \
    F(12, TechPointDistanceSortFilterC, true, false)                 \
    F(13, TechPointInstrumentGroupFilterC, false, false)

// The frame of each: its type, the spatial flag, clone, the wrapper getter, and false in
// memory unless the class tests the point (then a null point raises 20003).
template <class X, uint32_t TYPE, bool SPATIAL>
class TechPointFilterC : public TypedFilterC<TechnicalPointC, TYPE> {
public:
    // Fixed by the template argument, so it is the same for every object of a class and cannot
    // change at run time.
    bool isSpatialFilter() const override { return SPATIAL; }
    // X must be the class that derives from this frame, otherwise the cast is invalid. X's copy
    // constructor makes the copy, so new members must be copyable; the new object belongs to the
    // caller.
    AnyFilterC* clone() const override { return new X(static_cast<const X&>(*this)); }
    using FilterC<TechnicalPointC>::meets_condition;
    // The default for filters that only describe a condition; it ignores the point, even a null
    // one. The using line above keeps base overloads of the same name visible, which an override
    // would otherwise hide.
    bool meets_condition(const TechnicalPointC*) const override { return false; }

protected:
    // Protected, so the frame exists only as the base of a concrete filter.
    TechPointFilterC() = default;
    TechPointFilterC(const TechPointFilterC&) = default;
    TechPointFilterC& operator=(const TechPointFilterC&) = default;
};

using PointIdTextT = BSS::FixedWStringC<AbstractPointC::MAX_POINT_ID_SIZE>;

// A point-id text of a filter: 20027 over 16 units with the two lines, else stored.
void setPointIdText(PointIdTextT& target, const char16_t* text, const char* firstLine, const char* member);

// Carries a comparison text and a flag for the storage; in memory it accepts no point, whatever
// the text is.
class TechPointIdFilterC : public TechPointFilterC<TechPointIdFilterC, 1, false> {
public:
    // Starts with the text "*" and, through the member initialiser, with pattern flag 1.
    TechPointIdFilterC() : m_wstrComparison(u"*") {}
    TechPointIdFilterC(const char16_t* comparison, uint8_t patternFlag);
    // Don't keep this pointer across setComparisonString, which replaces the text it came from.
    const char16_t* getComparisonString() const { return m_wstrComparison.c_str(); }
    void setComparisonString(const char16_t* comparison);
    uint8_t getPatternFlag() const { return m_ucPatternFlag; }
    // Stored unchecked and independent of the text: changing one leaves the other alone.
    void setPatternFlag(uint8_t f) { m_ucPatternFlag = f; }

private:
    PointIdTextT m_wstrComparison;
    uint8_t m_ucPatternFlag = 1;
};

// Two masks carried as given; neither is checked or applied to a point here.
class TechPointStatusFilterC : public TechPointFilterC<TechPointStatusFilterC, 2, false> {
public:
    // Serves as the default constructor too, with both masks 0. It is not explicit, so a single
    // number converts to a filter whose second mask is 0.
    TechPointStatusFilterC(uint32_t first = 0, uint32_t second = 0) : m_ulFirst(first), m_ulSecond(second) {}
    uint32_t getFirstMask() const { return m_ulFirst; }
    void setFirstMask(uint32_t m) { m_ulFirst = m; }
    uint32_t getSecondMask() const { return m_ulSecond; }
    void setSecondMask(uint32_t m) { m_ulSecond = m; }

private:
    uint32_t m_ulFirst, m_ulSecond;
};

class TechPointCoordinateClassFilterC : public TechPointFilterC<TechPointCoordinateClassFilterC, 3, false> {
public:
    // Explicit, so a bare mask does not turn into a filter by accident.
    explicit TechPointCoordinateClassFilterC(uint32_t mask = 0) : m_ulMask(mask) {}
    uint32_t getCoordinateClassMask() const { return m_ulMask; }
    void setCoordinateClassMask(uint32_t m) { m_ulMask = m; }

private:
    uint32_t m_ulMask;
};

// Has no data: its type number 4 is the whole request.
class TechPointMainPointFilterC : public TechPointFilterC<TechPointMainPointFilterC, 4, false> {};

class TechPointIdRangeFilterC : public TechPointFilterC<TechPointIdRangeFilterC, 5, false> {
public:
    // The default bounds are one-unit texts made of the lowest unit above the terminator and the
    // highest 16-bit unit, which makes the range as wide as single units allow.
    TechPointIdRangeFilterC() : m_wstrStartPt(char16_t(1)), m_wstrEndPt(char16_t(0xFFFF)) {}
    TechPointIdRangeFilterC(const char16_t* start, const char16_t* end);
    const char16_t* getStartPointId() const { return m_wstrStartPt.c_str(); }
    // Each setter checks and replaces its own bound only, so moving a range takes two calls and
    // the filter holds a mixed range between them.
    void setStartPointId(const char16_t* start);
    const char16_t* getEndPointId() const { return m_wstrEndPt.c_str(); }
    void setEndPointId(const char16_t* end);

private:
    PointIdTextT m_wstrStartPt;
    PointIdTextT m_wstrEndPt;
};

// Compares up to three kinds of a point's reference system with its own; each kind can be left out
// by a flag.
class TechPointCoordinateSystemFilterC : public TechPointFilterC<TechPointCoordinateSystemFilterC, 6, false> {
public:
    TechPointCoordinateSystemFilterC() : m_oCrs(0, 1, 0) {}
    // The three flags share one type, so swapped arguments still compile; the order is height,
    // datum, system.
    TechPointCoordinateSystemFilterC(const CoordinateReferenceSystemC& crs, uint8_t ignoreHeight, uint8_t ignoreDatum,
                                     uint8_t ignoreSystem)
        : m_oCrs(crs), m_ucIgnoreHeight(ignoreHeight), m_ucIgnoreDatum(ignoreDatum), m_ucIgnoreSystem(ignoreSystem) {}
    CoordinateReferenceSystemC getReferenceSystem() const { return m_oCrs; }
    void setReferenceSystem(const CoordinateReferenceSystemC& crs) { m_oCrs = crs; }
    uint8_t getIgnoreHeightKind() const { return m_ucIgnoreHeight; }
    void setIgnoreHeightKind(uint8_t v) { m_ucIgnoreHeight = v; }
    uint8_t getIgnoreDatumKind() const { return m_ucIgnoreDatum; }
    void setIgnoreDatumKind(uint8_t v) { m_ucIgnoreDatum = v; }
    uint8_t getIgnoreSystemKind() const { return m_ucIgnoreSystem; }
    void setIgnoreSystemKind(uint8_t v) { m_ucIgnoreSystem = v; }
    using FilterC<TechnicalPointC>::meets_condition;
    bool meets_condition(const TechnicalPointC* point) const override;

private:
    CoordinateReferenceSystemC m_oCrs;
    // Zero means compare, any other value means ignore. A default-built filter therefore compares
    // all three kinds.
    uint8_t m_ucIgnoreHeight = 0, m_ucIgnoreDatum = 0, m_ucIgnoreSystem = 0;
};

class TechPointTimeRangeFilterC : public TechPointFilterC<TechPointTimeRangeFilterC, 7, false> {
public:
    // The upper default lies just below the largest finite double, about 1.797e308, so the range
    // is in practice open at the top. From and to are not checked against each other.
    TechPointTimeRangeFilterC(double from = 0.0, double to = 1.7e308) : m_dFrom(from), m_dTo(to) {}
    double getFrom() const { return m_dFrom; }
    void setFrom(double v) { m_dFrom = v; }
    double getTo() const { return m_dTo; }
    void setTo(double v) { m_dTo = v; }

private:
    double m_dFrom, m_dTo;
};

// Keys only: handle and class are not compared.
class TechPointApplicationFilterC : public TechPointFilterC<TechPointApplicationFilterC, 8, false> {
public:
    // Without an argument the filter holds a default-built reference, and the test then compares
    // against the key of that.
    explicit TechPointApplicationFilterC(const d_RefC<ApplicationC>& application = d_RefC<ApplicationC>())
        : m_oApplication(application) {}
    d_RefC<ApplicationC> getApplication() const { return m_oApplication; }
    void setApplication(const d_RefC<ApplicationC>& a) { m_oApplication = a; }
    using FilterC<TechnicalPointC>::meets_condition;
    bool meets_condition(const TechnicalPointC* point) const override;

private:
    d_RefC<ApplicationC> m_oApplication;
};

// A list of references with an indexed getter (20031 past the count).
template <class X, uint32_t TYPE, class R>
class TechPointRefListFilterC : public TechPointFilterC<X, TYPE, false> {
public:
    // Signed, while the indexed getters take an unsigned index; valid indexes run from 0 to this
    // count less one.
    int32_t getCount() const { return static_cast<int32_t>(m_oRefs.size()); }
    void clear() { m_oRefs.clear(); }

protected:
    // Needed explicitly, because the other constructors declared here suppress the implicit one.
    TechPointRefListFilterC() = default;
    // Uses the same add as the public adders of the derived classes, so a filter built with one
    // reference equals an empty one plus one add.
    explicit TechPointRefListFilterC(const d_RefC<R>& r) { m_oRefs.add(r); }
    // Reached through clone, which copies the derived class and with it the list.
    TechPointRefListFilterC(const TechPointRefListFilterC&) = default;
    // Protected rather than private, since the derived classes add to it and read it under their
    // own method names.
    RefListC<R, 2> m_oRefs;
};

// Passing itself as X makes clone build a code-group filter; the list and its count come from the
// base.
class TechPointCodeGroupFilterC : public TechPointRefListFilterC<TechPointCodeGroupFilterC, 9, CodeGroupC> {
public:
    TechPointCodeGroupFilterC() = default;
    explicit TechPointCodeGroupFilterC(const d_RefC<CodeGroupC>& g) : TechPointRefListFilterC(g) {}
    void addCodeGroup(const d_RefC<CodeGroupC>& g) { m_oRefs.add(g); }
    // After one addCodeGroup index 0 is valid and index 1 raises 20031.
    d_RefC<CodeGroupC> getCodeGroup(uint32_t index) const { return m_oRefs.at(index); }
};

// Built like the code-group filter, but a separate class, because the type number and the kind of
// reference differ.
class TechPointCodeDescriptorFilterC
    : public TechPointRefListFilterC<TechPointCodeDescriptorFilterC, 10, CodeDescriptorC> {
public:
    TechPointCodeDescriptorFilterC() = default;
    explicit TechPointCodeDescriptorFilterC(const d_RefC<CodeDescriptorC>& d) : TechPointRefListFilterC(d) {}
    void addCodeDescriptor(const d_RefC<CodeDescriptorC>& d) { m_oRefs.add(d); }
    d_RefC<CodeDescriptorC> getCodeDescriptor(uint32_t index) const { return m_oRefs.at(index); }
};

// Tests a point against the main rectangle or, once any are added, against up to three further
// ones instead.
class TechPointRectangleFilterC : public TechPointFilterC<TechPointRectangleFilterC, 11, true> {
public:
    // Sizes the array and bounds addRectangle, so both follow a change of this value.
    static constexpr uint32_t MAX_ADDITIONAL = 3;
    TechPointRectangleFilterC() = default;
    explicit TechPointRectangleFilterC(const RectangleC& main) : m_oMain(main) {}
    RectangleC getRectangle() const { return m_oMain; }
    // Has no effect on validate or the in-memory test while further rectangles are held.
    void setRectangle(const RectangleC& r) { m_oMain = r; }
    // 0 added, 1 when three are held (nothing changes).
    uint32_t addRectangle(const RectangleC& r);
    // 0 copied, 2 index not below the count, 3 no out.
    uint32_t getAdditionalRectangle(uint32_t index, RectangleC* out) const;
    // Leaves out the main rectangle, so 0 means that the main one is in use.
    uint32_t getAdditionalRectangleCount() const { return m_ulCount; }
    // Only the count is reset. Old entries stay in the array but are out of reach of the getter,
    // and the main rectangle applies again.
    void clearAdditionalRectangles() { m_ulCount = 0; }
    // 0, 1 (system kind 0 or 4), 2 (reversed corners); the first bad rectangle decides.
    uint32_t validate() const;
    using FilterC<TechnicalPointC>::meets_condition;
    bool meets_condition(const TechnicalPointC* point) const override;

private:
    RectangleC m_oMain;
    RectangleC m_aoFurther[MAX_ADDITIONAL];
    // Slots 0 up to this count less one are valid; addRectangle keeps it at 3 or below.
    uint32_t m_ulCount = 0;
};

// Describes a reference point and its system for the storage. It is flagged spatial but has no
// test of its own, so in memory it answers false.
class TechPointDistanceSortFilterC : public TechPointFilterC<TechPointDistanceSortFilterC, 12, true> {
public:
    TechPointDistanceSortFilterC() = default;
    // Accepts any system; neither this constructor nor the setter calls
    // hasInappropriateReferenceSystem, so the caller has to ask.
    TechPointDistanceSortFilterC(const CoordinateReferenceSystemC& crs, const CoordinatePointC& point)
        : m_oCrs(crs), m_oPoint(point) {}
    CoordinateReferenceSystemC getReferenceSystem() const { return m_oCrs; }
    void setReferenceSystem(const CoordinateReferenceSystemC& crs) { m_oCrs = crs; }
    CoordinatePointC getReferencePoint() const { return m_oPoint; }
    // Point and system are set separately and nothing is converted, so after a change of system
    // the point must be set to match.
    void setReferencePoint(const CoordinatePointC& p) { m_oPoint = p; }
    bool hasInappropriateReferenceSystem() const;

private:
    CoordinateReferenceSystemC m_oCrs;
    CoordinatePointC m_oPoint;
};

class TechPointInstrumentGroupFilterC : public TechPointFilterC<TechPointInstrumentGroupFilterC, 13, false> {
public:
    // Room for eight groups without a reallocation, not a limit; a ninth is still accepted.
    TechPointInstrumentGroupFilterC() { m_vecGroups.reserve(8); }
    // Delegates to get the reservation. A delegating constructor can initialise no members itself,
    // so group and mode are set in the body.
    TechPointInstrumentGroupFilterC(uint32_t group, uint8_t mode) : TechPointInstrumentGroupFilterC() {
        m_vecGroups.push_back(group);
        m_ucMode = mode;
    }
    // The vector is copied element by element, so groups added to a clone do not show up in the
    // original.
    TechPointInstrumentGroupFilterC(const TechPointInstrumentGroupFilterC&) = default;
    // Groups keep the order of the calls and duplicates stay, each raising the count.
    void addInstrumentGroup(uint32_t g) { m_vecGroups.push_back(g); }
    int32_t getInstrumentGroupCount() const { return static_cast<int32_t>(m_vecGroups.size()); }
    uint32_t getInstrumentGroup(uint32_t index) const;  // 20031 past the count
    // Empties the list only; the mode keeps its value.
    void clearInstrumentGroups() { m_vecGroups.clear(); }
    uint8_t getMode() const { return m_ucMode; }
    void setMode(uint8_t m) { m_ucMode = m; }

private:
    std::vector<uint32_t> m_vecGroups;
    uint8_t m_ucMode = 0;
};

// Compares the type number alone. The spatial and in-memory columns are not used here, so they
// must be kept in step with the classes by hand.
#define ODM_TECH_POINT_FILTER_CHECK(type, cls, spatial, inMemory) \
    static_assert(cls::FILTER_TYPE == type);
// Expands to one assertion per table row, so a class whose number differs from its row stops the
// build. It has to stand after the classes, which must be complete by then.
ODM_TECH_POINT_FILTERS(ODM_TECH_POINT_FILTER_CHECK)
#undef ODM_TECH_POINT_FILTER_CHECK

}  // namespace ODM
