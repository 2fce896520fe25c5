/*
 * Marks a station set-up results block as not ended for a new walk, and maps result block ids to
 * record types through a fixed table.
 */
#include "TBX_RecordIteratorBlocks.h"

#include "ODM_DbEntities.h"

namespace TBX {
void StationSetupResultsDataC::first(const ODM::DbApplicationRefC&) { m_end = false; }

uint32_t StationSetupResultsDataC::mapResultKind(uint32_t resultBlockId) {
    struct RowT {
        uint32_t blockId, recordType;
    };
    static constexpr RowT kRows[] = {{1401, 125}, {1402, 126}, {1403, 132}, {1408, 121},
                                     {1413, 122}, {1415, 123}, {1416, 124}, {1417, 131},
                                     {1422, 127}, {1423, 128}, {1424, 133}, {1431, 129},
                                     {1432, 130}};
    for (const RowT& r : kRows)
        if (r.blockId == resultBlockId) return r.recordType;
    // An id without a row, such as 1404, gives 0, which no row uses as its record type.
    return 0;
}

}  // namespace TBX
