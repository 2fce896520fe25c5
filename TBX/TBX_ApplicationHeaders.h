// The header and footer blocks of the application programs (filled by the application
// iterator before the application's first line), the decoder of an application's packed
// version word and the path splitter they use.
#pragma once

#include <cstdint>

#include "ODM_DbRefs.h"
#include "TBX_BasisData.h"

namespace ODM {
class DbDatabaseC;
}

namespace TBX {

// The fields of a packed version word: major bits 26-31, minor 19-25, build 0-11, and two
// fields of no settled meaning in bits 16-18 and 12-15.
class ApplicationVersionC {
public:
    explicit ApplicationVersionC(uint32_t word)
        : m_major(static_cast<uint16_t>((word >> 26) & 63u)),
          m_minor(static_cast<uint16_t>((word >> 19) & 127u)),
          m_build(static_cast<uint16_t>(word & 4095u)),
          m_fourth(static_cast<uint16_t>((word >> 16) & 7u)),
          m_fifth(static_cast<uint16_t>((word >> 12) & 15u)) {}
    uint16_t getMajor() const { return m_major; }
    uint16_t getMinor() const { return m_minor; }
    uint16_t getBuild() const { return m_build; }
    uint16_t getFourth() const { return m_fourth; }
    uint16_t getFifth() const { return m_fifth; }

private:
    uint16_t m_major, m_minor, m_build, m_fourth, m_fifth;
};

// Paths of kMaxSplitPath characters or more are not split.
inline constexpr uint32_t kMaxSplitPath = 775;

// Splits a path into drive (with its colon), directory (with its separators), file name and
// extension (from the last dot of the whole path, the dot included). "\", "/" and ":" end the
// directory; the first ":" ends the drive. Each output is a buffer of at least kMaxSplitPath
// bytes, set to "" first; a null, empty or too long path leaves all four empty.
void splitPath(const char* path, char* drive, char* directory, char* fileName, char* extension);

// Version (1226), application id (1225), the output file name (1224), the set-up's
// instrument height (88) and station point, the instrument texts (213, 214) and the job.
void fillSetupHeaderValues(BasisDataC& block, const ODM::DbApplicationRefC& application,
                           ODM::DbDatabaseC* database);

class ApplHeaderBasisC : public BasisDataC {
public:
    ~ApplHeaderBasisC() override = default;
};

class ApplicationHeaderC : public ApplHeaderBasisC {
public:
    explicit ApplicationHeaderC(uint32_t blockId) : m_blockId(blockId) {}
    // Clears the flags, then the application's time, version, id, the output file's name, the
    // set-up and instrument, the job and the named results of this header id. Returns 0.
    virtual int32_t fill(const ODM::DbApplicationRefC& application, ODM::DbDatabaseC* database);
    virtual uint32_t getBlockId() const { return m_blockId; }
    double getApplicationTime() const { return m_time; }

private:
    void fillHeaderData(const ODM::DbApplicationRefC& application, ODM::DbDatabaseC* database);
    void fillNamedResults(const ODM::DbApplicationRefC& application);

    double m_time = 0.0;
    uint32_t m_blockId;
};

class ApplFooterBasisC : public BasisDataC {
public:
    ~ApplFooterBasisC() override = default;
};

class ApplicationFooterC : public ApplFooterBasisC {
public:
    explicit ApplicationFooterC(uint32_t blockId) : m_blockId(blockId) {}
    // The job and the application's time; the flags are not cleared. Returns 0.
    virtual int32_t fill(const ODM::DbApplicationRefC& application, ODM::DbDatabaseC* database);
    virtual uint32_t getBlockId() const { return m_blockId; }
    double getApplicationTime() const { return m_time; }

private:
    double m_time = 0.0;
    uint32_t m_blockId;
};

}  // namespace TBX
