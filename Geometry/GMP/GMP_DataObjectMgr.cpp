/*
 * Hands out one mutable cache limit; managers copy it when built, so later changes miss existing
 * ones.
 */
#include "GMP_DataObjectMgr.h"

namespace GMP {

CacheLimitT& DefaultCacheLimit() {
    static CacheLimitT s;
    return s;
}

}  // namespace GMP
