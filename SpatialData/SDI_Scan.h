// Scan values: a scan (names, settings, the definition of its region) and the scan
// definitions (rectangular, polygon and dome areas, point lists) whose points carry a
// horizontal angle, a vertical angle and a distance (negative: not set). Both halves in SDI.
//
// A scan owns at most one definition wrapper (of the concrete class of its type 1 to 4);
// copying a scan copies the definition when the source has one and keeps the target's
// otherwise. The dome area takes no points.
#pragma once

#include <cstdint>
#include <vector>

#include "Bss_Hal/API_Base.h"
#include "Bss_Uti/BSS_UTI_FixedWString.h"
#include "SDI_WrapperSupport.h"

namespace SDI {

class ScanDefPointC;
class ScanDefinitionC;

using ScanDefPointListT = std::vector<ScanDefPointC>;

class ScanDefPointImplC : public API::ImplObjectC {
public:
    ScanDefPointImplC() = default;
    ScanDefPointImplC(double hz, double v, double distance)
        : m_dHzAngle(hz), m_dVAngle(v), m_dDistance(distance) {}
    ScanDefPointImplC(const ScanDefPointImplC&) = default;
    ScanDefPointImplC& operator=(const ScanDefPointImplC&) = default;
    ~ScanDefPointImplC() override = default;

    API::BaseC* GetApiObject() override;
    // Both angles differ by less than the smallest normal double; distances not compared.
    bool operator==(const ScanDefPointImplC& o) const;

    double m_dHzAngle = 1.7976931348623157e308;  // largest finite double: not set
    double m_dVAngle = 1.7976931348623157e308;
    double m_dDistance = -1.0;
};

class ScanDefPointC : public API::BaseC {
    SDI_VALUE_WRAPPER(ScanDefPointC, ScanDefPointImplC)
    ScanDefPointC(double hz, double v, double distance);
    bool operator==(const ScanDefPointC& o) const { return Impl() == o.Impl(); }
    double GetHzAngle() const { return Impl().m_dHzAngle; }
    double GetVAngle() const { return Impl().m_dVAngle; }
    double GetDistance() const { return Impl().m_dDistance; }
    void SetHzAngle(double v) { Impl().m_dHzAngle = v; }
    void SetVAngle(double v) { Impl().m_dVAngle = v; }
    void SetDistance(double v) { Impl().m_dDistance = v; }
};

// --- definitions: implementations

class ScanDefinitionImplC : public API::ImplObjectC {
public:
    enum TypeT : uint32_t {
        TYPE_RECTANGULAR_AREA = 1,
        TYPE_POLYGON_AREA = 2,
        TYPE_DOME_AREA = 3,
        TYPE_POINT_LIST = 4,
    };

    ~ScanDefinitionImplC() override = default;

    virtual bool IsEqual(const ScanDefinitionImplC& other) const = 0;
    virtual void AddPoint(const ScanDefPointC& point) = 0;
    virtual void RemoveLastPoint() = 0;
    virtual void ClearPoints() = 0;
    virtual uint32_t GetPointCount() const = 0;
    // Replaces the content of out by copies of the points.
    virtual void GetPoints(ScanDefPointListT& out) const = 0;
    // Areas only: the points of the region with missing distances filled (default d).
    virtual void CompletePoints(ScanDefPointListT& out, double d) const {
        (void)out;
        (void)d;
    }

    uint32_t GetType() const { return m_ulType; }
    uint32_t GetCode1() const { return m_ulCode1; }
    uint32_t GetCode2() const { return m_ulCode2; }
    double GetValue1() const { return m_dValue1; }
    double GetValue2() const { return m_dValue2; }
    double GetValue3() const { return m_dValue3; }
    void SetCode1(uint32_t v) { m_ulCode1 = v; }
    void SetCode2(uint32_t v) { m_ulCode2 = v; }
    void SetValue1(double v) { m_dValue1 = v; }
    void SetValue2(double v) { m_dValue2 = v; }
    void SetValue3(double v) { m_dValue3 = v; }

    // For every point of list with a distance below 0, the mean of its cyclic neighbours'
    // distances (a neighbour below 0 counting as m), read from the list as it was.
    static void FillFromNeighbours(ScanDefPointListT& list, double m);

protected:
    explicit ScanDefinitionImplC(uint32_t type) : m_ulType(type) {}
    ScanDefinitionImplC(const ScanDefinitionImplC&) = default;
    ScanDefinitionImplC& operator=(const ScanDefinitionImplC&) = default;
    // Type, code 1, values 1 to 3 and code 2.
    bool SameBase(const ScanDefinitionImplC& o) const;

