#pragma once

// Why a JPEG cannot be saved with its original's coded blocks kept. The
// codecs only name the reason; the window words it for the user.

#include <stdexcept>

namespace files {

class SpliceError : public std::runtime_error {
public:
    enum class Reason {
        BrokenSegments,      // the segments before or between the scans do not hold together
        SizeChanged,         // the picture is no longer the original's size
        Precision,           // samples of precision() bits, as the frame says
        NotEightBit,         // samples of another precision, as libjpeg finds
        Lossless,
        Hierarchical,
        HeightAfterData,     // the height comes in a DNL segment
        QuantTablesChanged,  // between scans
        UnusualScanOrder,
        Arithmetic,
        UnusualCoding,
        UnusualColourSpace,
        UnusualSampling,
        UnusualBlockLayout,
        SourceChanged,       // the opened file was changed or removed since
    };

    explicit SpliceError(Reason reason, int precision = 0)
        : std::runtime_error("the JPEG's coding cannot be written back"), reason_(reason), precision_(precision)
    {
    }

    Reason reason() const { return reason_; }
    // Bits per sample, for Reason::Precision.
    int precision() const { return precision_; }

private:
    Reason reason_;
    int precision_;
};

}  // namespace files
