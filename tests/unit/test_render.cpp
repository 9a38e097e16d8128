#include "render/text_metrics.h"

#include <gtest/gtest.h>

namespace {

struct CharSizeCase {
    const char* name;
    std::string text;
    std::int32_t width;
    std::optional<std::int32_t> expected;
};

class CharSizeTest : public ::testing::TestWithParam<CharSizeCase> {};

TEST_P(CharSizeTest, SharesTheWidthAmongTheCharacters)
{
    EXPECT_EQ(render::charSize(GetParam().text, GetParam().width, platform::CodePage::Big5), GetParam().expected);
}

const std::string kCaptionBig5 = "\xA5\xAC\xA9\xD4\xAE\xE6\xAD\xB7\xB4\xBA";  // five characters

INSTANTIATE_TEST_SUITE_P(
    Widths, CharSizeTest,
    ::testing::Values(CharSizeCase{"exact", kCaptionBig5, 125, 25}, CharSizeCase{"truncated", kCaptionBig5, 124, 24},
                      CharSizeCase{"negative_toward_zero", kCaptionBig5, -7, -1},
                      CharSizeCase{"zero_width", kCaptionBig5, 0, 0}, CharSizeCase{"ascii", "Wg", 51, 25},
                      CharSizeCase{"empty_text_has_no_share", "", 125, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
