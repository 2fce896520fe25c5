// DbDatabaseInfoC: the summary record of one job database as the storage lists it (name,
// job name, creator, comment, date, type words, size, three flags, extra text).
//
// A plain value: the wrapper owns its record. Every text setter copies at most the field's
// length and always ends the field with a NUL.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "ODM_Database.h"

namespace ODM {

class DbDatabaseInfoC : public API::BaseC {
public:
    static constexpr const char* SOURCE = "ODM_DbDatabaseInfo";

    DbDatabaseInfoC();
    explicit DbDatabaseInfoC(DatabaseInfoC* impl);
    DbDatabaseInfoC(const DbDatabaseInfoC& other);
    DbDatabaseInfoC& operator=(const DbDatabaseInfoC& other);
    ~DbDatabaseInfoC() override = default;

    // The storage's name of the database (at most 64 characters).
    const char* getName() const;
    void setName(const char* name);
    const char16_t* getJobName() const;
    void setJobName(const char16_t* name);
    const char16_t* getCreator() const;
    void setCreator(const char16_t* creator);
    const char16_t* getComment() const;
    void setComment(const char16_t* comment);
    double getDate() const;
    void setDate(double date);
    int32_t getJobType() const;
    void setJobType(int32_t type);
    int32_t getJobSubType() const;
    void setJobSubType(int32_t type);
    int32_t getSize() const;
    void setSize(int32_t size);
    uint8_t getFlag1() const;
    void setFlag1(uint8_t flag);
    uint8_t getFlag2() const;
    void setFlag2(uint8_t flag);
    uint8_t getFlag3() const;
    void setFlag3(uint8_t flag);
    // The job's sub-folder name as stored (at most 64 characters).
    const char* getExtraText() const;
    void setExtraText(const char* text);

    // Empties the texts, zeroes the date and flags 1 and 2, sets flag 3 to the record store's
    // sub-folder layout flag; the type words and the size stay.
    void clear();

    // The name of a job-attachment folder of the record store ("" for an unknown kind).
    static const char* getAttachmentFolderName(uint8_t kind);

    DatabaseInfoC* GetImpl() const;

private:
    DatabaseInfoC& rec() const { return *GetImpl(); }
};

}  // namespace ODM
