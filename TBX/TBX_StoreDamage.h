// Damaged stored data ends a conversion. The data blocks take many failed reads as "no value"
// (a value of another kind under a key, a reference that resolves to nothing) and leave the
// variable invalid; a read that failed because the store met damaged bytes (its code 3334,
// database error 30003) is not such a case: those blocks pass it on, so that the walk keeps
// it and the driver fails the run, rather than printing the value as missing.
#pragma once

#include "ODM_DbError.h"

namespace TBX {

inline bool isStoreDamage(const ODM::DbErrorC& e) { return e.getCode() == 30003; }

// Inside a catch handler: throws the exception under way on when it tells of damage.
inline void passStoreDamageOn() {
    try {
        throw;
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
    } catch (...) {
    }
}

// Runs the read; of what it raises only store damage passes on.
template <class ReadT>
void dropAllButStoreDamage(ReadT&& read) {
    try {
        read();
    } catch (...) {
        passStoreDamageOn();
    }
}

// Runs the read; of the database errors it raises only store damage passes on (others of
// its exceptions pass on too).
template <class ReadT>
void dropDatabaseErrorsButStoreDamage(ReadT&& read) {
    try {
        read();
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
    }
}

}  // namespace TBX
