/*
 * Checks how text is counted and converted in the two code pages the program knows, Big5 and
 * UTF-8. A table of byte strings goes through charCount(), with many rows about damaged text: a
 * cut or stray byte must count as a character and must not lead to reading past the end. The other
 * tests cover the choice of code page from a locale's codeset name and the conversion from UTF-8.
 * They need no shared state or order.
 */
#include "platform/application.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/codepage.h"
#include "platform/log_font.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

using namespace platform;

namespace {

struct CountCase {
    const char* name;
    std::string bytes;
    CodePage codePage;
    // Characters, not bytes: "A" followed by a lone lead byte counts as 2.
    int expected;
};

class CharCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CharCountTest, CountsWholeCharacters)
{
    EXPECT_EQ(charCount(GetParam().bytes, GetParam().codePage), GetParam().expected);
}

// "布拉格風景" in Big5 and in UTF-8, and cut or stray bytes at the ends.
INSTANTIATE_TEST_SUITE_P(
    ByteTables, CharCountTest,
    ::testing::Values(
        CountCase{"big5_caption", "\xA5\xAC\xA9\xD4\xAE\xE6\xAD\xB7\xB4\xBA", CodePage::Big5, 5},
        CountCase{"big5_ascii", "Wg", CodePage::Big5, 2},
        CountCase{"big5_cut_lead_at_end", "A\xA5", CodePage::Big5, 2},
        CountCase{"big5_trail_not_read", "\x81\x41\x42", CodePage::Big5, 2},
        CountCase{"big5_empty", "", CodePage::Big5, 0},
        CountCase{"big5_lead_0xFE", "\xFE\x40", CodePage::Big5, 1},
        CountCase{"big5_0x80_is_single", "\x80\x41", CodePage::Big5, 2},
        CountCase{"utf8_caption", "\xE5\xB8\x83\xE6\x8B\x89\xE6\xA0\xBC\xE9\xA2\xA8\xE6\x99\xAF", CodePage::Utf8, 5},
        CountCase{"utf8_ascii", "Wg", CodePage::Utf8, 2},
        CountCase{"utf8_cut_at_end", "A\xE5\xB8", CodePage::Utf8, 2},
        CountCase{"utf8_four_bytes", "\xF0\x9F\x98\x80x", CodePage::Utf8, 2},
        CountCase{"utf8_stray_continuation", "\x80\x80", CodePage::Utf8, 2},
        CountCase{"utf8_two_bytes", "\xC3\xA9", CodePage::Utf8, 1},
        CountCase{"utf8_empty", "", CodePage::Utf8, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePage, ChosenFromTheLocaleCodeset)
{
    EXPECT_EQ(codePageForCodeset("BIG5"), CodePage::Big5);
    EXPECT_EQ(codePageForCodeset("Big5-HKSCS"), CodePage::Big5);
    EXPECT_EQ(codePageForCodeset("UTF-8"), CodePage::Utf8);
    // The C locale's name for plain ASCII. Codesets that are not Big5 end up as UTF-8, which reads
    // ASCII unchanged.
    EXPECT_EQ(codePageForCodeset("ANSI_X3.4-1968"), CodePage::Utf8);
}

// The emoji literal is split before "b" because a hex escape takes in all hex digits that follow,
// and b is one.
TEST(CodePage, ConvertsToBig5AndReplacesWhatBig5CannotHold)
{
    const std::string caption = "\xE5\xB8\x83\xE6\x8B\x89\xE6\xA0\xBC\xE9\xA2\xA8\xE6\x99\xAF";
    EXPECT_EQ(toCodePage(caption, CodePage::Big5), "\xA5\xAC\xA9\xD4\xAE\xE6\xAD\xB7\xB4\xBA");
    // An emoji is not in Big5: one '?' for the whole character.
    EXPECT_EQ(toCodePage("a\xF0\x9F\x98\x80" "b", CodePage::Big5), "a?b");
    EXPECT_EQ(toCodePage(caption, CodePage::Utf8), caption);
}

}  // namespace
