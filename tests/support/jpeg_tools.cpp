/*
 * Makes JPEG files for tests by running cjpeg, djpeg and wrjpgcom on files in a temporary
 * directory, and reads JPEGs back through libjpeg as quantised coefficients and saved markers. A
 * picture goes out as a PPM, is coded by cjpeg, passes through wrjpgcom if it needs a comment, and
 * comes back as bytes; djpeg takes the opposite way. The working files have fixed names, so a
 * later call with the same directory writes over those of an earlier one. Failures reach the
 * caller as std::runtime_error, including those that libjpeg reports by a long jump.
 */
#include "tests/support/jpeg_tools.h"

#include "files/libjpeg_support.h"
#include "tests/support/ppm.h"

#include <QProcess>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace testing_support {

using platform::Bitmap;

QByteArray runTool(const QString& program, const QStringList& arguments, const QString& outputFile)
{
    QProcess process;
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    const std::string command = (program + " " + arguments.join(' ')).toStdString();
    // A program that could not be started ends here too: waitForFinished returns false for it,
    // just as it does after 60 seconds.
    if (!process.waitForFinished(60000))
        throw std::runtime_error(command + ": did not run");
    // The exit code means something only after a normal exit, so a crash is asked about
    // separately.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(command + ": exited with " + std::to_string(process.exitCode()) + ": "
                                 + process.readAllStandardError().toStdString());
    // Empty when the output was sent to a file, since nothing then arrives through the pipe.
    return process.readAllStandardOutput();
}

Bitmap makeNoisyPhoto(int width, int height)
{
    Bitmap photo(width, height, platform::PixelFormat::Bgr24);
    // A fixed seed, so the same size gives the same picture in each run.
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double light = 120 + 60 * std::sin(x / 37.0) * std::cos(y / 29.0);
            const double texture = 20 * std::sin(x / 5.0 + y / 7.0);
            const double edge = (x + 2 * y) % 97 < 40 ? 30 : -30;
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                // The multiplication wraps at 32 bits. Only the top three bits are used below,
                // because the low bits of such a generator repeat after a few steps.
                noise = noise * 1664525u + 1013904223u;
                // The noise adds -4 to 3, and the edge has the opposite sign in green. At x = 0, y
                // = 0 light is 120, texture 0 and edge 30, so red lands in 146..153 and green in
                // 86..93.
                const double value = light + texture * (c + 1) / 3 + edge * (c == 1 ? -1 : 1) + double(noise >> 29) - 4;
                channel[c] = std::clamp(int(value), 0, 255);
            }
            photo.setPixel(x, y, platform::makeRgb(channel[0], channel[1], channel[2]));
        }
    return photo;
}

namespace {

Bytes readBytes(const QString& path)
{
    const std::string text = readFileBytes(path);
    return Bytes(text.begin(), text.end());
}

// Takes the place of libjpeg's own handler, which prints. Negative levels are warnings, the others
// trace messages; the count has to be kept here because the replaced handler was what kept it.
void countWarning(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++cinfo->err->num_warnings;
}

// Works on objects that the caller owns, since a libjpeg error jumps back to the setjmp below and
// runs no destructors on the way.
bool readAll(files::libjpeg::Decompressor* decoder, const Bytes* jpeg, JpegCoefficients* out)
{
    jpeg_decompress_struct* cinfo = &decoder->cinfo;
    decoder->errors.pub.emit_message = countWarning;
    if (setjmp(decoder->errors.jump))
        return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, jpeg->data(), static_cast<unsigned long>(jpeg->size()));
    // Has to be asked for before the header is read, or libjpeg drops the contents. The limit of
    // 0xFFFF is above the longest possible payload, 65533 bytes, so none is cut short.
    jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
    for (int n = 0; n < 16; ++n)
        jpeg_save_markers(cinfo, JPEG_APP0 + n, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    // Reads the file through its last scan, without dequantising or an inverse transform; the
    // markers and the warning count are complete only after it.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(cinfo);
    out->progressive = cinfo->progressive_mode;
    out->arithmetic = cinfo->arith_code;
    out->restartInterval = cinfo->restart_interval;
    out->colourSpace = cinfo->jpeg_color_space;
    out->maxH = cinfo->max_h_samp_factor;
    out->maxV = cinfo->max_v_samp_factor;
    for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next)
        out->markers.emplace_back(marker->marker,
                                  std::string(reinterpret_cast<const char*>(marker->data), marker->data_length));
    out->components.resize(std::size_t(cinfo->num_components));
    for (int c = 0; c < cinfo->num_components; ++c) {
        JpegCoefficients::Component& component = out->components[std::size_t(c)];
        component.h = cinfo->comp_info[c].h_samp_factor;
        component.v = cinfo->comp_info[c].v_samp_factor;
        // Blocks that cover the component, without the padding to whole MCUs. At 4:2:0 a picture
        // 20 pixels wide has 3 luma blocks across and 2 chroma blocks.
        component.across = int(cinfo->comp_info[c].width_in_blocks);
        component.down = int(cinfo->comp_info[c].height_in_blocks);
        component.blocks.resize(std::size_t(component.across) * std::size_t(component.down) * 64);
        for (int y = 0; y < component.down; ++y) {
            JBLOCKARRAY row = cinfo->mem->access_virt_barray(reinterpret_cast<j_common_ptr>(cinfo), arrays[c],
                                                             JDIMENSION(y), 1, FALSE);
            // The blocks of a row lie next to each other in memory, so one copy takes the whole
            // row.
            std::copy_n(&row[0][0][0], std::size_t(component.across) * 64,
                        component.blocks.begin() + std::ptrdiff_t(y) * component.across * 64);
        }
    }
    out->warnings = cinfo->err->num_warnings;
    return true;
}

}  // namespace

