// The update prompt's formatting with arguments in bold: any format text either formats or
// raises EConvertError, and what it makes never carries a raw markup character of its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "GUI.HtmlText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string format(reinterpret_cast<const char*>(data), size);
  const std::vector<TVarRec> args = {TVarRec("<name> & \"co\""), TVarRec(42), TVarRec(3.5), TVarRec(int64_t(-7)),
                                     TVarRec("\r\n\t  x")};
  try {
    const std::string html = FormatHtml(format, args);
    // Only the tags FormatHtml writes may appear: <b>, </b> and <br>.
    std::string rest = html;
    for (const char* tag : {"</b>", "<b>", "<br>"})
      for (size_t i = rest.find(tag); i != std::string::npos; i = rest.find(tag, i))
        rest.erase(i, std::char_traits<char>::length(tag));
    if (rest.find_first_of("<>\"\r") != std::string::npos)
      std::abort();
  } catch (const EConvertError&) {
  }
  return 0;
}
