#include "TBX_ApplicationIterator.h"

namespace TBX {

void APIteratorC::start(ODM::DbDatabaseC* database) {
    m_database = database;
    m_end = 1;
}

void APIteratorC::next() {
    m_currentBlockId = 0;
    m_end = 1;
}

}  // namespace TBX