Bytes cjpeg(const TempDir& dir, const Bitmap& picture, const QStringList& options, const QString& comment)
{
    const QString ppm = dir.file("cjpeg-input.ppm");
    const QString jpeg = dir.file("cjpeg-output.jpg");
    writePpm(ppm, picture);
    runTool("cjpeg", options + QStringList{"-outfile", jpeg, ppm});
    if (!comment.isEmpty()) {
        const QString commented = dir.file("cjpeg-commented.jpg");
        // wrjpgcom writes the new file to its standard output, hence the output file given to
        // runTool.
        runTool("wrjpgcom", {"-comment", comment, jpeg}, commented);
        return readBytes(commented);
    }
    return readBytes(jpeg);
}

Bitmap djpeg(const TempDir& dir, const Bytes& jpeg, const QStringList& options)
{
    const QString input = dir.file("djpeg-input.jpg");
    const QString output = dir.file("djpeg-output.pnm");
    writeFileBytes(input, std::string(jpeg.begin(), jpeg.end()));
    runTool("djpeg", options + QStringList{"-pnm", "-outfile", output, input});
    return readPnm(output);
}

Bytes withQuantTableChangedBetweenScans(const TempDir& dir, const Bitmap& picture)
{
    const QString script = dir.file("scans.txt");
    writeFileBytes(script, "0;\n1;\n2;\n");
    const Bytes threeScans = cjpeg(dir, picture, {"-scans", script});
    // The second SOS marker.
    std::size_t second = 0;
    // Starts behind the SOI marker, so 0 can stand for "not found". In coded data 0xFF is followed
    // by a zero or a restart code, so this pair does not turn up there.
    for (std::size_t i = 2, found = 0; i + 1 < threeScans.size(); ++i)
        if (threeScans[i] == 0xFF && threeScans[i + 1] == 0xDA && ++found == 2) {
            second = i;
            break;
        }
    if (!second)
        throw std::runtime_error("cjpeg did not write three scans");
    // The length 67 is 2 length bytes, 1 table byte and 64 values. In the table byte the high half
    // 0 means 8-bit values and the low half 1 is the table's number.
    Bytes dqt{0xFF, 0xDB, 0x00, 67, 0x01};
    for (int i = 0; i < 64; ++i)
        dqt.push_back(std::uint8_t(3 + i));
    Bytes changed(threeScans.begin(), threeScans.begin() + std::ptrdiff_t(second));
    changed.insert(changed.end(), dqt.begin(), dqt.end());
    changed.insert(changed.end(), threeScans.begin() + std::ptrdiff_t(second), threeScans.end());
    return changed;
}

JpegCoefficients readJpegCoefficients(const Bytes& jpeg)
{
    // Lives here and not in readAll, so that its error state can still be formatted after the
    // jump.
    files::libjpeg::Decompressor decoder;
    JpegCoefficients coefficients;
    if (!readAll(&decoder, &jpeg, &coefficients)) {
        char message[JMSG_LENGTH_MAX];
        decoder.errors.pub.format_message(reinterpret_cast<j_common_ptr>(&decoder.cinfo), message);
        throw std::runtime_error(std::string("libjpeg cannot read the file: ") + message);
    }
    return coefficients;
}

}  // namespace testing_support
