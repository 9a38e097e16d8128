/*
 * Turns the reason held in a SpliceError into the sentence shown to the user. Most reasons supply
 * only a phrase, which the fileIs lambda sets into the shared sentence; a changed size and a
 * changed source return complete sentences of their own.
 */
#include "app/keep_quality_messages.h"

#include "core/exception.h"

namespace app {

namespace {
// The message for most reasons: %s continues "這個 JPEG 檔".
const char* const kCannotKeep = "無法保留原畫質另存：這個 JPEG 檔%s，無法照原樣寫回。請改用「另存圖檔」。";
const char* const kSizeChanged = "無法保留原畫質另存：圖片的大小和原來的 JPEG 檔不同。";
const char* const kSourceChanged = "無法保留原畫質另存：原來的 JPEG 檔在開啟後已被更改或移走。請改用「另存圖檔」。";
}  // namespace

std::string keepQualityMessage(const files::SpliceError& error)
{
    using Reason = files::SpliceError::Reason;
    // Each phrase must read on directly from 這個 JPEG 檔 and carry no full stop, as the sentence
    // goes on after it.
    const auto fileIs = [](const std::string& what) { return platform::formatMessage(kCannotKeep, what); };
    switch (error.reason()) {
    case Reason::BrokenSegments: return fileIs("的標記區段殘缺");
    case Reason::SizeChanged: return kSizeChanged;
    // Formatted twice: a precision of 12 first gives 的樣本是 12 位元, which then becomes the phrase
    // inside the whole sentence.
    case Reason::Precision: return fileIs(platform::formatMessage("的樣本是 %d 位元", error.precision()));
    case Reason::NotEightBit: return fileIs("的樣本不是 8 位元");
    case Reason::Lossless: return fileIs("使用無失真編碼");
    case Reason::Hierarchical: return fileIs("使用階層式編碼");
    case Reason::HeightAfterData: return fileIs("的高度記在影像資料之後");
    case Reason::QuantTablesChanged: return fileIs("在掃描之間換了量化表");
    case Reason::UnusualScanOrder: return fileIs("的掃描順序特殊");
    case Reason::Arithmetic: return fileIs("使用算術編碼");
    case Reason::UnusualCoding: return fileIs("的編碼方式特殊");
    case Reason::UnusualColourSpace: return fileIs("的色彩空間特殊");
    case Reason::UnusualSampling: return fileIs("的色度取樣比例特殊");
    case Reason::UnusualBlockLayout: return fileIs("的區塊排列特殊");
    case Reason::SourceChanged: return kSourceChanged;
    }
    // Not reached: every reason has its words above.
    return fileIs("");
}

}  // namespace app
