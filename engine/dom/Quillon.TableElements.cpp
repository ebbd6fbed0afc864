/*
 * Translates the presentational attributes of tables, rows and cells into declared style
 * properties. A table also stores its rules, cellpadding and border values, and each cell looks up
 * its nearest table and applies them to itself. The table's ParseOwnAttributes therefore has to
 * run before that of its cells, or they would read old or empty values.
 */
#include "Quillon.TableElements.h"

#include "Quillon.ElementClasses.h"
#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"

namespace {

std::string Lowered(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return s;
}

void AddText(TQuillonHtmlTag& e, int propertyId, std::string_view value)
{
  e.DeclaredForWrite().AddPropertyText(propertyId, value, std::string(), false);
}

void AddColor(TQuillonHtmlTag& e, int propertyId, std::string_view attribute)
{
  if (!e.HasAttr(attribute))
    return;
  const std::string color = NormalizeHexColor(e.GetAttr(attribute, ""));
  if (!color.empty())
    AddText(e, propertyId, color);
}

}  // namespace

bool TQuillonElTable::AppendChild(TQuillonElement* child)
{
  if (!child)
    return false;
  const int32_t tag = child->GetTagId();
  // Rows, cells and text are refused as direct children, so a row has to arrive inside a section
  // such as tbody.
  if (tag != qsid_tbody && tag != qsid_thead && tag != qsid_tfoot && tag != qsid_caption && tag != qsid_colgroup)
    return false;
  return TQuillonHtmlTag::AppendChild(child);
}

void TQuillonElTable::ParseOwnAttributes()
{
  if (HasAttr("width"))
    AddNonZeroLengthAttribute(qsid_width, GetAttr("width", ""));
  if (HasAttr("height"))
    AddLengthAttribute(qsid_height, GetAttr("height", ""));
  if (HasAttr("cellspacing"))
    AddPixelAttribute(qsid_border_spacing, GetAttr("cellspacing", ""));
  if (HasAttr("border"))
    AddPixelAttributeOrDefault(qsid_border_width, GetAttr("border", ""), 1);
  AddColor(*this, qsid_background_color, "bgcolor");
  // Centering applies to the table box, not to the text inside it, hence the auto margins instead
  // of AddAlignAttribute.
  if (HasAttr("align") && Lowered(GetAttr("align", "")) == "center") {
    AddText(*this, qsid_margin_left, "auto");
    AddText(*this, qsid_margin_right, "auto");
  }
  if (HasAttr("frame")) {
    const std::string frame = Lowered(GetAttr("frame", ""));
    // Lists the sides to switch off, not those to keep: "hsides" keeps top and bottom, so left and
    // right are set to none.
    const auto none = [this](std::initializer_list<int> ids) {
      for (int id : ids)
        AddText(*this, id, "none");
    };
    if (frame == "void")
      AddText(*this, qsid_border_style, "none");
    else if (frame == "border" || frame == "box")
      AddText(*this, qsid_border_style, "solid");
    else if (frame == "hsides")
      none({qsid_border_left_style, qsid_border_right_style});
    else if (frame == "vsides")
      none({qsid_border_top_style, qsid_border_bottom_style});
    else if (frame == "above")
      none({qsid_border_right_style, qsid_border_bottom_style, qsid_border_left_style});
    else if (frame == "below")
      none({qsid_border_top_style, qsid_border_right_style, qsid_border_left_style});
  }
  // Assigned even when the attributes are absent, so a repeated run leaves no stale values for the
  // cells. An empty string stands for a missing attribute.
  Rules = Lowered(GetAttr("rules", ""));
  CellPadding = GetAttr("cellpadding", "");
  Border = GetAttr("border", "");
  // Cells draw their own rule lines, and collapsing merges the borders of neighbors into a single
  // line.
  if (Rules == "all" || Rules == "rows" || Rules == "cols" || Rules == "groups")
    AddText(*this, qsid_border_collapse, "collapse");
}

void TQuillonElTr::ParseOwnAttributes()
{
  if (HasAttr("height"))
    AddLengthAttribute(qsid_height, GetAttr("height", ""));
  if (HasAttr("align"))
    AddAlignAttribute(GetAttr("align", ""));
  if (HasAttr("valign"))
    AddText(*this, qsid_vertical_align, GetAttr("valign", ""));
  AddColor(*this, qsid_background_color, "bgcolor");
}

TQuillonElTable* TQuillonElTd::FindTable() const
{
  // The walk stops at the first table, so a cell of a nested table takes its values from the inner
  // one. A cell outside any table gets null.
  for (TQuillonElement* e = Parent; e; e = e->Parent)
    if (auto* table = dynamic_cast<TQuillonElTable*>(e))
      return table;
  return nullptr;
}

void TQuillonElTd::ParseOwnAttributes()
{
  if (HasAttr("width"))
    AddNonZeroLengthAttribute(qsid_width, GetAttr("width", ""));
  if (HasAttr("height"))
    AddNonZeroLengthAttribute(qsid_height, GetAttr("height", ""));
  if (HasAttr("background"))
    AddText(*this, qsid_background_image, "url('" + GetAttr("background", "") + "')");
  AddColor(*this, qsid_background_color, "bgcolor");
  // Stays null when the parent is missing or is not a tag, which the alignment choice below allows
  // for.
  const auto* row = dynamic_cast<const TQuillonHtmlTag*>(Parent);
  // The cell's own align wins, then that of its row, then a default by tag. A td without align in
  // a row with align="right" is set right; without either, th is centered and td goes left.
  if (HasAttr("align"))
    AddAlignAttribute(GetAttr("align", ""));
  else if (row && row->HasAttr("align"))
    AddAlignAttribute(row->GetAttr("align", ""));
  else
    AddText(*this, qsid_text_align, TagId == qsid_th ? "center" : "left");
  if (HasAttr("valign"))
    AddText(*this, qsid_vertical_align, GetAttr("valign", ""));
  const TQuillonElTable* table = FindTable();
  if (!table)
    return;
  // Only a missing value is skipped; cellpadding="0" is not empty and is still passed on.
  if (!table->CellPadding.empty())
    AddPixelAttribute(qsid_padding, table->CellPadding);
  // Compares the text as written: "0" removes the cell borders, any other value such as "1" makes
  // them inset, and a missing one declares nothing.
  if (table->Border == "0")
    AddText(*this, qsid_border_style, "none");
  else if (!table->Border.empty())
    AddText(*this, qsid_border_style, "inset");
  // Comes after the border style because in CSS the later of two equal declarations wins: with
  // border="1" and rules="all" a cell is first given inset, then 1px solid.
  if (table->Rules == "all") {
    AddText(*this, qsid_border, "1px solid");
  } else if (table->Rules == "rows") {
    AddText(*this, qsid_border_top, "1px solid");
    AddText(*this, qsid_border_bottom, "1px solid");
  } else if (table->Rules == "cols") {
    AddText(*this, qsid_border_left, "1px solid");
    AddText(*this, qsid_border_right, "1px solid");
  }
}

void RegisterTableElements()
{
  SetElementMaker(TQuillonElementClass::ecTable, MakeElementOf<TQuillonElTable>);
  SetElementMaker(TQuillonElementClass::ecTr, MakeElementOf<TQuillonElTr>);
  // One class serves td and th; ParseOwnAttributes tells them apart by TagId.
  SetElementMaker(TQuillonElementClass::ecTd, MakeElementOf<TQuillonElTd>);
}
