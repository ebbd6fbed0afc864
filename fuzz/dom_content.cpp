// CSS content values into a generated element's AddStyle: strings with escapes, counter(),
// counters(), attr(), url() and var(), applied twice in a row with a different value between so
// children are replaced and retired, then the retired children are freed as a rebuild does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Quillon.Document.h"
#include "Quillon.GeneratedContent.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.ListNumbers.h"
#include "Quillon.Style.h"

namespace {

void Apply(TQuillonElement* generated, const std::string& text)
{
  TQuillonStyle style;
  style.Parse(text, std::string());
  generated->AddStyle(style);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RegisterListNumbers();
  const std::string input(reinterpret_cast<const char*>(data), size);
  TQuillonDocument doc;
  auto* root = static_cast<TQuillonHtmlTag*>(doc.AddElement(std::make_unique<TQuillonHtmlTag>(&doc)));
  root->SetTagName("ol");
  doc.RootElement = root;
  auto* owner = static_cast<TQuillonHtmlTag*>(doc.AddElement(std::make_unique<TQuillonHtmlTag>(&doc)));
  owner->SetTagName("li");
  owner->SetAttr("data-x", "a b");
  root->AppendChild(owner);
  Apply(root, "counter-reset: item 3 other -2147483648");
  Apply(owner, "counter-increment: item 2147483647; --v: 'var'");

  TQuillonElement* generated = CreateGeneratedElement(owner, true);
  if (!generated)
    std::abort();
  owner->AppendChild(generated);
  Apply(generated, "content: " + input);
  Apply(generated, "content: " + input);
  Apply(generated, "content: 'x' attr(data-x)");
  Apply(generated, "content: " + input);
  generated->FreeRetiredChildren();
  std::string text;
  generated->GetTextContent(text);

  std::string parsed;
  size_t position = 0;
  ParseCssString(parsed, input, position, '"');
  if (position > input.size())
    std::abort();
  return 0;
}
