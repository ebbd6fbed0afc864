/*
 * Measuring and placing share one pass, DoLayout: heightForWidth runs it without moving anything,
 * setGeometry runs it to position the items. The height reported for a width therefore matches the
 * rows placed at that width. The layout owns its items until takeAt hands one out.
 */
#include "GUI.FlowLayout.h"

#include <QWidget>

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent)
{
  setContentsMargins(0, 0, 0, 0);
  setSpacing(spacing);
}

TFlowLayout::~TFlowLayout()
{
  // takeAt gives null once the list is empty, which ends the loop.
  while (QLayoutItem* item = takeAt(0))
    delete item;
}

void TFlowLayout::addItem(QLayoutItem* item)
{
  items_.append(item);
}

QLayoutItem* TFlowLayout::itemAt(int index) const
{
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* TFlowLayout::takeAt(int index)
{
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int TFlowLayout::heightForWidth(int width) const
{
  return DoLayout(QRect(0, 0, width, 0), false);
}

QSize TFlowLayout::minimumSize() const
{
  QSize size;
  // The largest single item, not the sum, since wrapping can give each its own row.
  for (const QLayoutItem* item : items_)
    size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const
{
  return minimumSize();
}

void TFlowLayout::setGeometry(const QRect& rect)
{
  QLayout::setGeometry(rect);
  DoLayout(rect, true);
}

int TFlowLayout::DoLayout(const QRect& rect, bool apply) const
{
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x(), y = area.y(), rowHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->widget() != nullptr && item->widget()->isHidden())
      continue;
    const QSize hint = item->sizeHint();
    // A row's first item never wraps, so an overwide one leaves no empty row above it. With width
    // 100 and spacing 5, items 60 and 40 wide would end at 105, so the second wraps.
    if (x > area.x() && x + hint.width() > area.x() + area.width()) {
      x = area.x();
      y += rowHeight + spacing();
      rowHeight = 0;
    }
    if (apply)
      item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + spacing();
    rowHeight = std::max(rowHeight, hint.height());
  }
  return y + rowHeight - rect.y() + m.bottom();
}
