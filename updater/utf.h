#pragma once

#include <string>
#include <string_view>

// The program holds text as UTF-8 and hands it to Windows as UTF-16.

// UTF-8 to UTF-16; each byte that begins no well-formed sequence (overlong forms, encoded
// surrogates and values past U+10FFFF included) becomes U+FFFD.
std::wstring toUtf16(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view utf16);
