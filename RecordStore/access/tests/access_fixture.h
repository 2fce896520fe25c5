// The fixture of the access-layer tests: the project layer's open project "P", selected,
// and a way to create and open more projects.
#pragma once

#include "access/KS7_Access.h"
#include "access/KS7_Insert.h"

#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "project/tests/project_test_util.h"
#include "records/KS7_Params.h"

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

    // A code group (type 14) or a code descriptor (15) of the group in table 6: its key.
    static uint32_t AddCodeListRecord(int32_t type, const char* name, uint32_t group) {
        KS7_PROJECT* c = KS7_CurrentContext();
        KS7_TABLE* t = &c->tables[6];
        char* text = type == 14 ? c->codeGroupRow.keyText : c->codeDescriptorRow.keyText;
        if (type == 15) c->codeDescriptorRow.rec.groupKey = group;
        EXPECT_EQ(KS7_MakeCodeListName(text, KS7_KEYTEXT_SIZE, KS7_RecordType(type)->tag, name, group, 0), 0);
        t->recKind = uint8_t(KS7_RecordType(type)->tag);
        EXPECT_EQ(KS7_TblInsert(t, KS7_FieldList(type)), 0);
        return uint32_t(t->curRecord);
    }
    // A code instance of the descriptor attached to (kind, owner) in table 14.
    static void AddCodeInstance(uint8_t kind, uint32_t owner, uint32_t descriptor) {
        KS7_PROJECT* c = KS7_CurrentContext();
        c->codeInstanceRow = KS7_CODEINSTANCE{};
        c->codeInstanceRow.parentKind = kind;
        c->codeInstanceRow.parentKey = owner;
        c->codeInstanceRow.field3 = descriptor;
        c->tables[14].recKind = 46;
        EXPECT_EQ(KS7_InsertRecord(14, KS7_FieldList(49)), 0);
    }
};
