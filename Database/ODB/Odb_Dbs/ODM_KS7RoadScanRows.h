// The extent rows of the road records (classes 22-25: no filters) and of scans and scan
// definitions (33, 34: the scan and scan-definition blocks, installed before every read and
// find with the type's read option switched on; a plain iterator switches it off and clears
// the block).
#pragma once

#include <cstdint>
#include <cstring>

#include "ODM_KS7ExtentTable.h"
#include "ODM_KS7ScanFilterMappers.h"

namespace ODM {

// Stationings: two features; key 137 (record key 1) holds the second feature with the
// second and third attribute, key 136 (record key 2) the second feature with the low 16
// bits of the first attribute.
struct KS7RoadStationingRowC : KS7PlainRowT<22, KS7_ROADSTATIONING, 52> {
    ODM_KS7_EXTENT_NAMES(RoadStationing)
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 136 : kind == 2 ? 137 : 135; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 135: return a.key == b.key;
            case 136: return a.field1 == b.field1 && uint16_t(a.field2) == uint16_t(b.field2);
            case 137: return a.field1 == b.field1 && a.field3 == b.field3 && a.field4 == b.field4;
            default: return false;
        }
    }
};

// Station equations, super-elevations and path stations: their feature (key 141; with the
// first value, 143, where NaN never matches; with the attribute, 145). Only kind 1 selects
// the second key.
struct KS7RoadStationEquationRowC : KS7PlainRowT<23, KS7_ROADSTATIONEQUATION, 53> {
    ODM_KS7_EXTENT_NAMES(RoadStationEquation)
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 141 : 140; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 140) return a.key == b.key;
        if (selector == 141) return a.field0 == b.field0;
        return false;
    }
};
struct KS7RoadSuperElevationRowC : KS7PlainRowT<24, KS7_ROADSUPERELEVATION, 56> {
    ODM_KS7_EXTENT_NAMES(RoadSuperElevation)
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 143 : 142; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 142) return a.key == b.key;
        if (selector == 143) return a.field0 == b.field0 && a.field1 == b.field1;
        return false;
    }
};
struct KS7RoadPathStationRowC : KS7PlainRowT<25, KS7_ROADPATHSTATION, 57> {
    ODM_KS7_EXTENT_NAMES(RoadPathStation)
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 145 : 144; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 144) return a.key == b.key;
        if (selector == 145) return a.field0 == b.field0 && a.field1 == b.field1;
        return false;
    }
};

// Scans: name (181), state (182), image (183), panorama (184), set-up (185); key 186 (the
// definition) is reached by find only. A null iterator, object or criterion finds nothing.
struct KS7ScanRowC : KS7MemberRowT<33, KS7_SCAN, 67> {
    using WrapperT = KS7ScanFilterWrapperC;
    using MapperT = KS7ScanFilterMapperC;
    ODM_KS7_EXTENT_NAMES(Scan)
    static constexpr int32_t FILTER_TYPE = 67;
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    static constexpr bool SWITCHES_READ_OPTION = true;
    static constexpr bool NULL_FIND_IS_FALSE = true;
    static constexpr uint32_t storeKey(uint32_t kind) { return kind >= 1 && kind <= 5 ? 180 + kind : 180; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        switch (selector) {
            case 180: return a.key == b.key;
            case 181: return std::strncmp(a.scanName, b.scanName, sizeof a.scanName) == 0;
            case 182: return a.field11 == b.field11;
            case 183: return a.field3 == b.field3;
            case 184: return a.field2 == b.field2;
            case 185: return a.field1 == b.field1;
            case 186: return a.field0 == b.field0;
            default: return false;
        }
    }
};

// Scan definitions: primary key (187) or definition type (188).
struct KS7ScanDefinitionRowC : KS7MemberRowT<34, KS7_SCANDEFINITION, 68> {
    using WrapperT = KS7ScanDefinitionFilterWrapperC;
    using MapperT = KS7ScanDefinitionFilterMapperC;
    ODM_KS7_EXTENT_NAMES(ScanDefinition)
    static constexpr int32_t FILTER_TYPE = 68;
    static constexpr KS7FilterUseT FILTERS = KS7FilterUseT::MAPPER;
    static constexpr bool SWITCHES_READ_OPTION = true;
    static constexpr bool NULL_FIND_IS_FALSE = true;
    static constexpr uint32_t storeKey(uint32_t kind) { return kind == 1 ? 188 : 187; }
    static bool sameKey(uint32_t selector, const RecordT& a, const RecordT& b) {
        if (selector == 187) return a.key == b.key;
        if (selector == 188) return a.field0 == b.field0;
        return false;
    }
};

using KS7RoadStationingExtentImplC = KS7ExtentImplT<KS7RoadStationingRowC>;
using KS7RoadStationingIteratorC = KS7RecordIteratorT<KS7RoadStationingRowC>;
using KS7RoadStationingIteratorImplC = KS7IteratorImplT<KS7RoadStationingRowC>;
using KS7RoadStationEquationExtentImplC = KS7ExtentImplT<KS7RoadStationEquationRowC>;
using KS7RoadStationEquationIteratorC = KS7RecordIteratorT<KS7RoadStationEquationRowC>;
using KS7RoadStationEquationIteratorImplC = KS7IteratorImplT<KS7RoadStationEquationRowC>;
using KS7RoadSuperElevationExtentImplC = KS7ExtentImplT<KS7RoadSuperElevationRowC>;
using KS7RoadSuperElevationIteratorC = KS7RecordIteratorT<KS7RoadSuperElevationRowC>;
using KS7RoadSuperElevationIteratorImplC = KS7IteratorImplT<KS7RoadSuperElevationRowC>;
using KS7RoadPathStationExtentImplC = KS7ExtentImplT<KS7RoadPathStationRowC>;
using KS7RoadPathStationIteratorC = KS7RecordIteratorT<KS7RoadPathStationRowC>;
using KS7RoadPathStationIteratorImplC = KS7IteratorImplT<KS7RoadPathStationRowC>;
using KS7ScanExtentImplC = KS7ExtentImplT<KS7ScanRowC>;
using KS7ScanIteratorC = KS7RecordIteratorT<KS7ScanRowC>;
using KS7FilteredScanIteratorC = KS7FilteredRecordIteratorT<KS7ScanRowC>;
using KS7ScanIteratorImplC = KS7IteratorImplT<KS7ScanRowC>;
using KS7ScanDefinitionExtentImplC = KS7ExtentImplT<KS7ScanDefinitionRowC>;
using KS7ScanDefinitionIteratorC = KS7RecordIteratorT<KS7ScanDefinitionRowC>;
using KS7FilteredScanDefinitionIteratorC = KS7FilteredRecordIteratorT<KS7ScanDefinitionRowC>;
using KS7ScanDefinitionIteratorImplC = KS7IteratorImplT<KS7ScanDefinitionRowC>;

// X(class id, row), as the main extent table.
#define ODM_KS7_ROAD_SCAN_EXTENT_TABLE(X) \
    X(22, KS7RoadStationingRowC)          \
    X(23, KS7RoadStationEquationRowC)     \
    X(24, KS7RoadSuperElevationRowC)      \
    X(25, KS7RoadPathStationRowC)         \
    X(33, KS7ScanRowC)                    \
    X(34, KS7ScanDefinitionRowC)

}  // namespace ODM