    uint32_t m_ulType;
    uint32_t m_ulCode1 = 0;
    uint32_t m_ulCode2 = 0;
    double m_dValue1 = -1.0;
    double m_dValue2 = -1.0;
    double m_dValue3 = -1.0;
};

// A definition that keeps its points in a list: the areas and the point list.
class ScanPointsImplC : public ScanDefinitionImplC {
public:
    ~ScanPointsImplC() override = default;

    void AddPoint(const ScanDefPointC& point) override;
    void RemoveLastPoint() override;
    void ClearPoints() override;
    uint32_t GetPointCount() const override;
    void GetPoints(ScanDefPointListT& out) const override;

protected:
    explicit ScanPointsImplC(uint32_t type) : ScanDefinitionImplC(type) {}
    ScanPointsImplC(const ScanPointsImplC&) = default;
    ScanPointsImplC& operator=(const ScanPointsImplC&) = default;

    std::vector<ScanDefPointImplC> m_aoPoints;
};

class ScanAreaImplC : public ScanPointsImplC {
public:
    ~ScanAreaImplC() override = default;

    // Same concrete class, then the base values, area values 1 and 2, the points and area
    // code 1; area code 2, area value 3 and the flag are not compared.
    bool IsEqual(const ScanDefinitionImplC& other) const override;

    double GetAreaValue1() const { return m_dAreaValue1; }
    double GetAreaValue2() const { return m_dAreaValue2; }
    double GetAreaValue3() const { return m_dAreaValue3; }
    uint32_t GetAreaCode1() const { return m_ulAreaCode1; }
    uint32_t GetAreaCode2() const { return m_ulAreaCode2; }
    uint16_t GetAreaFlag() const { return m_usAreaFlag; }
    void SetAreaValue1(double v) { m_dAreaValue1 = v; }
    void SetAreaValue2(double v) { m_dAreaValue2 = v; }
    void SetAreaValue3(double v) { m_dAreaValue3 = v; }
    void SetAreaCode1(uint32_t v) { m_ulAreaCode1 = v; }
    void SetAreaCode2(uint32_t v) { m_ulAreaCode2 = v; }
    void SetAreaFlag(uint16_t v) { m_usAreaFlag = v; }

protected:
    explicit ScanAreaImplC(uint32_t type) : ScanPointsImplC(type) {}
    ScanAreaImplC(const ScanAreaImplC&) = default;
    ScanAreaImplC& operator=(const ScanAreaImplC&) = default;

    double m_dAreaValue1 = 0.0;
    double m_dAreaValue2 = 0.0;
    uint32_t m_ulAreaCode1 = 0;
    uint32_t m_ulAreaCode2 = 0;
    double m_dAreaValue3 = 0.0;
    uint16_t m_usAreaFlag = 1;
};

class ScanRectangularAreaImplC : public ScanAreaImplC {
public:
    ScanRectangularAreaImplC() : ScanAreaImplC(TYPE_RECTANGULAR_AREA) {}
    ScanRectangularAreaImplC(const ScanRectangularAreaImplC&) = default;
    ScanRectangularAreaImplC& operator=(const ScanRectangularAreaImplC&) = default;
    ~ScanRectangularAreaImplC() override = default;

    API::BaseC* GetApiObject() override;
    // The four corners from the two defining ones; nothing without two corners.
    void CompletePoints(ScanDefPointListT& out, double d) const override;
};

class ScanPolygonAreaImplC : public ScanAreaImplC {
public:
    ScanPolygonAreaImplC() : ScanAreaImplC(TYPE_POLYGON_AREA) {}
    ScanPolygonAreaImplC(const ScanPolygonAreaImplC&) = default;
    ScanPolygonAreaImplC& operator=(const ScanPolygonAreaImplC&) = default;
    ~ScanPolygonAreaImplC() override = default;

    API::BaseC* GetApiObject() override;
    void CompletePoints(ScanDefPointListT& out, double d) const override;
};

class ScanDomeAreaImplC : public ScanAreaImplC {
public:
    ScanDomeAreaImplC() : ScanAreaImplC(TYPE_DOME_AREA) {}
    ScanDomeAreaImplC(const ScanDomeAreaImplC&) = default;
    ScanDomeAreaImplC& operator=(const ScanDomeAreaImplC&) = default;
    ~ScanDomeAreaImplC() override = default;

