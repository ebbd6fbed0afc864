#include "Quillon.Document.h"

#include <algorithm>
#include <unordered_set>

#include "Quillon.Container.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.MasterStyleSheet.h"
#include "Quillon.MediaQuery.h"
#include "Quillon.StringId.h"

namespace {

bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y + 32);
    if (x != y)
      return false;
  }
  return true;
}

}  // namespace

TQuillonDocument::TQuillonDocument()
    : DocumentSheet(std::make_unique<TQuillonStylesheet>()), MasterSheet(std::make_unique<TQuillonStylesheet>()),
      UserSheet(std::make_unique<TQuillonStylesheet>())
{
}

TQuillonDocument::~TQuillonDocument()
{
  // Elements refer to the sheets' selectors: they go first.
  RootElement = nullptr;
  if (Container) {
    for (auto& [key, item] : fontCache_)
      if (item.Font)
        Container->DeleteFont(item.Font);
    for (const auto& entry : FontFaceRegistry.Entries)
      if (entry && entry->Loaded && entry->FontHandle)
        Container->DeleteFontFace(entry->FontHandle);
  }
  elements_.clear();
}

void* TQuillonDocument::GetFont(const TQuillonFontDescription& description, TQuillonFontMetrics& metrics)
{
  if (description.Size == 0) {
    metrics = TQuillonFontMetrics{};
    return nullptr;
  }
  const std::string key = description.GetKey();
  auto it = fontCache_.find(key);
  if (it == fontCache_.end()) {
    FontItem item;
    if (Container)
      item.Font = Container->CreateFont(description, this, item.Metrics);
    it = fontCache_.emplace(key, item).first;
  }
  metrics = it->second.Metrics;
  return it->second.Font;
}

void TQuillonDocument::LoadMasterAndUserSheets(std::string_view masterCss, std::string_view userCss)
{
  const std::string_view master = masterCss.empty() ? MasterStyleSheet : masterCss;
  if (!master.empty()) {
    MasterSheet->Parse(master, std::string(), QuirksMode, nullptr, true);
    if (QuirksMode == StylesheetQuirks)
      MasterSheet->Parse("table, td, th, caption {  font-size: medium;}", std::string(), QuirksMode, nullptr, true);
    MasterSheet->SortSelectors();
  }
  if (!userCss.empty()) {
    UserSheet->Parse(userCss, std::string(), QuirksMode, nullptr, true);
    UserSheet->SortSelectors();
  }
}

void TQuillonDocument::AddCssText(std::string_view text, std::string_view baseUrl, std::string_view media)
{
  if (!text.empty())
    CssTexts.push_back({std::string(text), std::string(baseUrl), std::string(media)});
}

void TQuillonDocument::BuildDocumentSheet(bool registerFontFaces)
{
  if (registerFontFaces)
    DocumentSheet->FontFaces = &FontFaceRegistry.Entries;
  for (const TQuillonCssText& css : CssTexts) {
    TQuillonMediaQueryListList* media = nullptr;
    if (!css.Media.empty())
      if (std::unique_ptr<TQuillonMediaQueryList> list = ParseMediaQueryList(css.Media)) {
        media = new TQuillonMediaQueryListList();  // the sheet takes it over
        media->Add(list.release());
      }
    DocumentSheet->Parse(css.Text, css.BaseUrl, QuirksMode, media, true);
  }
  DocumentSheet->FontFaces = nullptr;
  DocumentSheet->SortSelectors();
}

void TQuillonDocument::CascadeAndCompute()
{
  if (!RootElement)
    return;
  if (Container)
    Container->GetMediaFeatures(MediaFeatures);
  RootElement->SetPseudoClass(qsid_root, true);
  MasterSheet->ApplyMediaFeatures(MediaFeatures);
  RootElement->ApplyStylesheet(*MasterSheet, TQuillonSheetOrigin::soMaster);
  RootElement->ParseAttributes();
  BuildDocumentSheet(true);
  DocumentSheet->ApplyMediaFeatures(MediaFeatures);
  UserSheet->ApplyMediaFeatures(MediaFeatures);
  RootElement->ApplyStylesheet(*DocumentSheet, TQuillonSheetOrigin::soDocument);
  RootElement->ApplyStylesheet(*UserSheet, TQuillonSheetOrigin::soUser);
  RootElement->ComputeStyles(true);
}

