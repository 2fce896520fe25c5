// What the formatters and blocks share beyond the block base: reaching the object-layer
// object behind a typed reference, the first code instance of an owner, bounded C formatting
// into text variables and the date split.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbTransaction.h"
#include "ODM_OTS.h"
#include "TBX_BasisData.h"
#include "UnitConv.h"
#include "conversion/CVT_Error.h"

namespace TBX::detail {

// The object behind a typed reference, resolved in the calling task's transaction; null for
// a null reference, 20014 for a reference whose object the database does not hold. The
// total-station classes have no entity wrappers in the API, so their blocks read the
// object-layer objects through this.
template <class RefW>
auto* objectOf(const RefW& ref) {
    using ObjT = typename RefW::ObjectT;
    if (ref.is_null()) return static_cast<ObjT*>(nullptr);
    const auto* typed = ref.GetImpl();
    ObjT* object = typed ? typed->ptr() : nullptr;
    if (!object) ODM::raiseError(20014, "", "", "TBX_BasisData", __LINE__);
    return object;
}
// The same for an object-layer reference (an object's own attribute, read without a wrapper).
template <class T>
T* objectOf(const ODM::d_RefC<T>& ref) {
    if (ref.is_null()) return nullptr;
    T* object = ref.ptr();
    if (!object) ODM::raiseError(20014, "", "", "TBX_BasisData", __LINE__);
    return object;
}

// A typed API reference over an object-layer reference (a copy).
template <class RefW, class T>
RefW apiRef(const ODM::d_RefC<T>& ref) {
    return RefW(new ODM::d_RefC<T>(ref));
}

// The first code instance of an owner (an abstract point, free code or feature) in the order
// of code-instance sort kind 2, direction 0; null when it has none. The owner's set selects
// by its parent, so the cost per owner does not grow with the job.
template <class OwnerObjT>
ODM::DbCodeInstanceRefC firstCodeInstance(OwnerObjT& owner) {
    ODM::CodeInstanceSetC& set = owner.getCodeInstanceSet();
    const ODM::SortCriterionC<ODM::CodeInstanceC> criterion(0, 2);
    ODM::d_IteratorC<ODM::d_RefC<ODM::CodeInstanceC>> it;
    set.select(&criterion, it);
    ODM::d_RefC<ODM::CodeInstanceC> first;
    if (!it.next(first) || first.is_null()) return ODM::DbCodeInstanceRefC();
    return apiRef<ODM::DbCodeInstanceRefC>(first);
}

// The point's first OTS measurement of the application in the order of measurement sort
// kind 1, direction 0; null when there is none (or no database is bound).
ODM::DbOTSMeasurementRefC firstMeasurement(ODM::DbDatabaseC* database,
                                           const ODM::DbApplicationRefC& application,
                                           const ODM::DbTechnicalPointRefC& point);

// An angle split by UTL::RadToDMS (no rounding) into sign x degrees, minutes, seconds, minutes
// plus seconds / 60 and degrees without sign, each as its variable's type; gives the sign.
template <uint32_t SignedDegrees, uint32_t Minutes, uint32_t Seconds, uint32_t DecimalMinutes, uint32_t Degrees>
int32_t putDms(BasisDataC& block, double angle) {
    int32_t sign = 1, degrees = 0, minutes = 0;
    double seconds = 0.0;
    UTL::RadToDMS(angle, sign, degrees, minutes, seconds, -1, 0);
    block.put<SignedDegrees>(static_cast<VariableTypeT<SignedDegrees>>(sign * degrees));
    block.put<Minutes>(static_cast<VariableTypeT<Minutes>>(minutes));
    block.put<Seconds>(static_cast<VariableTypeT<Seconds>>(seconds));
    block.put<DecimalMinutes>(static_cast<VariableTypeT<DecimalMinutes>>(minutes + seconds / 60.0));
    block.put<Degrees>(static_cast<VariableTypeT<Degrees>>(degrees));
    return sign;
}

// Ellipsoidal of putLocalGrid for a block that takes no ellipsoidal height.
inline constexpr uint32_t kNoEllipsoidal = 0;

// The point's local grid position into four variables of a block (north, east, orthometric
// and ellipsoidal height, the last left out with kNoEllipsoidal), each written only when
// known; a point that cannot be converted writes none.
template <uint32_t North, uint32_t East, uint32_t Orthometric, uint32_t Ellipsoidal, class BlockT>
void putLocalGrid(BlockT& block, const ODM::DbTechnicalPointRefC& point) {
    double x = 0.0, y = 0.0, orthometric = 0.0, ellipsoidal = 0.0;
    bool xValid = false, yValid = false, orthometricValid = false, ellipsoidalValid = false;
    try {
        block.computeLocalGrid(point, x, xValid, y, yValid, orthometric, orthometricValid,
                               ellipsoidal, ellipsoidalValid);
    } catch (const CVT::ErrorC&) {
        return;
    }
    if (xValid) block.template put<North>(x);
    if (yValid) block.template put<East>(y);
    if (orthometricValid) block.template put<Orthometric>(orthometric);
    if constexpr (Ellipsoidal != kNoEllipsoidal)
        if (ellipsoidalValid) block.template put<Ellipsoidal>(ellipsoidal);
}

// Whether a point result's role name is exactly the role (case-sensitively); false for a null
// result or one without a role name.
inline bool hasRole(const ODM::DbPointResultRefC& result, std::string_view role) {
    if (result.is_null()) return false;
    const char* name = result->getRoleName();
    return name != nullptr && role == name;
}

// The source point of a backsight: when the application's first point result (default order)
// is the "Backsight" of the abstract point and its result names a point under
// "_STP_SourceRef", that point; null otherwise. A database error reading the result gives
// null; one of the walk passes through.
ODM::DbTechnicalPointRefC backsightSource(const ODM::DbApplicationRefC& application,
                                          const ODM::DbAbstractPointRefC& point);

// A read transaction (0, 1) of the caller's own when the task has none active; aborted on
// every way out (an error too), so a reader leaves no transaction behind and never ends the
// task's own.
class OwnReadTransactionT {
public:
    OwnReadTransactionT();
    ~OwnReadTransactionT();
    OwnReadTransactionT(const OwnReadTransactionT&) = delete;
    OwnReadTransactionT& operator=(const OwnReadTransactionT&) = delete;

private:
    ODM::DbTransactionC m_oTransaction;
    bool m_bBegun = false;
};

// A code descriptor's code as the blocks print it: at most 16 characters (copy limit 17),
// whatever the variable's capacity.
inline std::u16string_view codeText(const char16_t* code) {
    return std::u16string_view(code ? code : u"").substr(0, 16);
}

// printf into a 33-byte buffer, cut to 32 characters.
struct Text33 {
    char text[33] = {};
    std::string_view view() const { return text; }
};
Text33 format33(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Calendar parts of a date (MJD); false for a date of 0 or below, NaN, or one outside the
// calendar's bounds (then nothing is written).
struct DatePartsT {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0.0;
};
bool splitDate(double date, DatePartsT& parts);

}  // namespace TBX::detail