    API::BaseC* GetApiObject() override;
    // A dome takes no points.
    void AddPoint(const ScanDefPointC&) override {}
    void RemoveLastPoint() override {}
    void ClearPoints() override {}
    void CompletePoints(ScanDefPointListT&, double) const override {}
};

class ScanPointListImplC : public ScanPointsImplC {
public:
    ScanPointListImplC() : ScanPointsImplC(TYPE_POINT_LIST) {}
    ScanPointListImplC(const ScanPointListImplC&) = default;
    ScanPointListImplC& operator=(const ScanPointListImplC&) = default;
    ~ScanPointListImplC() override = default;

    API::BaseC* GetApiObject() override;
    // Another point list with the same points, type, code 1, values 1 to 3 and code 2.
    bool IsEqual(const ScanDefinitionImplC& other) const override;
};

// --- definitions: wrappers

class ScanDefinitionC : public API::BaseC {
public:
    ~ScanDefinitionC() override = default;

    ScanDefinitionImplC* GetImpl() { return dynamic_cast<ScanDefinitionImplC*>(impl); }
    const ScanDefinitionImplC* GetImpl() const {
        return dynamic_cast<const ScanDefinitionImplC*>(impl);
    }

    uint32_t GetType() const { return Def().GetType(); }
    uint32_t GetCode1() const { return Def().GetCode1(); }
    uint32_t GetCode2() const { return Def().GetCode2(); }
    double GetValue1() const { return Def().GetValue1(); }
    double GetValue2() const { return Def().GetValue2(); }
    double GetValue3() const { return Def().GetValue3(); }
    void SetCode1(uint32_t v) { Def().SetCode1(v); }
    void SetCode2(uint32_t v) { Def().SetCode2(v); }
    void SetValue1(double v) { Def().SetValue1(v); }
    void SetValue2(double v) { Def().SetValue2(v); }
    void SetValue3(double v) { Def().SetValue3(v); }

    void AddPoint(const ScanDefPointC& point) { Def().AddPoint(point); }
    void GetPoints(ScanDefPointListT& out) const { Def().GetPoints(out); }
    bool operator==(const ScanDefinitionC& o) const { return Def().IsEqual(o.Def()); }

protected:
    ScanDefinitionC() = default;
    ScanDefinitionC(const ScanDefinitionC& o) : API::BaseC(o) {}
    ScanDefinitionImplC& Def() const { return *static_cast<ScanDefinitionImplC*>(impl); }
};

class ScanAreaC : public ScanDefinitionC {
public:
    ~ScanAreaC() override = default;

    ScanAreaImplC* GetImpl() { return dynamic_cast<ScanAreaImplC*>(impl); }
    const ScanAreaImplC* GetImpl() const { return dynamic_cast<const ScanAreaImplC*>(impl); }

