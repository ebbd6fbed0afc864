// A fixture tree for computed-style tests: elements with declared styles, a parent, a computed
// style, and optionally a container and a document whose fonts come from that container.
#pragma once

#include <memory>
#include <string>

#include "Quillon.Container.h"
#include "Quillon.CssProperties.h"
#include "Quillon.Style.h"
#include "Quillon.StyleElement.h"

namespace styletest {

class FixtureNode : public TQuillonStyleElement {
public:
  explicit FixtureNode(FixtureNode* parent = nullptr, TQuillonContainer* container = nullptr)
      : parent_(parent), container_(container ? container : (parent ? parent->container_ : nullptr))
  {
  }

  TQuillonStyle* DeclaredStyle() const override { return style_.get(); }
  TQuillonStyleElement* ParentElement() const override { return parent_; }
  TQuillonCssProperties* ComputedStyle() const override { return computed_.get(); }
  bool IsReplaced() const override { return replaced_; }
  TQuillonContainer* GetContainer() const override { return container_; }
  bool GetDocumentFont(const TQuillonFontDescription& description, TQuillonFontMetrics& metrics,
                       void*& font) const override
  {
    if (!hasDocument_ || !container_)
      return false;
    metrics = TQuillonFontMetrics{};
    font = container_->CreateFont(description, nullptr, metrics);
    container_->DeleteFont(font);  // the tests look at the metrics only
    return true;
  }

  // Merges a block into the declared style, as the cascade does.
  FixtureNode& Apply(const std::string& block, const std::string& baseUrl = "")
  {
    TQuillonStyle rule;
    rule.Parse(block, baseUrl);
    style_->Combine(rule);
    return *this;
  }
  FixtureNode& Replaced(bool value = true)
  {
    replaced_ = value;
    return *this;
  }
  FixtureNode& WithDocument(bool value = true)
  {
    hasDocument_ = value;
    return *this;
  }
  TQuillonCssProperties& Compute()
  {
    computed_->Compute(*this);
    return *computed_;
  }
  TQuillonCssProperties& Style() { return *computed_; }
  void ClearDeclarations() { style_ = std::make_unique<TQuillonStyle>(); }

private:
  std::unique_ptr<TQuillonStyle> style_ = std::make_unique<TQuillonStyle>();
  std::unique_ptr<TQuillonCssProperties> computed_ = std::make_unique<TQuillonCssProperties>();
  FixtureNode* parent_;
  TQuillonContainer* container_;
  bool replaced_ = false;
  bool hasDocument_ = false;
};

}  // namespace styletest
