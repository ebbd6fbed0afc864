/*
 * Adds strong keyboard focus and turns Qt's leave event into a MouseLeft call.
 */
#include "Quillon.CustomControl.h"

TQuillonCustomControl::TQuillonCustomControl(QWidget* parent) : TQuillonControlBase(parent)
{
  setFocusPolicy(Qt::StrongFocus);
}

void TQuillonCustomControl::leaveEvent(QEvent* event)
{
  TQuillonControlBase::leaveEvent(event);
  MouseLeft();
}
