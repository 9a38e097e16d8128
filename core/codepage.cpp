/*
 * Picks UTF-8 or Big5 from the locale's codeset name, then counts and converts text for that
 * choice. Counting and conversion take the code page as an argument rather than asking the locale.
 * Both step through text by the length a character's first byte announces, without checking the
 * bytes that follow it while stepping.
 */
#include "core/codepage.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <iconv.h>
#include <langinfo.h>
#include <memory>

namespace platform {

CodePage codePageForCodeset(std::string_view codeset)
{
    std::string name;
    for (char c : codeset)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += char(std::toupper(static_cast<unsigned char>(c)));
    // Punctuation and case are gone by now, so "Big5-HKSCS" has become "BIG5HKSCS" and matches by
    // its prefix; an empty name gives UTF-8.
    return name.rfind("BIG5", 0) == 0 ? CodePage::Big5 : CodePage::Utf8;
}

CodePage activeCodePage()
{
    // Reports the "C" locale's codeset until the program has called setlocale.
    return codePageForCodeset(nl_langinfo(CODESET));
}

namespace {

// Length in bytes that a UTF-8 lead byte announces; 1 for anything else.
int utf8SequenceLength(unsigned char byte)
{
    if (byte >= 0xF0 && byte <= 0xF7)
        return 4;
    if (byte >= 0xE0)
        return byte <= 0xEF ? 3 : 1;
    if (byte >= 0xC0)
        return 2;
    return 1;
}

}  // namespace

bool isLeadByte(unsigned char byte, CodePage codePage)
{
    if (codePage == CodePage::Big5)
        return byte >= 0x81 && byte <= 0xFE;
    return utf8SequenceLength(byte) > 1;
}

int charCount(std::string_view bytes, CodePage codePage)
{
    int count = 0;
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        std::size_t length = 1;
        if (codePage == CodePage::Big5)
            length = isLeadByte(byte, codePage) ? 2 : 1;
        else
            length = std::size_t(utf8SequenceLength(byte));
        // May step past the end when the last character is cut off; the loop then stops with that
        // character counted, so a lone 0xE4 gives 1.
        index += length;
        ++count;
    }
    return count;
}

std::string toCodePage(std::string_view utf8, CodePage codePage)
{
    if (codePage == CodePage::Utf8)
        return std::string(utf8);

    iconv_t converter = iconv_open("BIG5", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::string(utf8);
    const std::unique_ptr<void, int (*)(iconv_t)> closer(converter, iconv_close);

    std::string out;
    std::size_t index = 0;
    while (index < utf8.size()) {
        // One character at a time, so an unconvertible one is replaced whole.
        const auto length = std::min<std::size_t>(
            std::size_t(utf8SequenceLength(static_cast<unsigned char>(utf8[index]))),
            utf8.size() - index);
        char buffer[8];
        char* input = const_cast<char*>(utf8.data() + index);
        std::size_t inputLeft = length;
        char* output = buffer;
        std::size_t outputLeft = sizeof buffer;
        // Puts the converter back in its initial state, so a failed character cannot affect the
        // next one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &input, &inputLeft, &output, &outputLeft) == std::size_t(-1) || inputLeft != 0)
            out += '?';
        else
            out.append(buffer, std::size_t(output - buffer));
        index += length;
    }
    return out;
}

}  // namespace platform
