// Text to HTML for the program's generated pages: escaping, plain text that keeps its line
// breaks, tabs and runs of spaces, and formatting with the arguments in bold.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Base.SysUtils.h"

// "&", "<", ">" and '"' become their entities; everything else stays, apostrophes included.
std::string HtmlEscape(std::string_view text);
// Escaped; CR LF and lone CR become LF; a tab becomes four spaces; each pair of spaces becomes
// " &nbsp;"; LF becomes "<br>".
std::string TextToHtml(std::string_view text);
// TextToHtml with a break opportunity after every slash, and between the characters of any
// segment too long for a line: a long path wraps inside its box instead of running out of it.
std::string TextToHtmlBreakingPaths(std::string_view text);
// Format with each formatted argument in bold and every part as by TextToHtml. A bad specifier
// or argument raises EConvertError, as Format does.
std::string FormatHtml(std::string_view format, const std::vector<TVarRec>& args);
std::string FormatHtml(std::string_view format, std::initializer_list<TVarRec> args);
