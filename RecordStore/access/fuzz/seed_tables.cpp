// Writes the seed files of the access fuzzer into the folder given as the argument: tables
// 1, 6, 8, 10, 12, 16 and 18 of a project written through the store (selector byte, then
// the file).
#include "access/KS7_Access.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "records/KS7_CodeRecords.h"
#include "records/KS7_Params.h"
#include "project/KS7_FeatureGeometry.h"
#include "GMP_Line.h"
#include "GMP_Point.h"
#include "GMP_Polyline.h"
#include "GMP_Ring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Answers 2 without a folder argument, 1 when a step of the store fails and 0 when done. The
// folder must exist already, because the output streams do not create it.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    char dir[] = "/tmp/ks7seedXXXXXX";
    if (!::mkdtemp(dir)) return 1;
    std::string run = std::string(dir) + "/run", work = std::string(dir) + "/work";
    ::mkdir(run.c_str(), 0700);
    ::mkdir(work.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    uint16_t h = 0;
    KS7_JOB e{};
    std::strcpy(e.name, "S");
    std::strcpy(e.baseName, "S");
    // A value of 0 would ask for the sub-folder layout.
    e.attrB = 1;
    // KS7_InitProcess answers true for success, the other calls 0, hence the single negation. The
    // chain stops at the first failure, so each call can rely on the ones before it.
    if (!KS7_InitProcess(true) || KS7_SetWorkDB(work.c_str()) || KS7_Create(&e) || KS7_Open(&e, &h, 'E')) return 1;
    // The record buffers live in this context. The field lists refer to them, so setting a member
    // of c below changes what the next insert stores.
    KS7_PROJECT* c = KS7_CurrentContext();
    // Closes a table and writes its file behind the fuzzer's selector byte.
    auto WriteSeed = [&](int32_t table, char sel) {
        // Closing comes first because pages may be held in memory until then; the file read next
        // would otherwise be incomplete.
        KS7_TblClose(&c->tables[table]);
        const std::string name = table == 16 ? KS7_FeatureTableFileName() : KS7_TableFileName(table);
        std::ifstream in(BSS::OS::NativePath(name), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(std::string(argv[1]) + "/table" + std::to_string(table) + ".bin", std::ios::binary);
        // The fuzzer takes this byte off again and writes only the rest as the table file.
        out.write(&sel, 1);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    };
    uint8_t block[40];
    // Filler for all the data blocks. The longest use is 33 bytes (i = 11, times 3), so the 40
    // bytes suffice; a higher record count needs a larger block.
    for (int i = 0; i < 40; ++i) block[i] = uint8_t(i);
    for (int32_t table : {8, 10, 12}) {
        if (KS7_CreateTable(table)) return 1;
        KS7_TABLE* t = &c->tables[table];
        uint8_t types[8];
        int32_t n = KS7_TypesOfTable(table, types);
        // The types take turns through i % n, so records of different types are mixed in one file.
        for (int i = 0; i < 12; ++i) {
            int32_t type = types[i % n];
            const KS7_ACCESSTYPE* a = KS7_AccessType(type);
            KS7_FIELD* list = KS7_FieldList(type);
            if (type == 42) c->application.rec.applKind = uint32_t(i % 3);
            // Odd i stores R, which the fuzzer's result filter asks for, and even i stores S.
            if (type == 41) std::strcpy(c->pointResult.rec.roleName, i % 2 ? "R" : "S");
            for (int32_t k = 0; k < a->n; ++k)
                if (a->rows[k].letter == 'B' && a->rows[k].offset < a->callerSize) {
                    list[k].value = block;
                    // Lengths run from 0 to 33 in steps of 3, so the very first record covers the
                    // empty block.
                    list[k].length = uint16_t(i * 3);
                }
            const KS7_RECORDTYPE* rt = KS7_RecordType(type);
            // The insert takes the kind from the table, not from the list, so it is set anew
            // whenever the type changes. Types without a tag store 0.
            t->recKind = rt->tag == KS7_NO_TAG ? 0 : uint8_t(rt->tag);
            if (KS7_TblInsert(t, list)) return 1;
            // The lists belong to the store and are used again for the next record of the type, so
            // they must not keep pointing at the local block.
            for (int32_t k = 0; k < a->n; ++k)
                if (a->rows[k].letter == 'B') list[k].value = nullptr, list[k].length = 0;
        }
        // The bytes 0, 1 and 2 are indexes into the fuzzer's table list and leave its filter and
        // limit bits clear.
        WriteSeed(table, char(table == 8 ? 0 : table == 10 ? 1 : 2));
    }
    // The code list (6) and the coordinate systems (18): names of two spellings, stamps.
    for (int32_t table : {6, 18}) {
        if (KS7_CreateTable(table)) return 1;
        KS7_TABLE* t = &c->tables[table];
        uint8_t types[8];
        int32_t n = KS7_TypesOfTable(table, types);
        for (int i = 0; i < 14; ++i) {
            int32_t type = types[i % n];
            // Oak goes to i = 0, 3, 6, 9 and 12, WGS to the other nine, so names can repeat and
            // searches can meet equal ones.
            const char* name = i % 3 ? "WGS" : "Oak";
            switch (type) {
            case 14: KS7_MakeCodeListName(c->codeGroupRow.keyText, KS7_KEYTEXT_SIZE, 3, name, 0, 0); break;
            case 15:
                c->codeDescriptorRow.rec.useKind = uint32_t(i);
                KS7_MakeCodeListName(c->codeDescriptorRow.keyText, KS7_KEYTEXT_SIZE, 4, name, 1, uint8_t(i % 3));
                break;
            case 17:
                c->codeAttributeDescriptorRow.rec.descriptorKey = uint32_t(i % 4);
                KS7_MakeCodeListName(c->codeAttributeDescriptorRow.keyText, KS7_KEYTEXT_SIZE, 5, name, 0, 0);
                break;
            case 20: std::strcpy(c->transformationSetRow.rec.name, name); break;
            case 21: std::strcpy(c->transformationRow.name, name); break;
            case 22: std::strcpy(c->projectionRow.name, name); break;
            // The stamp follows the parity of i, so that ellipsoids can differ by name, by stamp
            // or by both.
            case 23: std::strcpy(c->ellipsoidRow.name, name), c->ellipsoidRow.stamp = i % 2; break;
            case 32: std::strcpy(c->geoidModelRow.name, name); break;
            // These rows are keyed by the text of an owner key, 0 to 2, instead of a name.
            case 36: KS7_OwnerKeyToText(uint32_t(i % 3), c->controlPointPairRow.keyText); break;
            case 40: std::strcpy(c->lgrmModelRow.name, name); break;
            default: break;
            }
            // Unlike the loop above, this relies on every type of tables 6 and 18 having a tag.
            t->recKind = uint8_t(KS7_RecordType(type)->tag);
            if (KS7_TblInsert(t, KS7_FieldList(type))) return 1;
        }
        // Bit 7 selects this pair of tables and bit 0 decides between them: 0x81 is table 6, 0x80
        // table 18.
        WriteSeed(table, char(table == 6 ? 0x81 : 0x80));
    }
    // Table 1: points of three ids, abstract, technical and combined records.
    if (KS7_CreateTable(1)) return 1;
    KS7_TABLE* t1 = &c->tables[1];
    const uint16_t kinds[3] = {KS7_POINT_ABSTRACT, KS7_POINT_TECHNICAL, KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL};
    for (int i = 0; i < 9; ++i) {
        KS7_POINTBUFFER& b = c->point;
        // The buffer is shared by all the rounds; without the reset, values of the previous point
        // would be stored again.
        b = KS7_POINTBUFFER{};
        // P10 comes before P2 as plain text but after it by number, which exercises the order of
        // the point ids.
        const char* ids[3] = {"P1", "P2", "P10"};
        // The last two arguments change with i, so one id gets several keys: P1 is made with 0 and
        // 0, then 1 and 3, then 0 and 6.
        if (KS7_MakePointKey(b.pointKeyText, ids[i % 3], uint8_t(i % 2), uint8_t(i))) return 1;
        // Uses the same index as the ids, so P1 is always abstract, P2 technical and P10 both.
        b.flags = kinds[i % 3];
        b.time = i;
        b.classA = uint8_t(i);
        KS7_FIELD* list = KS7_FieldList(28);
        list[40].value = block;
        list[40].length = uint16_t(i);
        t1->recKind = 0;
        if (KS7_TblInsert(t1, list)) return 1;
        list[40].value = nullptr;
        list[40].length = 0;
    }
    WriteSeed(1, 3);
    // Table 16: features with point, polyline and area geometry, and a feature relation.
    if (KS7_CreateTable(16)) return 1;
    KS7_TABLE* t16 = &c->tables[16];
    for (int i = 0; i < 6; ++i) {
        KS7_FEATURE& f = c->feature;
        f.copyFields(KS7_FEATURE());
        // Six features share four ids: F0 and F1 occur twice, so searches by id meet duplicates.
        std::snprintf(f.id, sizeof f.id, "F%d", i % 4);
        f.value1 = i;
        // Must agree with the geometry built below: 1 for the point, 4 for the polyline, 6 for the
        // area.
        f.geometryType = uint32_t(i % 3 == 0 ? 1 : i % 3 == 1 ? 4 : 6);
        GMP::RefPtrC<GMP::GeometryC> g;
        if (i % 3 == 0) {
            g = new GMP::Point3DC(i, i, 0);
        } else {
            GMP::RefPtrC<GMP::PolycurveC> curve;
            if (i % 3 == 1) curve = new GMP::Polyline2DC();
            else curve = new GMP::Area2DC();
            GMP::RefPtrC<GMP::RingC> ring(new GMP::RingC());
            // A polyline takes the segments itself; for an area they go into the ring, which is
            // added to it afterwards.
            GMP::PolycurveC* target = i % 3 == 1 ? curve.Get() : static_cast<GMP::PolycurveC*>(ring.Get());
            // The last corner repeats the first, so the three segments form a closed triangle, as
            // the ring needs.
            const double v[4][2] = {{0, 0}, {4, 0}, {4, 3}, {0, 0}};
            for (int k = 0; k < 3; ++k) {
                GMP::RefPtrC<GMP::LineC> l(
                    new GMP::LineC(GMP::Point3DC(v[k][0], v[k][1], 0), GMP::Point3DC(v[k + 1][0], v[k + 1][1], 0)));
                target->AppendSegment(l.Get());
            }
            if (i % 3 == 2) static_cast<GMP::Area2DC*>(curve.Get())->AddRing(ring);
            g = GMP::RefPtrC<GMP::GeometryC>(curve.Get());
        }
        uint16_t n = 0;
        uint8_t* bytes = nullptr;
        // Hands back an allocated buffer that the caller owns; it is freed below, once the insert
        // has used it.
        if (KS7_WriteFeatureGeometry(g, {}, {}, &n, &bytes)) return 1;
        KS7_FIELD* list = KS7_FieldList(9);
        list[18].value = block, list[18].length = uint16_t(i * 2);
        list[KS7_FEATURE_GEOMETRY_FIELD].value = bytes, list[KS7_FEATURE_GEOMETRY_FIELD].length = n;
        t16->recKind = 50;
        // The answer is kept, not tested at once, so that the list is cleared and the buffer freed
        // on failure too.
        const int32_t w = KS7_TblInsert(t16, list);
        list[18].value = nullptr, list[18].length = 0;
        list[KS7_FEATURE_GEOMETRY_FIELD].value = nullptr, list[KS7_FEATURE_GEOMETRY_FIELD].length = 0;
        std::free(bytes);
        if (w) return 1;
        // One relation is placed after the third feature, so a walk by record number meets another
        // kind between features.
        if (i == 2) {
            t16->recKind = 51;
            if (KS7_TblInsert(t16, KS7_FieldList(11))) return 1;
        }
    }
    // Bit 6 alone: table 16 without filters and without scan limit.
    WriteSeed(16, char(0x40));
    KS7_Close(h);
    KS7_InitProcess(false);
    return 0;
}
