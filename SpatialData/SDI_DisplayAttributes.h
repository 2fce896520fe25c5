// How a feature (line or area) or a code is drawn: line colour, three stored-only 16-bit
// attributes, line width, line style, fill pattern and fill colour; all 0 by default.
// Line styles: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot. Fill patterns:
// 0 horizontal, 1 vertical, 2 and 3 diagonal, 4 cross, 5 diagonal cross, 16 none.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"

namespace ODM {

class DisplayAttributesC : public API::ImplObjectC {
public:
    DisplayAttributesC() = default;
    DisplayAttributesC(const DisplayAttributesC& o);
    DisplayAttributesC& operator=(const DisplayAttributesC& o);
    ~DisplayAttributesC() override = default;

    // Creates the SDI::DisplayAttributesC wrapper over this object on first call.
    API::BaseC* GetApiObject() override;

    uint32_t getLineColor() const { return m_ulLineColor; }
    uint16_t getAttribute1() const { return m_usAttribute1; }
    uint16_t getAttribute2() const { return m_usAttribute2; }
    uint16_t getAttribute3() const { return m_usAttribute3; }
    uint16_t getLineWidth() const { return m_usLineWidth; }
    uint16_t getLineStyle() const { return m_usLineStyle; }
    uint16_t getFillPattern() const { return m_usFillPattern; }
    uint32_t getFillColor() const { return m_ulFillColor; }
    void setLineColor(uint32_t v) { m_ulLineColor = v; }
    void setAttribute1(uint16_t v) { m_usAttribute1 = v; }
    void setAttribute2(uint16_t v) { m_usAttribute2 = v; }
    void setAttribute3(uint16_t v) { m_usAttribute3 = v; }
    void setLineWidth(uint16_t v) { m_usLineWidth = v; }
    void setLineStyle(uint16_t v) { m_usLineStyle = v; }
    void setFillPattern(uint16_t v) { m_usFillPattern = v; }
    void setFillColor(uint32_t v) { m_ulFillColor = v; }

    uint32_t m_ulLineColor = 0;
    uint16_t m_usAttribute1 = 0;
    uint16_t m_usAttribute2 = 0;
    uint16_t m_usAttribute3 = 0;
    uint16_t m_usLineWidth = 0;
    uint16_t m_usLineStyle = 0;
    uint16_t m_usFillPattern = 0;
    uint32_t m_ulFillColor = 0;
};

}  // namespace ODM

namespace SDI {

class DisplayAttributesC : public API::BaseC {
public:
    DisplayAttributesC();
    // Adopts the implementation (null: a fresh default one).
    explicit DisplayAttributesC(ODM::DisplayAttributesC* impl);
    // Holds a copy of the value.
    explicit DisplayAttributesC(const ODM::DisplayAttributesC& value);
    DisplayAttributesC(const DisplayAttributesC& o);
    DisplayAttributesC& operator=(const DisplayAttributesC& o);
    ~DisplayAttributesC() override = default;

    ODM::DisplayAttributesC* GetImpl();
    const ODM::DisplayAttributesC* GetImpl() const;

    uint32_t GetLineColor() const { return Impl().m_ulLineColor; }
    uint16_t GetLineWidth() const { return Impl().m_usLineWidth; }
    uint16_t GetLineStyle() const { return Impl().m_usLineStyle; }
    uint16_t GetFillPattern() const { return Impl().m_usFillPattern; }
    uint32_t GetFillColor() const { return Impl().m_ulFillColor; }

private:
    ODM::DisplayAttributesC& Impl() const { return *static_cast<ODM::DisplayAttributesC*>(impl); }
};

}  // namespace SDI
