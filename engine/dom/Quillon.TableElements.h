// The table, row and cell classes: presentational table attributes become declarations of the
// declared style, and the table-wide attributes that concern cells (rules, cellpadding, border)
// reach the cells. A table keeps only its sections as direct children.
#pragma once

#include <string>

#include "Quillon.HtmlTag.h"

class TQuillonElTable : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  std::string Rules;        // lower case
  std::string CellPadding;  // as written
  std::string Border;       // as written
  bool AppendChild(TQuillonElement* child) override;
  void ParseOwnAttributes() override;
};

class TQuillonElTr : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override;
};

// td and th.
class TQuillonElTd : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override;
  TQuillonElTable* FindTable() const;
};

void RegisterTableElements();
