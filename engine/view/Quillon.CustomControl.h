// An engine control that takes keyboard focus (Tab reaches it) and hears when the pointer leaves.
#pragma once

#include "Quillon.ControlBase.h"

class TQuillonCustomControl : public TQuillonControlBase {
public:
  explicit TQuillonCustomControl(QWidget* parent = nullptr);

  // The pointer left the client area.
  virtual void MouseLeft() {}

protected:
  void leaveEvent(QEvent* event) override;
};
