// An ellipsoid of revolution: name, semi-major axis a (metres) and flattening f (f itself,
// not 1/f). A plain value; no field is validated and nothing is derived here.
#pragma once

#include "Bss_Hal/API_Base.h"
#include "conversion/CVT_Name.h"

namespace CVT {

// Holds the values themselves, with the name in a buffer inside the object, so copying one never
// shares name storage with another.
class EllipsoidImplC : public API::ImplObjectC {
public:
    EllipsoidImplC() = default;
    EllipsoidImplC(const EllipsoidImplC& o);
    EllipsoidImplC(const char16_t* name, double a, double f);
    EllipsoidImplC& operator=(const EllipsoidImplC& o);
    ~EllipsoidImplC() override = default;

    API::BaseC* GetApiObject() override;

    // Points into this object's own buffer: a later SetName or assignment changes the text behind
    // it, and it must not outlive the object.
    const char16_t* GetName() const { return m_wszName; }
    void SetName(const char16_t* name) { SetFixedName(m_wszName, name); }
    double GetSemiMajorAxis() const { return m_dSemiMajorAxis; }
    void SetSemiMajorAxis(double a) { m_dSemiMajorAxis = a; }
    double GetFlattening() const { return m_dFlattening; }
    void SetFlattening(double f) { m_dFlattening = f; }

private:
    char16_t m_wszName[MAX_NAME_SIZE] = {};
    // Both numbers start at zero, which describes no usable ellipsoid until they are set, for
    // example to 6378388.0 and 1.0 / 297.
    double m_dSemiMajorAxis = 0.0;
    double m_dFlattening = 0.0;
};

// Keeps no values of its own: each getter and setter goes through GetImpl, so wrappers on one impl
// see each other's changes.
class EllipsoidC : public API::BaseC {
public:
    EllipsoidC();
    EllipsoidC(const EllipsoidC& o);
    EllipsoidC(const char16_t* name, double a, double f);
    explicit EllipsoidC(EllipsoidImplC* impl);
    EllipsoidC& operator=(const EllipsoidC& o);
    ~EllipsoidC() override = default;

    // Const applies to the wrapper only; the impl returned can still be modified.
    EllipsoidImplC* GetImpl() const { return CheckedImpl<EllipsoidImplC>(impl); }

    const char16_t* GetName() const { return GetImpl()->GetName(); }
    void SetName(const char16_t* name) { GetImpl()->SetName(name); }
    double GetSemiMajorAxis() const { return GetImpl()->GetSemiMajorAxis(); }
    void SetSemiMajorAxis(double a) { GetImpl()->SetSemiMajorAxis(a); }
    double GetFlattening() const { return GetImpl()->GetFlattening(); }
    void SetFlattening(double f) { GetImpl()->SetFlattening(f); }
};

}  // namespace CVT
