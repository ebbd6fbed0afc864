/*
 * Turns plain text into HTML fragments in layers. HtmlEscape replaces the markup characters,
 * TextToHtml escapes through it and then adds line breaks and hard spaces, and both
 * TextToHtmlBreakingPaths and FormatHtml send their text through TextToHtml. Escaping comes before
 * any tag is added, so added tags work as markup while tags in the input show as text.
 */
#include "GUI.HtmlText.h"

#include <algorithm>

namespace {

// Tells FormatHtml where a specifier ends. Digits, '.', '-' and '*' are not in the list, so the
// scan passes over them.
bool IsConversionLetter(char c)
{
  switch (c) {
    case 'D': case 'E': case 'F': case 'G': case 'M': case 'N': case 'P': case 'S': case 'U': case 'X':
    case 'd': case 'e': case 'f': case 'g': case 'm': case 'n': case 'p': case 's': case 'u': case 'x':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string HtmlEscape(std::string_view text)
{
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string TextToHtml(std::string_view text)
{
  const std::string escaped = HtmlEscape(text);
  std::string out;
  out.reserve(escaped.size() + 16);
  // Tabs and spaces share one count, so a tab followed by a space makes 5: two pairs and one plain
  // space.
  size_t spaces = 0;  // spaces seen and not yet written
  auto flushSpaces = [&] {
    for (; spaces >= 2; spaces -= 2)
      out += " &nbsp;";
    if (spaces == 1)
      out += ' ';
    spaces = 0;
  };
  for (size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == ' ') {
      ++spaces;
    } else if (c == '\t') {
      spaces += 4;
    } else if (c == '\r' || c == '\n') {
      flushSpaces();
      out += "<br>";
      // The LF of a CR LF is skipped, so the pair gives one break, not two.
      if (c == '\r' && i + 1 < escaped.size() && escaped[i + 1] == '\n')
        ++i;
    } else {
      flushSpaces();
      out += c;
    }
  }
  flushSpaces();
  return out;
}

std::string TextToHtmlBreakingPaths(std::string_view text)
{
  // A break opportunity after every slash, and after every character of a segment (between
  // slashes and blanks) too long for a line of a box: a folder's name longer than the box is
  // wide wraps inside it as well. The opportunities are marked before the escaping, which leaves
  // the mark alone, and become <wbr> after it.
  constexpr char kMark = '\x01';
  constexpr size_t kLongSegment = 24;  // characters
  // UTF-8 continuation bytes have the top bits 10; any other byte starts a character, so a break
  // never falls inside one.
  auto isLead = [](unsigned char c) { return (c & 0xC0) != 0x80; };
  std::string marked;
  marked.reserve(text.size() * 2);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '/' && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' &&
           text[end] != '\r')
      ++end;
    const std::string_view segment = text.substr(start, end - start);
    const size_t characters = static_cast<size_t>(
        std::count_if(segment.begin(), segment.end(), [&](char c) { return isLead(static_cast<unsigned char>(c)); }));
    for (size_t i = 0; i < segment.size(); ++i) {
      // The input's own 0x01 bytes are dropped, else they would come out as break tags below.
      if (segment[i] == kMark)
        continue;
      marked += segment[i];
      const bool lastOfCharacter = i + 1 == segment.size() || isLead(static_cast<unsigned char>(segment[i + 1]));
      // A segment of 24 characters gets no marks; one of 25 gets 24, between neighbours and not
      // after the last.
      if (characters > kLongSegment && lastOfCharacter && i + 1 < segment.size())
        marked += kMark;
    }
    if (end < text.size()) {
      marked += text[end];
      if (text[end] == '/')
        marked += kMark;
    }
    start = end + 1;
  }
  const std::string html = TextToHtml(marked);
  std::string out;
  out.reserve(html.size() + 16);
  for (const char c : html) {
    if (c == kMark)
      out += "<wbr>";
    else
      out += c;
  }
  return out;
}

std::string FormatHtml(std::string_view format, const std::vector<TVarRec>& args)
{
  std::string result, literal;
  int64_t index = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      literal += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      literal += '%';
      i += 2;
      continue;
    }
    size_t start = i + 1;
    size_t p = start;
    while (p < format.size() && format[p] >= '0' && format[p] <= '9')
      ++p;
    // Digits are an index only before a colon; in "%5d" they are a width and stay in the
    // specifier.
    if (p > start && p < format.size() && format[p] == ':') {
      // Explicit index; a huge one simply fails in Format as a missing argument.
      int64_t n = 0;
      // The cap at 2^40, applied at each digit, keeps the multiplication within int64_t.
      for (size_t k = start; k < p; ++k)
        n = std::min<int64_t>(n * 10 + (format[k] - '0'), int64_t(1) << 40);
      index = n;
      start = p + 1;
    }
    size_t end = start;
    while (end < format.size() && !IsConversionLetter(format[end]))
      ++end;
    if (end < format.size())
      ++end;  // the conversion letter belongs to the specifier
    const std::string_view spec = format.substr(start, end - start);
    // Each specifier is formatted alone with its index written out, so that only its value goes in
    // bold: in "%s: %d" the second becomes "%1:d".
    const std::string single = "%" + std::to_string(index) + ":" + std::string(spec);
    const std::string value = Format(single, args);
    result += TextToHtml(literal);
    result += "<b>";
    result += TextToHtml(value);
    result += "</b>";
    literal.clear();
    int64_t stars = 0;
    for (char s : spec)
      stars += s == '*';
    // Each '*' takes an argument of its own before the value: "%*d" at index 0 uses arguments 0
    // and 1, so the next specifier starts at 2.
    index += 1 + stars;
    i = end;
  }
  result += TextToHtml(literal);
  return result;
}

std::string FormatHtml(std::string_view format, std::initializer_list<TVarRec> args)
{
  return FormatHtml(format, std::vector<TVarRec>(args));
}
