#pragma once

// What every user of libjpeg's classic interface in this folder shares: an
// error manager that jumps back on errors and keeps quiet about warnings, and
// RAII holders for the library's objects.
//
// libjpeg reports errors through a callback that must not return. It jumps
// back with longjmp, never with a C++ exception through the C library. The
// functions that call setjmp hold only plain data, so the jump skips no
// destructor; the libjpeg objects are owned by the holders in their callers.

#include "core/exception.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <new>
#include <jpeglib.h>

namespace files::libjpeg {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

inline void jumpOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings (a cut file, a damaged marker) and trace messages are not shown.
inline void ignoreMessage(j_common_ptr, int) {}
inline void ignoreOutput(j_common_ptr) {}

inline void installErrorManager(jpeg_common_struct& cinfo, ErrorManager& errors)
{
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jumpOnError;
    errors.pub.emit_message = ignoreMessage;
    errors.pub.output_message = ignoreOutput;
}

[[noreturn]] inline void throwJpegError(const ErrorManager& errors)
{
    throw platform::Exception(platform::formatMessage("JPEG error #%d", errors.pub.msg_code));
}

// Owns a libjpeg object: destroyed on every way out. Zero-initialised, so
// destroying one whose creation failed is harmless.
template <typename Info, void (*destroy)(Info*)>
struct LibjpegObject {
    LibjpegObject() { installErrorManager(*reinterpret_cast<jpeg_common_struct*>(&cinfo), errors); }
    ~LibjpegObject() { destroy(&cinfo); }
    LibjpegObject(const LibjpegObject&) = delete;
    LibjpegObject& operator=(const LibjpegObject&) = delete;

    Info cinfo{};
    ErrorManager errors{};
};

using Decompressor = LibjpegObject<jpeg_decompress_struct, jpeg_destroy_decompress>;
using Compressor = LibjpegObject<jpeg_compress_struct, jpeg_destroy_compress>;

// The encoder's output buffer. The first one is ours; libjpeg replaces it by
// a larger one of its own (malloc) if the picture does not fit.
struct OutputBuffer {
    explicit OutputBuffer(std::size_t capacity)
        : first(static_cast<unsigned char*>(std::malloc(capacity))), current(first), size(capacity)
    {
        if (!first)
            throw std::bad_alloc();
    }
    ~OutputBuffer()
    {
        if (current != first)
            std::free(current);
        std::free(first);
    }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    unsigned char* first;
    unsigned char* current;
    unsigned long size;
};

}  // namespace files::libjpeg
