// Writes geoid field files: a complete new file from a description (never over an existing
// one), or a block of samples into an existing file, growing its grid first when the block
// reaches beyond it, with the trailer repaired. Each write goes to a private draft beside the
// file that takes the file's place only when it is complete: a failure (a short write
// included) leaves the file as it was, where a write in place would leave it as far as
// written. One process-wide instance, never destroyed.
#pragma once

#include <cstdint>

#include "Bss_Hal/API_Base.h"
#include "grids/CVT_GeoidFile.h"

namespace CVT {

class GeoidWriterImplC : public API::ImplObjectC {
public:
    static GeoidWriterImplC& Instance();
    API::BaseC* GetApiObject() override;

    // The body of the field file supplies every header field; raster bytes (count x W of
    // them) or null for a raster of invalid samples. False when nothing was written.
    virtual bool CreateFieldFile(const char* path, const GeoidFieldFileImplC& file, const void* raster,
                                 uint32_t rasterSize);
    // Writes the block (area: bounds, spacings, offset, scale, columns and count; points in
    // row-major order) into the file. The points' N are raised by the difference of the
    // offsets. False when the file does not take the block; header errors raise id 60.
    virtual bool UpdateFieldFile(const char* path, const GeoidFileAreaImplC& area, GeoidRasterPntImplC* points);

private:
    GeoidWriterImplC() = default;
    ~GeoidWriterImplC() override = default;
};

// The public writer: it takes the public wrappers and passes their implementations. A
// wrapper made by the default constructor attaches the one process-wide writer; no wrapper
// ever deletes it.
class GeoidWriterC : public API::BaseC {
public:
    GeoidWriterC();
    GeoidWriterC(const GeoidWriterC&) = delete;
    GeoidWriterC& operator=(const GeoidWriterC&) = delete;
    ~GeoidWriterC() override;
    // The process-wide wrapper.
    static GeoidWriterC& GetInstance();
    bool CreateFieldFile(const char* path, const GeoidFieldFileC& file, const void* raster, uint32_t size) {
        return GeoidWriterImplC::Instance().CreateFieldFile(path, *file.GetImpl(), raster, size);
    }
    bool UpdateFieldFile(const char* path, const GeoidFileAreaC& area, GeoidRasterPntImplC* points) {
        return GeoidWriterImplC::Instance().UpdateFieldFile(path, *area.GetImpl(), points);
    }
    // The same with the implementations, for the library's own callers.
    bool CreateFieldFile(const char* path, const GeoidFieldFileImplC& file, const void* raster, uint32_t size) {
        return GeoidWriterImplC::Instance().CreateFieldFile(path, file, raster, size);
    }
    bool UpdateFieldFile(const char* path, const GeoidFileAreaImplC& area, GeoidRasterPntImplC* points) {
        return GeoidWriterImplC::Instance().UpdateFieldFile(path, area, points);
    }
};

}  // namespace CVT
