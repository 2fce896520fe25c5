// The GNSS raw-observation record writer: encodes a technical point's measurement data in
// the record layout the reader parses and appends it to the raw-record file beside the
// job's tables (the project's file stem + ".GPS"). The record store calls its entry as the
// store callback of a new point's data and its check to verify a point's stored locator.
#pragma once

#include <cstdint>
#include <vector>

#include "SDI_GPSMeasData.h"

struct KS7_MDBREQUEST;

namespace ODM {

class GpsRawRecordWriterC {
public:
    static constexpr const char* EXTENSION = "GPS";

    // The whole record (header, body, checksum) of the data: false when it does not fit
    // the record's length limit (texts too long).
    static bool encode(const SDI::GPSMeasDataImplC& data, std::vector<uint8_t>& record);
    // Store callback: data is an SDI::GPSMeasDataImplC; appends its record to the current
    // project's raw file and answers its extension and offset in the request. 0, or 1.
    static int32_t store(const void* context, const void* data, KS7_MDBREQUEST* request);
    // Check callback (no output): 0 when the request's locator names a readable record.
    static int32_t check(void* output, const KS7_MDBREQUEST* request);
    // Puts store and check into the record store's empty callback words, once the reader
    // (the second word) is installed.
    static void install(void** words);
};

}  // namespace ODM
