// One fuzz input for the scan and scan-definition storage constructors: the first byte picks
// the definition type (its low 3 bits), the rest is a generic-result block as the storage
// hands it over. The outcome is two objects or a DbErrorC (20021 for a property of the wrong
// kind); anything else (a crash, a hang, a leak) is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ODM_DbError.h"
#include "ODM_GenericResult.h"
#include "ODM_Scans.h"
#include "ODM_Stream.h"

namespace ODM {

inline bool consumeScanBlobInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 20) return false;
    GenericResultC set;
    try {
        InStreamC in(data + 1, static_cast<uint32_t>(size - 1));
        set.readBlob(in);
    } catch (const DbErrorC&) {
        return false;
    }
    try {
        ScanDefinitionC definition(ObjectIdC(), data[0] & 7u, 0, 1.0, 2.0, 3.0, 0, &set);
        ScanC scan(ObjectIdC(), {}, {}, {}, {}, SDI::ScanC(), 0, &set);
        return true;
    } catch (const DbErrorC&) {
        return false;
    }
}

// The seeds: the written sets of a dome area and of a point list of three points, and a
// scan's set with its display flag.
inline std::vector<std::vector<uint8_t>> scanBlobSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&](uint8_t type, const GenericResultC& set) {
        OutStreamC s;
        set.writeBlob(s);
        std::vector<uint8_t> bytes{type};
        bytes.insert(bytes.end(), s.getBuffer(), s.getBuffer() + s.getPosition());
        seeds.push_back(bytes);
    };
    ScanDefinitionC dome;
    SDI::ScanDomeAreaImplC d;
    d.SetAreaValue1(0.01);
    d.SetValue2(80.0);
    dome.setScanDefinition(&d);
    add(3, *dome.getGenericResult());
    ScanDefinitionC list;
    SDI::ScanPointListImplC p;
    for (int i = 0; i < 3; ++i) p.AddPoint(SDI::ScanDefPointC(0.1 * i, 1.5, 10.0 + i));
    list.setScanDefinition(&p);
    add(4, *list.getGenericResult());
    ScanC scan;
    scan.setScan(SDI::ScanC());
    add(1, *scan.getGenericResult());
    return seeds;
}

}  // namespace ODM
