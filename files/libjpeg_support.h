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
#include "files/byte_sink.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>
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

// The encoder's output, handed to a ByteSink a buffer at a time. A sink that
// throws stops libjpeg through its error exit (no exception crosses the C
// library); the caller then rethrows what the sink threw.
class SinkDestination {
public:
    explicit SinkDestination(ByteSink& sink) : sink_(sink), buffer_(kBufferBytes) { manager_.self = this; }
    SinkDestination(const SinkDestination&) = delete;
    SinkDestination& operator=(const SinkDestination&) = delete;

    // After jpeg_create_compress.
    void attach(jpeg_compress_struct* cinfo)
    {
        manager_.pub.init_destination = &SinkDestination::start;
        manager_.pub.empty_output_buffer = &SinkDestination::flushFull;
        manager_.pub.term_destination = &SinkDestination::finish;
        cinfo->dest = &manager_.pub;
    }
    // When the encoder failed: the sink's own error, if it was the sink's.
    void rethrowSinkFailure() const
    {
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    static constexpr std::size_t kBufferBytes = std::size_t(256) << 10;
    struct Manager {
        jpeg_destination_mgr pub;
        SinkDestination* self;
    };

    static SinkDestination& of(j_compress_ptr cinfo) { return *reinterpret_cast<Manager*>(cinfo->dest)->self; }
    void rewind()
    {
        manager_.pub.next_output_byte = buffer_.data();
        manager_.pub.free_in_buffer = buffer_.size();
    }
    bool put(std::size_t count) noexcept
    {
        try {
            sink_.write(std::span<const std::uint8_t>(buffer_.data(), count));
            return true;
        } catch (...) {
            failure_ = std::current_exception();
            return false;
        }
    }
    static void start(j_compress_ptr cinfo) { of(cinfo).rewind(); }
    static boolean flushFull(j_compress_ptr cinfo)
    {
        SinkDestination& self = of(cinfo);
        // A full buffer is written whole, whatever free_in_buffer says.
        if (!self.put(self.buffer_.size()))
            cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
        self.rewind();
        return TRUE;
    }
    static void finish(j_compress_ptr cinfo)
    {
        SinkDestination& self = of(cinfo);
        if (!self.put(self.buffer_.size() - self.manager_.pub.free_in_buffer))
            cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }

    ByteSink& sink_;
    std::vector<JOCTET> buffer_;
    Manager manager_{};
    std::exception_ptr failure_;
};

}  // namespace files::libjpeg
