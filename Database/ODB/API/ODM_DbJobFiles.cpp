/*
 * Forwards a walk over a job database's files to the object layer's enumerator, which holds the
 * walk's state between calls: set the connection, then getFirst, then getNext until it returns
 * false.
 */
#include "ODM_DbJobFiles.h"

#include "ODM_DbConnection.h"
#include "ODM_DbFactory.h"
#include "ODM_DbRefAny.h"

namespace ODM {

DbJobFileEnumeratorC::DbJobFileEnumeratorC() : API::BaseC(new JobFileEnumeratorC()) { ensureApiWrappersRegistered(); }
DbJobFileEnumeratorC::DbJobFileEnumeratorC(JobFileEnumeratorC* impl) : API::BaseC(impl) {
    ensureApiWrappersRegistered();
}

JobFileEnumeratorC* DbJobFileEnumeratorC::GetImpl() const {
    return checkedImpl<JobFileEnumeratorC>(impl, SOURCE, __LINE__);
}

void DbJobFileEnumeratorC::setConnection(DbConnectionC* connection) {
    JobFileEnumeratorC* e = GetImpl();
    // Null is passed on, so the object layer refuses it with 20033.
    ConnectionC* c = connection ? connection->GetImpl() : nullptr;
    e->setConnection(c);
}

bool DbJobFileEnumeratorC::getFirst(DbFileInfoC& info, const char* databaseName, uint8_t kinds) {
    JobFileEnumeratorC* e = GetImpl();
    // Mask 5 lists kind 1, then kind 4.
    return e->open(DbFileInfoC::GetImpl(info.impl), databaseName, kinds);
}

bool DbJobFileEnumeratorC::getNext(DbFileInfoC& info) {
    JobFileEnumeratorC* e = GetImpl();
    return e->next(DbFileInfoC::GetImpl(info.impl));
}

}  // namespace ODM
