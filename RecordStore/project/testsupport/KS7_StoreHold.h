#pragma once
// Tests that start the programs under a file-size limit: a start under such a limit cannot make
// the store's shared state of the runtime folder (the table of open jobs, the id registry), so
// the test process holds it for the time of the run and only the output fails.

#include <string>

#include <gtest/gtest.h>

#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

// The store's shared state of the runtime folder, held by this process: its table of open jobs
// and the id registry with the folder's jobs (nothing for an empty folder name). A process the
// object layer has already attached keeps that attachment: the hold neither makes it again
// (which would start the store anew under the layer's open jobs) nor ends it.
struct StoreHoldT {
    bool held = false;
    explicit StoreHoldT(const std::string& folder) {
        if (folder.empty()) return;
        if (KS7_SharedTableView() == nullptr) {
            held = KS7_InitProcess(true);
            EXPECT_TRUE(held);
        }
        EXPECT_EQ(KS7_SetWorkDB(folder.c_str()), 0);
        EXPECT_EQ(KS7_LookupWorkDb(nullptr, nullptr), 0);
    }
    ~StoreHoldT() {
        if (held) KS7_InitProcess(false);
    }
    StoreHoldT(const StoreHoldT&) = delete;
    StoreHoldT& operator=(const StoreHoldT&) = delete;
};
