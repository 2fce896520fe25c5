/*
 * Implements the copying and wrapping of the two grid model values. Each public wrapper holds an
 * implementation object of its own: copying a wrapper clones the implementation, and assigning one
 * copies the values into the existing implementation, so two wrappers made this way do not share
 * later changes. The texts sit in fixed buffers and are cut to fit when set.
 */
#include "grids/CVT_GridModels.h"

#include <cstring>

namespace CVT {

GeoidModelImplC::GeoidModelImplC(const char16_t* name, const char* fileName,
                                 uint32_t coordinateType, uint32_t datumKind)
    : m_ulCoordinateType(coordinateType), m_ulDatumKind(datumKind) {
    SetFixedName(m_wszName, name);
    SetFixedText(m_szFileName, fileName);
}
// Members first take their in-class defaults and are then assigned, so a new field has to be added
// to operator= alone.
GeoidModelImplC::GeoidModelImplC(const GeoidModelImplC& o) : API::ImplObjectC(o) { *this = o; }
// Copies the value fields only; the base class part of the target is left as it is.
GeoidModelImplC& GeoidModelImplC::operator=(const GeoidModelImplC& o) {
    if (this != &o) {
        CopyFixedName(m_wszName, o.m_wszName);
        std::memcpy(m_szFileName, o.m_szFileName, sizeof m_szFileName);
        m_ulCoordinateType = o.m_ulCoordinateType;
        m_ulDatumKind = o.m_ulDatumKind;
    }
    return *this;
}
API::BaseC* GeoidModelImplC::GetApiObject() { return WrapperOf<GeoidModelC>(this); }

GeoidModelC::GeoidModelC() : API::BaseC(new GeoidModelImplC) {}
GeoidModelC::GeoidModelC(const GeoidModelC& o) : API::BaseC(new GeoidModelImplC(*o.GetImpl())) {}
// Null is replaced by a default model, so the wrapper starts with an implementation either way.
GeoidModelC::GeoidModelC(GeoidModelImplC* p) : API::BaseC(p ? p : new GeoidModelImplC) {}
GeoidModelC& GeoidModelC::operator=(const GeoidModelC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

LGRMModelImplC::LGRMModelImplC(const char16_t* name, const char* fileName,
                               const char* originalFileName, uint32_t method)
    : m_ulMethod(method) {
    SetFixedName(m_wszName, name);
    SetFixedText(m_szFileName, fileName);
    SetFixedText(m_szOriginalFileName, originalFileName);
}
LGRMModelImplC::LGRMModelImplC(const LGRMModelImplC& o) : API::ImplObjectC(o) { *this = o; }
LGRMModelImplC& LGRMModelImplC::operator=(const LGRMModelImplC& o) {
    if (this != &o) {
        CopyFixedName(m_wszName, o.m_wszName);
        std::memcpy(m_szFileName, o.m_szFileName, sizeof m_szFileName);
        std::memcpy(m_szOriginalFileName, o.m_szOriginalFileName, sizeof m_szOriginalFileName);
        m_ulMethod = o.m_ulMethod;
    }
    return *this;
}
API::BaseC* LGRMModelImplC::GetApiObject() { return WrapperOf<LGRMModelC>(this); }

LGRMModelC::LGRMModelC() : API::BaseC(new LGRMModelImplC) {}
LGRMModelC::LGRMModelC(const LGRMModelC& o) : API::BaseC(new LGRMModelImplC(*o.GetImpl())) {}
LGRMModelC::LGRMModelC(LGRMModelImplC* p) : API::BaseC(p ? p : new LGRMModelImplC) {}
LGRMModelC& LGRMModelC::operator=(const LGRMModelC& o) {
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

}  // namespace CVT
