#include "GUI.About.h"

#include <QDesktopServices>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include "General.Lang.h"
#include "General.OnlineUpdate.h"
#include "GUI.HtmlText.h"
#include "GUI.Product.h"
#include "GUI.Resources.h"
#include "GUI.SharedStyle.h"
#include "Quillon.SvgView.h"

namespace {

std::string Tr(const char* text) { return Language().Translate(text); }

// The design size. resizeEvent derives its edge distances from these numbers, so they must change
// together with the positions there.
constexpr int ClientWidth = 450, ClientHeight = 220;

std::string FullName() { return std::string(CompanyName) + " " + ProductName; }

}  // namespace

std::string AboutVersionText(const std::string& version) { return Tr("Version") + " " + version; }

TfmAbout::TfmAbout(QWidget* owner) : QDialog(owner)
{
  setObjectName("fmAbout");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // The children do not exist yet, but resizeEvent is not reached here: Qt holds back the resize
  // event of a hidden widget until it is shown.
  setFixedSize(ClientWidth, ClientHeight);
  pbLogo = new TQuillonSvgView(this);
  pbLogo->setObjectName("pbLogo");
  pbLogo->setGeometry(15, 15, 64, 64);
  lbAppName = new QLabel(this);
  lbAppName->setObjectName("lbAppName");
  lbAppName->move(96, 15);
  QFont bold = lbAppName->font();
  bold.setBold(true);
  lbAppName->setFont(bold);
  lbVersion = new QLabel(this);
  lbVersion->setObjectName("lbVersion");
  lbVersion->move(96, 40);
  lbCopyright = new QLabel(this);
  lbCopyright->setObjectName("lbCopyright");
  lbCopyright->move(96, 64);
  hvFeedback = new GUI::TQuillonHtmlView(this);
  hvFeedback->setObjectName("hvFeedback");
  hvFeedback->setGeometry(15, 100, 417, 54);
  lbWebsite = new QLabel(this);
  lbWebsite->setObjectName("lbWebsite");
  lbWebsite->setCursor(Qt::PointingHandCursor);
  QFont link = lbWebsite->font();
  link.setBold(true);
  link.setUnderline(true);
  lbWebsite->setFont(link);
  // A QLabel in plain use has no clicked signal, so the mouse release is caught in eventFilter.
  lbWebsite->installEventFilter(this);
  btOK = new QPushButton("OK", this);
  btOK->setObjectName("btOK");
  btOK->setDefault(true);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  // Both steps use the child widgets, so they come after the last one is created.
  FormCreate();
  AfterConstruction();
  if (owner != nullptr) {
    const QRect o = owner->window()->frameGeometry();
    // Runs last because the height may have grown. An owner at left 100 and 1000 wide puts a 450
    // wide window at 100 + 550 / 2 = 375.
    move(o.left() + (o.width() - width()) / 2, o.top() + (o.height() - height()) / 2);
  }
}

void TfmAbout::FormCreate()
{
  setWindowTitle(QString::fromStdString(Tr("About") + " " + FullName()));
  lbAppName->setText(QString::fromStdString(FullName()));
  lbAppName->adjustSize();
  lbVersion->setText(QString::fromStdString(AboutVersionText(GetProductVersion())));
  lbVersion->adjustSize();
  lbCopyright->setText(QString::fromStdString(std::string(CopyrightNotice) + " " + Tr("All rights reserved.")));
  lbCopyright->adjustSize();
  lbWebsite->setText(QString::fromStdString(WebSiteUrl));
  lbWebsite->adjustSize();
  // The logo is loaded by name from these resources, so they are registered first.
  RegisterGuiResources();
  pbLogo->LoadFromResourceName("MAIN_ICON");
}

void TfmAbout::AfterConstruction()
{
  // The translation is escaped so that a < or & in it shows as text and does not act as markup.
  const std::string body =
      "<div class=\"text\">" +
      HtmlEscape(Tr("\xF0\x9F\x92\xAC Questions? \xF0\x9F\x92\xA1 Ideas? \xF0\x9F\x90\x9B Bugs? Your feedback shapes "
                    "this app \xE2\x80\x94 we read every message and love hearing from you.")) +
      "</div>";
  hvFeedback->SetContent(body, GetBaseStyleSheet() + ".text{margin:0;padding-top:3px;line-height:1.4}");
  resizeEvent(nullptr);  // the web address and the button at their places for the first size
  // QRect::bottom() is the last row inside, hence the + 1; 12 is the space wanted above the
  // button. A view still 54 high gives 153 + 1 + 12 - 175 = -9 and nothing changes; one 74 high
  // gives 11, and the window grows by that.
  const int gap = hvFeedback->geometry().bottom() + 1 + 12 - btOK->geometry().top();
  if (gap > 0) {
    setFixedSize(width(), height() + gap);
    resizeEvent(nullptr);
  }
}

// The web address and the button keep their distance to the bottom (and the button to the right)
// edge.
void TfmAbout::resizeEvent(QResizeEvent* event)
{
  // Null comes from AfterConstruction, which wants only the placement below; the base class gets
  // real events alone.
  if (event != nullptr)
    QDialog::resizeEvent(event);
  const int w = width(), h = height();
  lbWebsite->move(15, h - (ClientHeight - 182));
  // At 450 by 220 the button sits at 352, 175, leaving 18 pixels to the right and 15 below. At
  // height 231 its top moves to 186.
  btOK->setGeometry(w - (ClientWidth - 352), h - (ClientHeight - 175), 80, 30);
}

// OK is the default and the cancel button: Escape clicks it too.
void TfmAbout::keyPressEvent(QKeyEvent* event)
{
  // QDialog itself would reject on Escape. Clicking the button instead makes exec() return
  // Accepted, as OK does.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    btOK->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TfmAbout::eventFilter(QObject* watched, QEvent* event)
{
  // Returning true keeps the handled release from the label; everything else goes on to the base
  // class.
  if (watched == lbWebsite && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    lbWebsiteClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfmAbout::lbWebsiteClick() { QDesktopServices::openUrl(QUrl(QString::fromStdString(WebSiteUrl))); }

void ShowAbout(QWidget* owner)
{
  // exec() returns only once the dialog is closed, so it can live on the stack.
  TfmAbout about(owner);
  about.exec();
}
