// The About box: the logo, the product's name and version, the maker's copyright line and web
// address, and a short invitation to send feedback that pushes the address and the button down
// when a translation needs more lines.
#pragma once

#include <QDialog>

#include <string>

#include "GUI.FormHtmlView.h"

class QLabel;
class QPushButton;
class TQuillonSvgView;

// The translated "Version", a space and the version ("Version " alone without one).
std::string AboutVersionText(const std::string& version);

class TfmAbout : public QDialog {
public:
  explicit TfmAbout(QWidget* owner);

  TQuillonSvgView* pbLogo = nullptr;
  QLabel* lbAppName = nullptr;
  QLabel* lbVersion = nullptr;
  QLabel* lbCopyright = nullptr;
  GUI::TQuillonHtmlView* hvFeedback = nullptr;
  QLabel* lbWebsite = nullptr;
  QPushButton* btOK = nullptr;

  // Opens the maker's web address with the system's default handler.
  void lbWebsiteClick();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FormCreate();
  void AfterConstruction();
};

// The About command: the box, modally.
void ShowAbout(QWidget* owner);