    double GetAreaValue1() const { return Area().GetAreaValue1(); }
    double GetAreaValue2() const { return Area().GetAreaValue2(); }
    double GetAreaValue3() const { return Area().GetAreaValue3(); }
    uint32_t GetAreaCode1() const { return Area().GetAreaCode1(); }
    uint32_t GetAreaCode2() const { return Area().GetAreaCode2(); }
    uint16_t GetAreaFlag() const { return Area().GetAreaFlag(); }
    void SetAreaValue1(double v) { Area().SetAreaValue1(v); }
    void SetAreaValue2(double v) { Area().SetAreaValue2(v); }
    void SetAreaValue3(double v) { Area().SetAreaValue3(v); }
    void SetAreaCode1(uint32_t v) { Area().SetAreaCode1(v); }
    void SetAreaCode2(uint32_t v) { Area().SetAreaCode2(v); }
    void SetAreaFlag(uint16_t v) { Area().SetAreaFlag(v); }

protected:
    ScanAreaC() = default;
    ScanAreaC(const ScanAreaC& o) : ScanDefinitionC(o) {}
    ScanAreaImplC& Area() const { return *static_cast<ScanAreaImplC*>(impl); }
};

// Tag of the constructors by which an implementation adopts its own wrapper.
struct AdoptT {};

// Concrete definition wrappers: the constructor from an implementation pointer copies it
// (a null pointer gives a default definition); only the implementation's own GetApiObject
// adopts, through the AdoptT constructor.
#define SDI_SCAN_DEFINITION_WRAPPER(WrapperT, BaseT, ImplT)                          \
    class WrapperT : public BaseT {                                                  \
    public:                                                                          \
        WrapperT();                                                                  \
        explicit WrapperT(const ImplT* source);                                      \
        WrapperT(ImplT* self, AdoptT);                                               \
        WrapperT(const WrapperT& o);                                                 \
        WrapperT& operator=(const WrapperT& o);                                      \
        ~WrapperT() override = default;                                              \
        ImplT* GetImpl() { return dynamic_cast<ImplT*>(impl); }                      \
        const ImplT* GetImpl() const { return dynamic_cast<const ImplT*>(impl); }    \
    };

SDI_SCAN_DEFINITION_WRAPPER(ScanRectangularAreaC, ScanAreaC, ScanRectangularAreaImplC)
SDI_SCAN_DEFINITION_WRAPPER(ScanPolygonAreaC, ScanAreaC, ScanPolygonAreaImplC)
SDI_SCAN_DEFINITION_WRAPPER(ScanDomeAreaC, ScanAreaC, ScanDomeAreaImplC)
SDI_SCAN_DEFINITION_WRAPPER(ScanPointListC, ScanDefinitionC, ScanPointListImplC)

#undef SDI_SCAN_DEFINITION_WRAPPER

// --- the scan

class ScanImplC : public API::ImplObjectC {
public:
    static constexpr uint32_t SCAN_NAME_SIZE = 32;
    static constexpr uint32_t SCAN_FILE_NAME_SIZE = 64;
    static constexpr uint32_t FURTHER_TEXT_SIZE = 255;
    static constexpr uint32_t SCAN_DESCRIPTION_SIZE = 64;
    // Longest name and file name that the setters accept.
    static constexpr uint32_t MAX_SCAN_NAME_LENGTH = 32;

    ScanImplC() = default;
    // Copies every member; the definition as by operator=.
    ScanImplC(const ScanImplC& o);
    // Copies every member; the definition is replaced by a copy of the source's when the
    // source has one, and kept otherwise.
    ScanImplC& operator=(const ScanImplC& o);
    ~ScanImplC() override;

    API::BaseC* GetApiObject() override;
    bool operator==(const ScanImplC& o) const;

    // Replaces the definition by a wrapper of the matching class over a copy of def; null
    // or a type outside 1 to 4 leaves the scan without a definition.
    void SetDefinition(const ScanDefinitionImplC* def);
    ScanDefinitionC* GetDefinition() { return m_poDefinition; }
    const ScanDefinitionC* GetDefinition() const { return m_poDefinition; }

    const char16_t* GetScanName() const { return m_wstrScanName.c_str(); }
    const char16_t* GetScanFileName() const { return m_wstrScanFileName.c_str(); }
    const char16_t* GetFurtherText() const { return m_wstrFurtherText.c_str(); }
    const char16_t* GetScanDescription() const { return m_wstrScanDescription.c_str(); }
    // False, text unchanged, for more than 32 characters (the file name too).
    bool SetScanName(const char16_t* text);
    bool SetScanFileName(const char16_t* text);
    // More than 64 characters leave the description empty.
    void SetScanDescription(const char16_t* text) { m_wstrScanDescription = text; }
    // More than 255 characters leave the text empty.
    void SetFurtherText(const char16_t* text) { m_wstrFurtherText = text; }

    // Values A1..A4, codes B1..B6, values C1..C8 by number; other numbers read 0 and write
    // nothing.
    double GetValueA(int n) const { return n >= 1 && n <= 4 ? m_adValueA[n - 1] : 0.0; }
    uint32_t GetCodeB(int n) const { return n >= 1 && n <= 6 ? m_aulCodeB[n - 1] : 0; }
    double GetValueC(int n) const { return n >= 1 && n <= 8 ? m_adValueC[n - 1] : 0.0; }
    void SetValueA(int n, double v) {
        if (n >= 1 && n <= 4) m_adValueA[n - 1] = v;
    }
    void SetCodeB(int n, uint32_t v) {
        if (n >= 1 && n <= 6) m_aulCodeB[n - 1] = v;
    }
    void SetValueC(int n, double v) {
        if (n >= 1 && n <= 8) m_adValueC[n - 1] = v;
    }
    uint8_t GetFlag() const { return m_ucFlag; }
    void SetFlag(uint8_t v) { m_ucFlag = v; }
    uint32_t GetFinalCode() const { return m_ulFinalCode; }
    void SetFinalCode(uint32_t v) { m_ulFinalCode = v; }

private:
    void CopyValues(const ScanImplC& o);

