// var() substitution over a three-element fixture tree whose declarations, custom properties
// included, come from the input: the input is split at the first two NUL bytes into the blocks
// of the root, the parent and the child; the child's block is also resolved as free text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Quillon.Style.h"

namespace {

class Element : public TQuillonStyleElement {
public:
  explicit Element(Element* parent) : parent_(parent) {}
  TQuillonStyle* DeclaredStyle() const override { return style_.get(); }
  TQuillonStyleElement* ParentElement() const override { return parent_; }
  void Apply(const std::string& block, const std::string& baseUrl)
  {
    TQuillonStyle rule;
    rule.Parse(block, baseUrl);
    style_->Combine(rule);
  }

private:
  std::unique_ptr<TQuillonStyle> style_ = std::make_unique<TQuillonStyle>();
  Element* parent_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string parts[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t end = i < 2 ? input.find('\0', start) : std::string::npos;
    if (end == std::string::npos) {
      parts[i] = input.substr(start);
      start = input.size();
    } else {
      parts[i] = input.substr(start, end - start);
      start = end + 1;
    }
  }
  Element root(nullptr), parent(&root), child(&parent);
  root.Apply(parts[0], "root/");
  parent.Apply(parts[1], "parent/");
  child.Apply(parts[2], "child/");

  // The one-pass substitution must give exactly what repeated first-reference searches give.
  for (const auto& [id, value] : child.DeclaredStyle()->Values) {
    if (value.Kind != TQuillonValueKind::vkTokens || !value.TokenList)
      continue;
    TQuillonCssTokenList once(true), repeated(true);
    CloneCssTokens(*value.TokenList, once);
    CloneCssTokens(*value.TokenList, repeated);
    TQuillonVarResolution a = TQuillonVarResolution::Init(), b = TQuillonVarResolution::Init();
    std::vector<int> stackA{id}, stackB{id};
    SubstituteAllVars(once, &child, stackA, 0, a);
    while (SubstituteFirstVar(repeated, &child, stackB, 0, b)) {
    }
    std::string textA, textB;
    CssTokensToText(textA, once, 0, -1, true);
    CssTokensToText(textB, repeated, 0, -1, true);
    if (textA != textB || a.Failed != b.Failed || a.UrlFound != b.UrlFound || a.BaseUrl != b.BaseUrl ||
        a.Budget != b.Budget)
      std::abort();
  }
  root.DeclaredStyle()->SubstituteVariables(&root);
  parent.DeclaredStyle()->SubstituteVariables(&parent);
  child.DeclaredStyle()->SubstituteVariables(&child);
  const std::string resolved = ResolveVarReferences(parts[2], &child);
  return resolved.size() == 1 && resolved[0] == '\1' ? 1 : 0;
}
