// HTML text of any shape through the document parse, a fragment parse in a context picked by
// the first byte, and the tokenizer alone in each of the states the tree builder sets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Quillon.HtmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string html(reinterpret_cast<const char*>(data), size);
  auto doc = ParseDocument(html);
  if (size == 0)
    return 0;
  static const char* const contexts[] = {"div", "td", "tr", "table", "tbody", "caption", "colgroup", "select",
                                         "template", "title", "textarea", "script", "style", "plaintext", "html",
                                         "head", "body", "frameset", "svg", "noscript"};
  auto fragment = ParseFragment(html.substr(1), contexts[data[0] % (sizeof contexts / sizeof contexts[0])]);

  static const uint8_t states[] = {TQuillonTokenizer::StateData, TQuillonTokenizer::StateRcData,
                                   TQuillonTokenizer::StateRawText, TQuillonTokenizer::StateScriptData,
                                   TQuillonTokenizer::StatePlainText, TQuillonTokenizer::StateCData};
  TQuillonTokenizer tokenizer(html);
  tokenizer.SetState(states[data[0] % 6]);
  tokenizer.SetAllowCData(data[0] & 1);
  TQuillonToken token;
  do
    tokenizer.NextToken(token);
  while (token.Kind != TQuillonTokenKind::tkEof);
  return 0;
}