    BSS::FixedWStringC<SCAN_NAME_SIZE> m_wstrScanName;
    BSS::FixedWStringC<SCAN_FILE_NAME_SIZE> m_wstrScanFileName;
    BSS::FixedWStringC<FURTHER_TEXT_SIZE> m_wstrFurtherText;
    BSS::FixedWStringC<SCAN_DESCRIPTION_SIZE> m_wstrScanDescription;
    double m_adValueA[4] = {};
    uint32_t m_aulCodeB[6] = {};
    double m_adValueC[8] = {};
    uint8_t m_ucFlag = 1;
    ScanDefinitionC* m_poDefinition = nullptr;  // owned
    uint32_t m_ulFinalCode = 0;
};

class ScanC : public API::BaseC {
    SDI_VALUE_WRAPPER(ScanC, ScanImplC)
    bool operator==(const ScanC& o) const { return Impl() == o.Impl(); }

    const char16_t* GetScanName() const { return Impl().GetScanName(); }
    const char16_t* GetScanFileName() const { return Impl().GetScanFileName(); }
    const char16_t* GetScanDescription() const { return Impl().GetScanDescription(); }
    bool SetScanName(const char16_t* text) { return Impl().SetScanName(text); }
    bool SetScanFileName(const char16_t* text) { return Impl().SetScanFileName(text); }
    void SetScanDescription(const char16_t* text) { Impl().SetScanDescription(text); }

    double GetValueA1() const { return Impl().GetValueA(1); }
    double GetValueA2() const { return Impl().GetValueA(2); }
    double GetValueA3() const { return Impl().GetValueA(3); }
    double GetValueA4() const { return Impl().GetValueA(4); }
    void SetValueA1(double v) { Impl().SetValueA(1, v); }
    void SetValueA2(double v) { Impl().SetValueA(2, v); }
    void SetValueA3(double v) { Impl().SetValueA(3, v); }
    void SetValueA4(double v) { Impl().SetValueA(4, v); }
    uint32_t GetCodeB1() const { return Impl().GetCodeB(1); }
    uint32_t GetCodeB2() const { return Impl().GetCodeB(2); }
    uint32_t GetCodeB3() const { return Impl().GetCodeB(3); }
    uint32_t GetCodeB4() const { return Impl().GetCodeB(4); }
    uint32_t GetCodeB5() const { return Impl().GetCodeB(5); }
    uint32_t GetCodeB6() const { return Impl().GetCodeB(6); }
    void SetCodeB1(uint32_t v) { Impl().SetCodeB(1, v); }
    void SetCodeB2(uint32_t v) { Impl().SetCodeB(2, v); }
    void SetCodeB3(uint32_t v) { Impl().SetCodeB(3, v); }
    void SetCodeB4(uint32_t v) { Impl().SetCodeB(4, v); }
    void SetCodeB5(uint32_t v) { Impl().SetCodeB(5, v); }
    void SetCodeB6(uint32_t v) { Impl().SetCodeB(6, v); }
    double GetValueC1() const { return Impl().GetValueC(1); }
    double GetValueC2() const { return Impl().GetValueC(2); }
    double GetValueC3() const { return Impl().GetValueC(3); }
    double GetValueC4() const { return Impl().GetValueC(4); }
    double GetValueC5() const { return Impl().GetValueC(5); }
    double GetValueC6() const { return Impl().GetValueC(6); }
    double GetValueC7() const { return Impl().GetValueC(7); }
    double GetValueC8() const { return Impl().GetValueC(8); }
    void SetValueC1(double v) { Impl().SetValueC(1, v); }
    void SetValueC2(double v) { Impl().SetValueC(2, v); }
    void SetValueC3(double v) { Impl().SetValueC(3, v); }
    void SetValueC4(double v) { Impl().SetValueC(4, v); }
    void SetValueC5(double v) { Impl().SetValueC(5, v); }
    void SetValueC6(double v) { Impl().SetValueC(6, v); }
    void SetValueC7(double v) { Impl().SetValueC(7, v); }
    void SetValueC8(double v) { Impl().SetValueC(8, v); }
    uint8_t GetFlag() const { return Impl().GetFlag(); }
    void SetFlag(uint8_t v) { Impl().SetFlag(v); }
};

}  // namespace SDI
