#pragma once

// A restart interval for each scan of a file libjpeg writes: it writes a DRI
// segment before a scan whose interval differs from the last one written, so
// the interval is set before each pass, for the scan whose header comes next.

#include <algorithm>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE
#include <vector>
#include <jpeglib.h>
#include <jpegint.h>  // no include guard: included here only

namespace files::libjpeg {

class PerScanRestarts {
public:
    // After jpeg_start_compress or jpeg_write_coefficients; `intervals` (one
    // for each scan, the last one for any further scans) and this object
    // must outlive jpeg_finish_compress. Takes cinfo->client_data.
    void install(j_compress_ptr cinfo, const std::vector<unsigned>& intervals)
    {
        intervals_ = &intervals;
        cinfo->client_data = this;
        prepare_ = cinfo->master->prepare_for_pass;
        cinfo->master->prepare_for_pass = prepareWithRestart;
        writeScanHeader_ = cinfo->marker->write_scan_header;
        cinfo->marker->write_scan_header = countScanHeader;
    }

private:
    static void prepareWithRestart(j_compress_ptr cinfo)
    {
        auto* self = static_cast<PerScanRestarts*>(cinfo->client_data);
        const std::vector<unsigned>& intervals = *self->intervals_;
        cinfo->restart_interval = intervals[std::min(self->headersWritten_, intervals.size() - 1)];
        self->prepare_(cinfo);
    }

    static void countScanHeader(j_compress_ptr cinfo)
    {
        auto* self = static_cast<PerScanRestarts*>(cinfo->client_data);
        self->writeScanHeader_(cinfo);
        ++self->headersWritten_;
    }

    const std::vector<unsigned>* intervals_ = nullptr;
    std::size_t headersWritten_ = 0;
    void (*prepare_)(j_compress_ptr) = nullptr;
    void (*writeScanHeader_)(j_compress_ptr) = nullptr;
};

}  // namespace files::libjpeg
