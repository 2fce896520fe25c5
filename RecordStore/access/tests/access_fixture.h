// The fixture of the access-layer tests: the project layer's open project "P", selected,
// and a way to create and open more projects.
#pragma once

#include "access/KS7_Access.h"

#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "project/tests/project_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

struct AccessF : prjtest::OpenProjectF {
    AccessF() { EXPECT_EQ(KS7_SelectProject(handle), 0); }

    uint16_t CreateAndOpen(const char* base, uint16_t subFolder) {
        KS7_JOB e{};
        std::strcpy(e.name, base);
        std::strcpy(e.baseName, base);
        e.attrB = subFolder ? 0 : 1;   // 0 asks for the sub-folder layout
        e.subFolderFlag = subFolder;
        if (subFolder) std::strcpy(e.subFolderName, base);
        EXPECT_EQ(KS7_Create(&e), 0);
        uint16_t h = 0;
        EXPECT_EQ(KS7_Open(&e, &h, 'E'), 0);
        return h;
    }
};
