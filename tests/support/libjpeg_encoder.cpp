/*
 * Codes raw samples into a JPEG in memory with libjpeg, using the settings of a LibjpegCoding.
 * encodeWithLibjpeg owns the compressor and the output buffer, and encode drives libjpeg and
 * reports an error as false, which the caller turns into an exception with libjpeg's message. The
 * order of the calls in encode matters: defaults, then colour space, then the settings that build
 * on it, then the start.
 */
#include "tests/support/libjpeg_encoder.h"

#include "files/libjpeg_restarts.h"
#include "files/libjpeg_support.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testing_support {

namespace {

// An input that is not listed throws here, before libjpeg has been given any work.
int samplesPerPixel(J_COLOR_SPACE input)
{
    switch (input) {
    case JCS_GRAYSCALE:
        return 1;
    case JCS_RGB:
        return 3;
    case JCS_CMYK:
        return 4;
    default:
        throw std::invalid_argument("samples must be gray, RGB or CMYK");
    }
}

// Holds only plain data, so libjpeg's jump back on an error skips no destructor.
bool encode(files::libjpeg::Compressor* encoder, const std::uint8_t* samples, int width, int height,
            const LibjpegCoding* coding, int components, unsigned char** buffer, unsigned long* size)
{
    jpeg_compress_struct* cinfo = &encoder->cinfo;
    // Set before the compressor is created, because creating it can already fail.
    if (setjmp(encoder->errors.jump))
        return false;
    jpeg_create_compress(cinfo);
    // With a null buffer libjpeg allocates the memory itself and enlarges it as the file grows;
    // the final address and size are stored when compression finishes.
    jpeg_mem_dest(cinfo, buffer, size);
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->input_components = components;
    cinfo->in_color_space = coding->input;
    jpeg_set_defaults(cinfo);
    // The colour space first: choosing it resets the sampling and the Adobe segment.
    if (coding->stored != JCS_UNKNOWN)
        jpeg_set_colorspace(cinfo, coding->stored);
    if (coding->fullSampling)
        for (int i = 0; i < cinfo->num_components; ++i)
            cinfo->comp_info[i].h_samp_factor = cinfo->comp_info[i].v_samp_factor = 1;
    if (coding->adobeMarker)
        cinfo->write_Adobe_marker = *coding->adobeMarker ? TRUE : FALSE;
    // TRUE holds the quantisers to 255, so the tables stay valid for baseline files at low
    // qualities.
    jpeg_set_quality(cinfo, coding->quality, TRUE);
    // The scan script depends on the number of components and the colour space, so both must be
    // settled by now.
    if (coding->progressive)
        jpeg_simple_progression(cinfo);
    cinfo->arith_code = coding->arithmetic ? TRUE : FALSE;
    cinfo->restart_interval = coding->restartInterval;
    files::libjpeg::PerScanRestarts restarts;
    if (!coding->restartPerScan.empty())
        cinfo->restart_interval = coding->restartPerScan.front();
    jpeg_start_compress(cinfo, TRUE);
    // The first scan's pass is already prepared: its interval is set above.
    if (!coding->restartPerScan.empty())
        restarts.install(cinfo, coding->restartPerScan);
    const std::size_t rowLength = std::size_t(width) * std::size_t(components);
    while (cinfo->next_scanline < cinfo->image_height) {
        // The cast is needed because libjpeg's row type is not const. Rows follow each other
        // without padding: 5 RGB pixels take 15 bytes, so row 2 starts at byte 30.
        JSAMPROW row = const_cast<JSAMPROW>(samples + std::size_t(cinfo->next_scanline) * rowLength);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

Bytes encodeWithLibjpeg(const std::uint8_t* samples, int width, int height, const LibjpegCoding& coding)
{
    const int components = samplesPerPixel(coding.input);
    files::libjpeg::Compressor encoder;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool coded = encode(&encoder, samples, width, height, &coding, components, &buffer, &size);
    Bytes file;
    if (coded)
        file.assign(buffer, buffer + size);
    // libjpeg took this memory with malloc, so it goes back through free, after the bytes were
    // copied.
    std::free(buffer);
    if (!coded) {
        char message[JMSG_LENGTH_MAX];
        encoder.errors.pub.format_message(reinterpret_cast<j_common_ptr>(&encoder.cinfo), message);
        throw std::runtime_error(std::string("libjpeg could not code the picture: ") + message);
    }
    return file;
}

}  // namespace testing_support
