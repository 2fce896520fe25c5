// Status filters: a first mask of bits asked for and a second mask of bits refused, tested
// on the entity's status word. Projections and transformations ask for every bit of the
// first mask; control-point pairs for any bit of a non-zero first mask.
#pragma once

#include <cstdint>
#include <string>

#include "ODM_ErrorSources.h"
#include "ODM_FilterBase_EXP.h"

namespace ODM {

enum class StatusMatchT : uint32_t { ALL_OF_FIRST, ANY_OF_FIRST };

constexpr bool statusMatches(StatusMatchT match, uint32_t status, uint32_t first, uint32_t second) {
    if ((status & second) != 0) return false;
    if (match == StatusMatchT::ALL_OF_FIRST) return (status & first) == first;
    return first == 0 || (status & first) != 0;
}

template <class T, uint32_t TYPE, StatusMatchT MATCH>
class StatusFilterC : public FilterC<T> {
public:
    static constexpr uint32_t FILTER_TYPE = TYPE;

    uint32_t getFirstMask() const { return m_ulFirst; }
    void setFirstMask(uint32_t m) { m_ulFirst = m; }
    uint32_t getSecondMask() const { return m_ulSecond; }
    void setSecondMask(uint32_t m) { m_ulSecond = m; }

    using FilterC<T>::meets_condition;
    bool meets_condition(const T* object) const override {
        if (!object) ODM_RAISE_AT(filterSource(FilterC<T>::CLASS_ID), 20003, std::string(m_pszName) + "::meets_condition\n");
        return statusMatches(MATCH, object->getStatus(), m_ulFirst, m_ulSecond);
    }
    API::BaseC* GetApiObject() override { return getOrCreateWrapper(this, WrapperKindT::FILTER, TYPE); }

protected:
    StatusFilterC(uint32_t first, uint32_t second, const char* name)
        : FilterC<T>(TYPE, false), m_ulFirst(first), m_ulSecond(second), m_pszName(name) {}
    StatusFilterC(const StatusFilterC&) = default;
    StatusFilterC& operator=(const StatusFilterC&) = default;

private:
    uint32_t m_ulFirst;
    uint32_t m_ulSecond;
    const char* m_pszName;
};

}  // namespace ODM
