#pragma once

#include <string>
#include <string_view>

namespace platform {

// The multibyte code page that the user's locale uses for text as bytes:
// Big5 in Big5 locales, UTF-8 everywhere else.
enum class CodePage { Utf8, Big5 };

// Chooses the code page from a locale's codeset name (nl_langinfo(CODESET)).
CodePage codePageForCodeset(std::string_view codeset);
// The code page of the process's current LC_CTYPE locale.
CodePage activeCodePage();

// Whether the byte starts a character of more than one byte.
bool isLeadByte(unsigned char byte, CodePage codePage);

// Number of characters in the bytes: a character is all its bytes, and a
// character cut off at the end still counts as one. Nothing past the end is read.
int charCount(std::string_view bytes, CodePage codePage);

// Converts UTF-8 text to the code page's bytes. A character the code page cannot
// hold becomes a single '?', so it still counts as one character.
std::string toCodePage(std::string_view utf8, CodePage codePage);

}  // namespace platform
