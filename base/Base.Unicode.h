// UTF-8 and UTF-16 conversion. Invalid input never raises: each maximal ill-formed subpart of
// UTF-8 and each unpaired surrogate of UTF-16 becomes U+FFFD, as the platform converters do.
#pragma once

#include <string>
#include <string_view>

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
bool IsValidUtf8(std::string_view text);
void AppendUtf8(std::string& out, char32_t codePoint);
// Decodes one code point at text[pos], advancing pos past it (by the maximal subpart when
// ill-formed, giving U+FFFD).
char32_t DecodeUtf8(std::string_view text, size_t& pos);
