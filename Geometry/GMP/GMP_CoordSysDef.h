// The process-wide coordinate-system definition: folders of the geoid and LGRM field files,
// the job's transformation set and the job's local spatial reference.
#pragma once

#include <cstdint>
#include <memory>

#include "GMP_RefCount.h"
#include "GMP_SpatialReference.h"
#include "GMP_Types.h"

namespace CVT {
class TransformationSetC;
}

namespace GMP {

// The job's datum transformations, ellipsoid, models and projection as the coordinate
// conversion describes them, with the source and target references they connect.
class GeoTransformationSetC {
public:
    // Empty conversion set, a new geographic source of its own, no target.
    GeoTransformationSetC();
    // Copies the conversion set and shares both references.
    GeoTransformationSetC(const GeoTransformationSetC& o);
    GeoTransformationSetC& operator=(const GeoTransformationSetC& o);
    virtual ~GeoTransformationSetC();

    RefPtrC<SpatialReferenceC> GetSourceReference() const;
    RefPtrC<SpatialReferenceC> GetTargetReference() const;
    void SetSourceReference(const RefPtrC<SpatialReferenceC>& pRef);
    void SetTargetReference(const RefPtrC<SpatialReferenceC>& pRef);

    CVT::TransformationSetC& GetTransformationSet();
    const CVT::TransformationSetC& GetTransformationSet() const;

private:
    struct ImplT;
    std::unique_ptr<ImplT> m_pImpl;
};

class CoordSysDefI : public RefCountC {
public:
    inline static constexpr uint32_t kMaxFolderLength = 259;

    ~CoordSysDefI() override = default;
    // Null: E_POINTER; more than 259 characters: E_INVALIDARG; empty clears the folder.
    virtual StatusT SetGeoidFolder(const char* pszFolder) = 0;
    // Null buffer: E_INVALIDARG; buffer shorter than the folder and terminator: E_FAIL.
    virtual StatusT GetGeoidFolder(char* pszBuffer, uint32_t ulSize) const = 0;
    virtual StatusT SetLgrmFolder(const char* pszFolder) = 0;
    virtual StatusT GetLgrmFolder(char* pszBuffer, uint32_t ulSize) const = 0;
    // Found on first request: the set's target reference when it exists and is not
    // geographic, else a new unknown system of system kind 3.
    virtual RefPtrC<SpatialReferenceC> GetLocalSpatialReference() = 0;
    virtual GeoTransformationSetC* GetGeoTransformationSet() = 0;
    // Keeps a copy of the set; the local reference is found anew on the next request.
    virtual StatusT SetGeoTransformationSet(const GeoTransformationSetC& oSet) = 0;
};

class CoordSysDefImpl final : public CoordSysDefI {
public:
    CoordSysDefImpl();
    ~CoordSysDefImpl() override;

    StatusT SetGeoidFolder(const char* pszFolder) override;
    StatusT GetGeoidFolder(char* pszBuffer, uint32_t ulSize) const override;
    StatusT SetLgrmFolder(const char* pszFolder) override;
    StatusT GetLgrmFolder(char* pszBuffer, uint32_t ulSize) const override;
    RefPtrC<SpatialReferenceC> GetLocalSpatialReference() override;
    GeoTransformationSetC* GetGeoTransformationSet() override { return m_pSet.get(); }
    StatusT SetGeoTransformationSet(const GeoTransformationSetC& oSet) override;

private:
    char m_szGeoidFolder[kMaxFolderLength + 1] = {};
    char m_szLgrmFolder[kMaxFolderLength + 1] = {};
    std::unique_ptr<GeoTransformationSetC> m_pSet;
    RefPtrC<SpatialReferenceC> m_pLocalRef;
};

// The process-wide definition with a reference taken, created on first call.
StatusT GetCoordSysDef(RefPtrC<CoordSysDefI>& pOut);

}  // namespace GMP
