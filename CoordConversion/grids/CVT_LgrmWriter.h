// Writes LGRM field files: a new file from a header (never over an existing one), or a
// block of points into an existing file, growing its grid first when the block reaches
// beyond it, with the trailer repaired. Each write goes to a private draft beside the file
// that takes the file's place only when it is complete. One process-wide instance, never
// destroyed.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "grids/CVT_LgrmFile.h"

namespace CVT {

class LGRMWriterImplC : public API::ImplObjectC {
public:
    static LGRMWriterImplC& Instance();
    API::BaseC* GetApiObject() override;

    // The reader's header describes the file; data (the raster, possibly followed by
    // subgrids) or null for a raster of no-data points.
    virtual bool CreateFieldFile(const char* path, const LgrmFieldFileImplC& file, const void* data,
                                 uint32_t size);
    // Writes the block (area with rows x columns points of exactly W bytes each, stored
    // against the given base values) into the file; the points are re-based to the file's
    // base values in place. False when the file does not take the block; header errors raise
    // id 70.
    virtual bool UpdateFieldFile(const char* path, const LgrmFileAreaImplC& area, const LgrmFileBaseValueImplC* bases,
                                 LgrmDiffValueImplC* points, uint8_t factors);

private:
    LGRMWriterImplC() = default;
    ~LGRMWriterImplC() override = default;
};

// The public writer: it takes the public wrappers and passes their implementations. A
// wrapper made by the default constructor attaches the one process-wide writer; no wrapper
// ever deletes it.
class LGRMWriterC : public API::BaseC {
public:
    LGRMWriterC();
    LGRMWriterC(const LGRMWriterC&) = delete;
    LGRMWriterC& operator=(const LGRMWriterC&) = delete;
    ~LGRMWriterC() override;
    static LGRMWriterC& GetInstance();
    bool CreateFieldFile(const char* path, const LgrmFieldFileC& file, const void* data, uint32_t size) {
        return LGRMWriterImplC::Instance().CreateFieldFile(path, *file.GetImpl(), data, size);
    }
    bool UpdateFieldFile(const char* path, const LgrmFileAreaC& area, const LgrmFileBaseValueImplC* bases,
                         LgrmDiffValueImplC* points, uint8_t factors) {
        return LGRMWriterImplC::Instance().UpdateFieldFile(path, *area.GetImpl(), bases, points, factors);
    }
    // The same with the implementations, for the library's own callers.
    bool CreateFieldFile(const char* path, const LgrmFieldFileImplC& file, const void* data, uint32_t size) {
        return LGRMWriterImplC::Instance().CreateFieldFile(path, file, data, size);
    }
    bool UpdateFieldFile(const char* path, const LgrmFileAreaImplC& area, const LgrmFileBaseValueImplC* bases,
                         LgrmDiffValueImplC* points, uint8_t factors) {
        return LGRMWriterImplC::Instance().UpdateFieldFile(path, area, bases, points, factors);
    }
};

}  // namespace CVT
