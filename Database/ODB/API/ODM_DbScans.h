// The tables of the scan and job-attachment wrappers. Scan: the panorama is its image
// panorama, the instrument set-up its OTS instrument set-up; setScan marks, takes the value
// and keeps its display flag under "Display" in the scan's bag (the object layer's). Job
// attachment: the attribute is its first value (the store keeps 8 bits); 20027 for a name of
// 17 units or a text over 240 bytes, before anything changes; the bag is created on request
// (marks: a stored attachment needs a transaction even to read it); setting the current bag
// does nothing, null removes it.
#pragma once

#include "ODM_DbAccessorKinds.h"
#include "ODM_DbFeature.h"
#include "ODM_Scans.h"
#include "ODM_Stations.h"
#include "SDI_Scan.h"

#define ODM_DB_SCAN_ACCESSORS(A)                                    \
    A(REF, ImgPanorama, Panorama, ImgPanorama)                      \
    A(REF, ImgImage, Image, Image)                                  \
    A(REF, OTSInstrumentSetup, InstrumentSetup, OTSInstrumentSetup) \
    A(REF, ScanDefinition, ScanDefinition, ScanDefinition)          \
    A(GET, , Scan, Scan)
#define ODM_DB_SCAN_EXTRA \
    void setScan(const SDI::ScanC& scan) { GetImpl()->setScan(scan); }

#define ODM_DB_JOB_ATTACHMENT_ACCESSORS(A)    \
    A(VAL, uint32_t, Attribute, FirstValue)   \
    A(WTEXT, , Name, Name)                    \
    A(NTEXT, , Text, Text)
#define ODM_DB_JOB_ATTACHMENT_EXTRA ODM_DB_OWNED_BAG_EXTRA
