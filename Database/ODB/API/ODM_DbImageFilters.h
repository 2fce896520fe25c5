// The kinds of the image, image-instance, scan and scan-definition filter families. Every kind
// is the storage's: it turns the values into its store criteria when the selection runs and
// refuses a value outside its table there (20006); in memory they pass nothing. Keys are
// plain primary keys, not references: they name no class and no database.
//
//   image kind         bits 2, 4, 8, 16 = kinds 0-3; 0 or all four restrict nothing (all
//                      four with the flag: nothing passes); 1 or a bit above 16 refused
//   camera type        bits 1, 2, 4, 8 = types 0-3, applied even when all four are set
//   linked info        0 no condition, 1 images an instance refers to, 2 the others
//   instance owner     type 1 technical point, 2 feature, 3 panorama and the owner's key;
//                      type 0 passes nothing, above 3 refused; key 0 is a key like any other
//   scan definition /  key 0 no condition; else equal (excluding: different)
//   instrument set-up
//   scan state         codes 0, 2, 4 = states 0-2 (excluding: the others); always a condition
//   definition type    codes 0, 2, 4, 8, 16, 32 = types 0-5 (excluding: the others)
#pragma once

#include <cstdint>

#include "ODM_DbFilterKinds.h"
#include "ODM_Images.h"
#include "ODM_Scans.h"

namespace ODM {

ODM_API_VALUE_KIND(ImgImageKindFilter, ImgImageKindFilter, ImgImage, ImageKindMask, ImageKinds, EXCLUDING)
ODM_API_VALUE_KIND(ImgCameraTypeFilter, ImgCameraTypeFilter, ImgImage, CameraTypeMask, CameraTypes, EXCLUDING)

class DbImgLinkedInfoFilterC final : public DbFilterT<DbImgLinkedInfoFilterC, DbImgImageFilterC, ImgLinkedInfoFilterC> {
public:
    using DbFilterT::DbFilterT;
    explicit DbImgLinkedInfoFilterC(uint32_t linkedInfo) { SetImpl(new ImgLinkedInfoFilterC(linkedInfo)); }
    // A literal code (0 among them) is a code, not a null implementation.
    explicit DbImgLinkedInfoFilterC(int linkedInfo) : DbImgLinkedInfoFilterC(static_cast<uint32_t>(linkedInfo)) {}
    void setLinkedInfo(uint32_t v) { GetImpl()->setLinkedInfo(v); }
    uint32_t getLinkedInfo() const { return GetImpl()->getLinkedInfo(); }
};

// The converter's kind: the images of one point (1, its key) or feature (2, its key).
class DbImgInstOwnerFilterC final
    : public DbFilterT<DbImgInstOwnerFilterC, DbImgImageInstFilterC, ImgInstOwnerFilterC> {
public:
    using DbFilterT::DbFilterT;
    DbImgInstOwnerFilterC(uint32_t ownerType, uint32_t ownerKey) {
        SetImpl(new ImgInstOwnerFilterC(ownerType, ownerKey));
    }
    void setOwnerType(uint32_t v) { GetImpl()->setOwnerKind(v); }
    void setOwnerKey(uint32_t v) { GetImpl()->setOwnerKey(v); }
    uint32_t getOwnerType() const { return GetImpl()->getOwnerKind(); }
    uint32_t getOwnerKey() const { return GetImpl()->getOwnerKey(); }
};

ODM_API_VALUE_KIND(ScanDefinitionFilter, ScanDefinitionFilter, Scan, ScanDefinitionKey, ScanDefinitionKey, EXCLUDING)
ODM_API_VALUE_KIND(InstrumentSetupFilter, InstrumentSetupFilter, Scan, InstrumentSetupKey, InstrumentSetupKey,
                   EXCLUDING)
ODM_API_VALUE_KIND(ScanStateFilter, ScanStateFilter, Scan, ScanState, ScanState, FIXED)
ODM_API_VALUE_KIND(ScanDefinitionTypeFilter, ScanDefinitionTypeFilter, ScanDefinitionBase, ScanDefinitionType,
                   ScanDefinitionType, FIXED)

// The kinds, for registration: X(wrapper stem).
#define ODM_API_IMAGE_SCAN_FILTERS(X)                                                                  \
    X(ImgImageKind) X(ImgCameraType) X(ImgLinkedInfo) X(ImgInstOwner) X(ScanDefinition) X(InstrumentSetup) \
    X(ScanState) X(ScanDefinitionType)

}  // namespace ODM
