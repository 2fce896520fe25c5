#include "TBX_RecordIterator.h"

namespace TBX {

void PFIteratorC::start(ODM::DbDatabaseC* database, uint32_t sortMode) {
    m_database = database;
    m_sortMode = sortMode;
    m_end = 0;
    m_firstVertex = 1;
    m_recordType = 0;
    m_partBreak = 0;
}

void PFIteratorC::next() {
    m_recordType = 0;
    m_firstVertex = 1;
    m_partBreak = 0;
    if (m_stopMonitor && m_stopMonitor->isStopRequested()) {
        m_end = 1;
        return;
    }
    m_end = 1;
}

uint32_t PFIteratorC::getImageGroupState(uint32_t recordType) {
    if (!isEnabled(kSwitch161) || recordType != 161) return 0;
    if (m_imageState == 1 || m_imageState == 2) return 1;
    if (m_imageState == 3) {
        m_imageState = 0;
        return 2;
    }
    return 0;
}

}  // namespace TBX