void TQuillonDocument::Restyle()
{
  if (!RootElement || Rebuilding)
    return;
  Rebuilding = true;
  for (const auto& e : elements_)
    e->ClearRenderItems();
  // Generated and anonymous elements are made again by the cascade and the layout.
  std::vector<TQuillonElement*> generated, anonymous;
  for (size_t i = elements_.size(); i-- > 0;) {
    TQuillonElement* e = elements_[i].get();
    const int32_t tag = e->GetTagId();
    if (tag == qsid__tag_before || tag == qsid__tag_after)
      generated.push_back(e);
    else if (tag == -1 && dynamic_cast<TQuillonHtmlTag*>(e))
      anonymous.push_back(e);
  }
  for (TQuillonElement* e : generated)
    DeleteElementTree(e);
  if (!anonymous.empty()) {
    const std::unordered_set<const TQuillonElement*> doomed(anonymous.begin(), anonymous.end());
    for (TQuillonElement* e : anonymous)
      if (e->Parent)
        e->Parent->RemoveChild(e);
    elements_.erase(std::remove_if(elements_.begin(), elements_.end(),
                                   [&](const std::unique_ptr<TQuillonElement>& e) { return doomed.count(e.get()) != 0; }),
                    elements_.end());
  }
  for (const auto& e : elements_) {
    e->FreeUsedSelectors();
    e->ResetCachedStyles();
    e->FreeCounters();
  }
  // The old selectors are no longer referenced: the sheet can go.
  DocumentSheet = std::make_unique<TQuillonStylesheet>();
  CssTexts.clear();
  RootElement->SetPseudoClass(qsid_root, true);
  RootElement->ApplyStylesheet(*MasterSheet, TQuillonSheetOrigin::soMaster);
  RootElement->ParseAttributes();
  BuildDocumentSheet(false);
  if (Container)
    Container->GetMediaFeatures(MediaFeatures);
  MasterSheet->ApplyMediaFeatures(MediaFeatures);
  DocumentSheet->ApplyMediaFeatures(MediaFeatures);
  UserSheet->ApplyMediaFeatures(MediaFeatures);
  RootElement->ApplyStylesheet(*DocumentSheet, TQuillonSheetOrigin::soDocument);
  RootElement->ApplyStylesheet(*UserSheet, TQuillonSheetOrigin::soUser);
  RootElement->ComputeStyles(true);
  Rebuilding = false;
}

void TQuillonDocument::RequestRestyle()
{
  if (!Rebuilding)
    Restyle();
}

bool TQuillonDocument::MediaFeaturesChanged()
{
  if (!Container)
    return false;
  TQuillonMediaFeatures fresh;
  Container->GetMediaFeatures(fresh);
  return DocumentSheet->IsMediaChanged(MediaFeatures, fresh) || MasterSheet->IsMediaChanged(MediaFeatures, fresh) ||
         UserSheet->IsMediaChanged(MediaFeatures, fresh);
}

TQuillonElement* TQuillonDocument::GetElementById(std::string_view id) const
{
  std::string key(id);
  if (QuirksMode == StylesheetQuirks)
    for (char& c : key)
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c + 32);
  const int32_t sid = GetOrAddStringId(key);
  for (const auto& e : elements_) {
    const int32_t tag = e->GetTagId();
    if (e->GetIdStringId() == sid && !(tag == -1 && dynamic_cast<const TQuillonHtmlTag*>(e.get())) &&
        tag != qsid__tag_before && tag != qsid__tag_after)
      return e.get();
  }
  return nullptr;
}

TQuillonElement* TQuillonDocument::AddElement(std::unique_ptr<TQuillonElement> element)
{
  elements_.push_back(std::move(element));
  return elements_.back().get();
}

void TQuillonDocument::DeleteElementTree(TQuillonElement* element)
{
  if (!element)
    return;
  if (element->Parent)
    element->Parent->RemoveChild(element);
  std::unordered_set<const TQuillonElement*> doomed;
  std::vector<const TQuillonElement*> stack{element};
  while (!stack.empty()) {
    const TQuillonElement* e = stack.back();
    stack.pop_back();
    if (!doomed.insert(e).second)
      continue;
    for (const TQuillonElement* c : e->Children)
      stack.push_back(c);
  }
  if (RootElement && doomed.count(RootElement))
    RootElement = nullptr;
  elements_.erase(std::remove_if(elements_.begin(), elements_.end(),
                                 [&](const std::unique_ptr<TQuillonElement>& e) { return doomed.count(e.get()) != 0; }),
                  elements_.end());
}

bool TQuillonDocument::MatchesLang(std::string_view lang) const
{
  if (!RootElement)
    return false;
  const std::string root = RootElement->GetAttr("lang", "");
  if (root.empty())
    return false;
  if (EqualsAsciiNoCase(root, lang))
    return true;
  return root.size() > lang.size() && root[lang.size()] == '-' && EqualsAsciiNoCase(root.substr(0, lang.size()), lang);
}
