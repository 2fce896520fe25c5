// Record store, record layer: the record-level point filter and the best position.
#pragma once

#include "access/KS7_Access.h"

// List tests of the point block: 0 in the list (or the option off, or the list empty).
uint16_t KS7_InPositionTypeList(uint8_t value);
uint16_t KS7_InHeightFlagList(uint8_t value);
uint16_t KS7_InByte12List(uint8_t value);
uint16_t KS7_InByte30List(uint8_t value);
uint16_t KS7_TestPointClassA(uint8_t value);
uint16_t KS7_TestPointClassB(uint8_t value);
// 0 when lowest <= value <= highest for one pair; 3347 otherwise; 3351 for null ranges.
uint16_t KS7_InTimeRanges(uint16_t count, const double (*ranges)[2], double value);
// type 6: record is a KS7_ABSTRACTPOINT, 7 and 28: a KS7_POINTCOMBI. 0 passes, 3347, or
// 3334 when the code lists cannot be tested for damaged code records.
uint16_t KS7_TestPointRecord(int32_t type, int32_t readType, const void* record);
// The full test of a point read on the caller's combined record: the record-level filter on
// the abstract part alone for type 6, on the whole record for 7 and 28. (The main-point
// choice, one record per point id as KS7_ReadBestPoint picks it, is the read's own step
// before this test.) 0 passes, 3347 rejects.
uint16_t KS7_TestPointCoord(int32_t type, const KS7_POINTCOMBI& record);
// The parts of the record-level filter that the current context's point block sets (the
// read option on): a read that tests many records takes them once, since nothing writes the
// block while it runs, and its tests pass over the parts the block leaves unset.
struct KS7_POINTTESTS {
    bool on = false;      // the read option is on: the block tests
    bool lists = false;   // a position-type, height-flag, byte-12 or byte-30 list, or time ranges
    bool codes = false;   // code lists
    bool areas = false;   // an area slot
    // The classes (A, B) of a record the caller's class lists accepted already, on the key
    // text the record was chosen by: a record of these classes is not tested on the class
    // lists again (-1: none).
    int16_t classA = -1, classB = -1;
};
KS7_POINTTESTS KS7_PointTestsOf();
// KS7_TestPointCoord under the block whose parts are tests (KS7_PointTestsOf, the block
// unchanged since).
uint16_t KS7_TestPointCoord(int32_t type, const KS7_POINTCOMBI& record, const KS7_POINTTESTS& tests);

// 1 when the technical point's classA is `value` and it is live (status bit 0 clear, status
// not negative), else 0.
int32_t KS7_IsLiveTechPointOfClass(uint8_t value, const KS7_TECHPOINT& point);

// 0 none, 1 height only, 2 plane, 3 plane and height.
int32_t KS7_PositionClass(uint8_t positionType, uint8_t heightFlag);
// The quality value of a class (float arithmetic), or 3362 when it cannot be computed.
uint16_t KS7_PositionQuality(int32_t cls, const KS7_TECHPOINT& point, float* quality);
// The best live candidate of classByte ('#' any): highest class; then the smallest quality
// when the class has quality values, else the latest time. 3346 without a candidate.
uint16_t KS7_SelectBestPointResult(const KS7_POINTCOMBI* list, int32_t count, uint8_t classByte,
                                   KS7_POINTCOMBI* best);
// The best pick among candidates as they come, without keeping them: the choice that
// KS7_SelectBestPointResult makes over a list. For each position class it keeps the count,
// whether a candidate has a quality value, and the first of the smallest quality and the
// first of the latest time.
class KS7_BestPointPickC {
public:
    explicit KS7_BestPointPickC(uint8_t classByte) : classByte_(classByte) {}
    void Add(const KS7_POINTCOMBI& candidate);
    // The pick: 0, or 3346 without a live candidate.
    uint16_t Pick(KS7_POINTCOMBI* best) const;

private:
    struct ClassT {
        int32_t count = 0;
        bool quality = false;               // a candidate of the class has a quality value
        bool byQualitySet = false, byTimeSet = false;
        float bestQuality = 0;
        double latest = 0;
        KS7_POINTCOMBI byQuality, byTime;   // set when their flags are
    };
    uint8_t classByte_;
    ClassT classes_[4];
};

// The record of pointId that passes the point filter (the best one when the filter's best
// position is on); table 1's cursor, key and point buffer are put back. 0, 3347, or 3334
// when a block of table 1 on the way does not decode. loads (may be null): the records the
// calling read (which has selected the handle's project) has decoded, which the candidates
// are taken from, and where theirs go. holder (-1 none): the record of table 1 the caller
// took pointId from, whose own entry of key 1 is one of the id's: a walk of the id's entries
// that does not meet it met an entry whose key bytes are damaged (3334, the table noted).
class KS7_PointLoadsC;
uint16_t KS7_ReadBestPoint(uint16_t handle, const char* pointId, KS7_POINTCOMBI* point,
                           KS7_PointLoadsC* loads = nullptr, int32_t holder = -1);
