// Element classes the DOM's tests install in place of the specialised ones: a style element that
// hands its text to the document, a title, a body, a replaced image, and a text input that reads
// its value once.
#pragma once

#include <string>

#include "Quillon.Document.h"
#include "Quillon.ElementClasses.h"
#include "Quillon.HtmlTag.h"

namespace domtest {

class TestStyle : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override
  {
    std::string text;
    GetTextContent(text);
    Document->AddCssText(text, "", GetAttr("media", ""));
  }
};

class TestTitle : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
};

class TestBody : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool IsBody() const override { return true; }
};

// Takes its value from the attribute when it is made; typing changes Value afterwards.
class TestInput : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ReadInitialState() override
  {
    Value = GetAttr("value", "");
    ++Reads;
  }
  bool IsReplaced() const override { return true; }
  std::string Value;
  int Reads = 0;
};

class TestImage : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  bool IsReplaced() const override { return true; }
};

template <typename T>
std::unique_ptr<TQuillonElement> Make(TQuillonDocument* doc, std::string_view)
{
  return std::make_unique<T>(doc);
}

// Installs the test classes for the life of the object.
struct TestElementClasses {
  TestElementClasses()
  {
    SetElementMaker(TQuillonElementClass::ecStyle, Make<TestStyle>);
    SetElementMaker(TQuillonElementClass::ecTitle, Make<TestTitle>);
    SetElementMaker(TQuillonElementClass::ecBody, Make<TestBody>);
    SetElementMaker(TQuillonElementClass::ecTextInput, Make<TestInput>);
    SetElementMaker(TQuillonElementClass::ecImage, Make<TestImage>);
  }
  ~TestElementClasses()
  {
    for (auto c : {TQuillonElementClass::ecStyle, TQuillonElementClass::ecTitle, TQuillonElementClass::ecBody,
                   TQuillonElementClass::ecTextInput, TQuillonElementClass::ecImage})
      SetElementMaker(c, nullptr);
  }
  TestElementClasses(const TestElementClasses&) = delete;
  TestElementClasses& operator=(const TestElementClasses&) = delete;
};

}  // namespace domtest
