// Parent filters: the children whose reference to their parent has the same object id as the
// filter's reference (database handle, class id and key); cached pointers play no part.
#pragma once

#include <cstdint>
#include <string>

#include "ODM_FilterBase_EXP.h"
#include "ODM_d_Ref.h"

namespace ODM {

// A filter of the filter type on entity T that answers its wrapper by type.
template <class T, uint32_t TYPE>
class TypedFilterC : public FilterC<T> {
public:
    static constexpr uint32_t FILTER_TYPE = TYPE;
    API::BaseC* GetApiObject() override { return getOrCreateWrapper(this, WrapperKindT::FILTER, TYPE); }

protected:
    TypedFilterC() : FilterC<T>(TYPE, false) {}
    TypedFilterC(const TypedFilterC&) = default;
};

// REF reads the child's reference to its parent (a member function of T returning d_RefC<P>).
template <class T, class P, uint32_t TYPE, d_RefC<P> (T::*REF)() const>
class RefParentFilterC : public TypedFilterC<T, TYPE> {
public:
    d_RefC<P> getParentRef() const { return m_oParent; }
    void setParentRef(const d_RefC<P>& r) { m_oParent = r; }

    using FilterC<T>::meets_condition;
    bool meets_condition(const T* child) const override {
        if (!child) ODM_RAISE(20003, std::string(m_pszName) + "::meets_condition\n");
        return (child->*REF)().peekOid() == m_oParent.peekOid();
    }

protected:
    RefParentFilterC(const d_RefC<P>& parent, const char* name) : m_oParent(parent), m_pszName(name) {}
    RefParentFilterC(const RefParentFilterC&) = default;

private:
    d_RefC<P> m_oParent;
    const char* m_pszName;
};

}  // namespace ODM
