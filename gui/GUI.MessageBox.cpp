/*
 * Shows modal message boxes built from a TBoxSpec: an HTML body with an icon, then optional radio
 * buttons, edits, a check box and a row of buttons. The Show and Ask functions fill a spec and
 * pass it to ShowBox, which hands it to a test handler if one is set and otherwise runs a TfmBox
 * on the stack. The box creates its controls in the constructor, sizes and places itself in Run,
 * and returns the result that ButtonClick stored, or the one prepared beforehand when it was
 * cancelled. Texts, theme, icons, styles and the link handler come from the shared BoxSetup, so it
 * has to be filled before a box is made.
 */
#include "GUI.MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QFontInfo>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QThread>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <thread>

#include "Base.Classes.h"
#include "Base.SysUtils.h"
#include "GUI.FormHtmlView.h"
#include "GUI.HtmlText.h"
#include "GUI.Resources.h"
#include "GUI.SharedStyle.h"
#include "Quillon.Color.h"
#include "Quillon.Document.h"

TBoxSetup BoxSetup;

namespace {

// Indexed by the TBoxKind value, so the order must follow that enumeration. RegisterIcons skips
// the empty last name.
const char* const KindIconNames[BoxKindCount] = {
    "msgbox-information", "msgbox-warning", "msgbox-error",        "msgbox-question", "msgbox-success",
    "msgbox-security",    "msgbox-password", "msgbox-delete",      "msgbox-update",   "msgbox-stop",
    "msgbox-tip",         "msgbox-notification", "msgbox-save",    "msgbox-settings", "msgbox-add",
    ""};

// The thread that initialised the program: the GUI thread when there is no application yet.
const std::thread::id StartThread = std::this_thread::get_id();

// The function-local static is constructed at the first call, so a handler can be set from another
// unit's static initialisation too.
TBoxTestHandler& TestHandler()
{
  static TBoxTestHandler handler;
  return handler;
}

bool OnGuiThread()
{
  // Once an application object exists, its thread decides; the start thread counts only before
  // that.
  if (QCoreApplication* app = QCoreApplication::instance())
    return QThread::currentThread() == app->thread();
  return std::this_thread::get_id() == StartThread;
}

bool IsUsableForm(const QWidget* form)
{
  return form != nullptr && form->isVisible() && !form->isMinimized();
}

// "&&" stays one ampersand; a lone "&" (a hot-key marker) goes.
std::string WithoutHotKeys(const std::string& caption)
{
  // For example "&Save && Close" becomes "Save & Close". A lone "&" at the very end is dropped as
  // well, because the look-ahead stops at the string's length.
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

const char* BoxKindIconName(TBoxKind kind)
{
  return kind < BoxKindCount ? KindIconNames[kind] : "";
}

// An empty handler brings the real boxes back, since ShowBox tests whether one is set.
void SetBoxTestHandler(TBoxTestHandler handler) { TestHandler() = std::move(handler); }

std::string BoxTranslate(const std::string& text)
{
  return BoxSetup.Translate ? BoxSetup.Translate(text) : text;
}

bool BoxIsDark()
{
  // 1 forces light and 2 forces dark; any other value follows the system, asked anew at each
  // rendering.
  if (BoxSetup.Theme == 1)
    return false;
  if (BoxSetup.Theme == 2)
    return true;
  return IsSystemThemeDark();
}

std::string KindIconHtml(TBoxKind kind, const std::string& address)
{
  // The first address found wins: the caller's own, then the one set up for the kind, then "#" and
  // the name under which RegisterIcons gave the body its built-in image. A plain box without an
  // address gets no image, and the constructor then leaves the controls unindented.
  std::string url = address;
  if (url.empty() && kind < BoxKindCount)
    url = BoxSetup.Icons[kind];
  if (url.empty() && kind != bkPlain)
    url = std::string("#") + BoxKindIconName(kind);
  if (url.empty())
    return {};
  return "<img src=\"" + HtmlEscape(url) + "\" alt=\"\">";
}

QWidget* GetBoxOwner()
{
  // A hidden or minimized window is passed over, as a box belonging to it could be out of sight.
  // With no usable window the answer is null, and the box becomes a window of its own.
  QWidget* active = QApplication::activeWindow();
  if (IsUsableForm(active))
    return active;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "fmMain" && IsUsableForm(w))
      return w;
  return nullptr;
}

// ---- TBoxView ----

TBoxView::TBoxView(QWidget* parent) : TQuillonHtmlView(parent)
{
  SetBorderStyle(TBorderStyle::bsNone);
  setFocusPolicy(Qt::NoFocus);
  SetColor(clDefault);
  // Without a scroll bar the wheel does nothing here, and with Ctrl it never zooms.
  OnMouseWheel = [this](void*, QWheelEvent& event, bool& handled) {
    if (!NeedsScroll || (event.modifiers() & Qt::ControlModifier) != 0)
      handled = true;
  };
}

void TBoxView::UpdateHeight()
{
  TQuillonDocument* doc = GetDocument();
  if (doc == nullptr)
    return;
  const float scale = GetScaleFactor();
  // The document is laid out in unscaled units and its height is scaled back, rounded up so that
  // the last line is not cut. At a scale of 1.5, a client width of 660 is rendered as 440, and a
  // content height of 100.4 becomes 151 pixels.
  doc->Render(std::round(ClientWidth() / scale));
  ContentHeight = static_cast<int32_t>(std::ceil(doc->GetContentHeight() * scale));
  // A MaxHeight of 0 means no limit. MinHeight is applied last and so wins over both the content
  // and the limit.
  NeedsScroll = MaxHeight > 0 && MaxHeight < ContentHeight;
  const int32_t h = NeedsScroll ? MaxHeight : ContentHeight;
  resize(width(), std::max(h, MinHeight));
}

// ---- TfmBox ----

TfmBox::TfmBox(const TBoxSpec& spec, const TBoxValidator& validator, QWidget* owner)
    : QDialog(nullptr), owner_(owner), validator_(validator)
{
  setObjectName("fmDialog");
  // ShowBox keeps the box on the stack, so Qt must not delete it when it closes.
  setAttribute(Qt::WA_DeleteOnClose, false);
  bodyHtml_ = spec.Html;
  iconHtml_ = KindIconHtml(spec.Kind, spec.Icon);
  // The controls are moved right by this much and made narrower by it, which puts them under the
  // text instead of under the icon.
  if (!iconHtml_.empty())
    indent_ = 46;

  captions_ = spec.Buttons;
  // A spec without captions gets OK, and Cancel too when there is something to choose or enter.
  // From here on there is at least one caption, which the index arithmetic below and Run rely on.
  if (captions_.empty()) {
    captions_.push_back(BoxTranslate("OK"));
    if (!spec.Radios.empty() || !spec.Inputs.empty())
      captions_.push_back(BoxTranslate("Cancel"));
  }
  const int32_t last = static_cast<int32_t>(captions_.size()) - 1;
  // An index out of range, such as -1, means the first button for the default and the last one for
  // cancel: three captions with -1 and -1 give 0 and 2. If both come out as 0, cancel moves to the
  // last button. The two stay equal for a single button, or when the spec names the same later
  // button for both; closing the box then counts as clicking that button.
  defaultIndex_ = spec.DefaultIndex < 0 || spec.DefaultIndex > last ? 0 : spec.DefaultIndex;
  cancelIndex_ = spec.CancelIndex < 0 || spec.CancelIndex > last ? last : spec.CancelIndex;
  if (defaultIndex_ == 0 && cancelIndex_ == 0)
    cancelIndex_ = last;

  std::string caption = spec.Title;
  if (caption.empty())
    caption = BoxSetup.Caption;
  if (caption.empty())
    caption = QCoreApplication::applicationName().toStdString();
  setWindowTitle(Q(caption));

  // Where the one way out has to pass the validator, the title bar offers no close button or
  // system menu.
  const bool noIcons = cancelIndex_ == defaultIndex_ && validator_ != nullptr;
  // A box of a form is that form's dialog; a box without one is a window of its own, with its own
  // taskbar button (a dialog without a parent would be made the transient of the whole program).
  Qt::WindowFlags flags = (owner != nullptr ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (!noIcons)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  setWindowFlags(flags);
  setModal(true);

  hvBody = new TBoxView(this);
  hvBody->setObjectName("hvBody");
  hvBody->setGeometry(20, 20, 440, hvBody->height());
  hvBody->OnAnchorClick() = [](void*, TQuillonElement*, const std::string& url) {
    if (BoxSetup.OnLink)
      BoxSetup.OnLink(url);
    else
      QDesktopServices::openUrl(QUrl(Q(url)));
  };
  RegisterIcons();

  CreateRadios(spec);
  CreateEdits(spec);
  CreateCheckBox(spec);
  CreateButtons();

  // Tab order: options, edits, check box, buttons, and the body last.
  QWidget* previous = nullptr;
  auto chain = [&previous](QWidget* w) {
    if (previous != nullptr)
      QWidget::setTabOrder(previous, w);
    previous = w;
  };
  for (QRadioButton* r : Radios)
    chain(r);
  for (QLineEdit* e : Edits)
    chain(e);
  if (CheckBox != nullptr)
    chain(CheckBox);
  for (QPushButton* b : Buttons)
    chain(b);
  chain(hvBody);

  // Runs after all controls exist, because a child created later would not have the filter and its
  // copy key would not reach HandleCopyKey first.
  for (QWidget* child : findChildren<QWidget*>())
    child->installEventFilter(this);

  // The answer for a cancelled box: the cancel button with the values the box opened with.
  // ButtonClick leaves it alone on cancel, so edits made before cancelling are not reported.
  result_ = CollectResult(cancelIndex_);
  LayoutControls();
}

TfmBox::~TfmBox() = default;

void TfmBox::RegisterIcons()
{
  // The resources have to be registered before LoadResourceText looks the icons up.
  RegisterGuiResources();
  for (int k = 0; k < BoxKindCount; ++k) {
    const char* name = KindIconNames[k];
    if (*name == '\0')
      continue;
    const std::string text = LoadResourceText(name);
    TMemoryStream stream;
    if (!text.empty())
      stream.WriteBuffer(text.data(), text.size());
    // Writing left the position at the end; the image has to be read from the start.
    stream.SetPosition(0);
    hvBody->AddImage(name, stream);
  }
}

void TfmBox::CreateRadios(const TBoxSpec& spec)
{
  for (size_t i = 0; i < spec.Radios.size(); ++i) {
    auto* r = new QRadioButton(Q(spec.Radios[i]), this);
    r->setObjectName(QString("rbOption%1").arg(i));
    // A RadioIndex that matches no option leaves them all unchecked, and CollectResult then keeps
    // the Radio value a new TBoxResult has.
    r->setChecked(static_cast<int32_t>(i) == spec.RadioIndex);
    connect(r, &QRadioButton::toggled, this, [this] { InputChanged(); });
    Radios.push_back(r);
  }
}

void TfmBox::CreateEdits(const TBoxSpec& spec)
{
  for (size_t i = 0; i < spec.Inputs.size(); ++i) {
    const TBoxInput& input = spec.Inputs[i];
    auto* e = new QLineEdit(Q(input.Value), this);
    e->setObjectName(i == 0 ? QString("edValue") : QString("edValue%1").arg(i));
    if (input.Password)
      e->setEchoMode(QLineEdit::Password);
    QLabel* label = nullptr;
    if (!input.Caption.empty()) {
      label = new QLabel(Q(input.Caption), this);
      label->setObjectName(QString("lbValue%1").arg(i));
      // Keeps Qt from taking a caption that looks like markup for rich text.
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setBuddy(e);
    }
    connect(e, &QLineEdit::textChanged, this, [this] { InputChanged(); });
    // A null label is stored too, so that Labels[i] belongs to Edits[i] everywhere; users of
    // Labels must check for null.
    Labels.push_back(label);
    Edits.push_back(e);
  }
}

void TfmBox::CreateCheckBox(const TBoxSpec& spec)
{
  if (spec.CheckCaption.empty())
    return;
  CheckBox = new QCheckBox(Q(spec.CheckCaption), this);
  CheckBox->setObjectName("cbCheck");
  CheckBox->setChecked(spec.Checked);
}

void TfmBox::CreateButtons()
{
  // Sized beforehand because the loop fills it from the last button to the first; Buttons[i] stays
  // in caption order.
  Buttons.resize(captions_.size());
  for (int32_t i = static_cast<int32_t>(captions_.size()) - 1; i >= 0; --i) {
    auto* b = new QPushButton(Q(captions_[i] + BoxSetup.ChoiceSuffix), this);
    b->setObjectName(QString("btChoice%1").arg(i));
    // The button's index, read back by keyPressEvent when Enter is pressed on a focused button.
    b->setProperty("tag", i);
    b->setMinimumSize(88, 26);
    b->setDefault(i == defaultIndex_);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, i] { ButtonClick(i); });
    Buttons[i] = b;
  }
}

int32_t TfmBox::ButtonRowWidth() const
{
  // Each button takes at least 88 pixels, with gaps of 8: three short captions need 3 * 88 + 2 * 8
  // = 280.
  int32_t width = 0;
  for (const QPushButton* b : Buttons)
    width += std::max(88, b->sizeHint().width());
  return width + 8 * (static_cast<int32_t>(Buttons.size()) - 1);
}

// The controls below the body at the body's current width: each with its spacing, and the
// button row's 64.
int32_t TfmBox::ControlsHeight() const
{
  // The spacings repeat those of LayoutControls and must change together with them. The 64 is the
  // gap of 18 above the buttons, a row of 26 and the margin of 20 below.
  const int32_t w = hvBody->width() - indent_;
  auto h = [w](const QWidget* c) { return c->hasHeightForWidth() ? c->heightForWidth(w) : c->sizeHint().height(); };
  int32_t total = 0;
  for (size_t i = 0; i < Radios.size(); ++i)
    total += (i == 0 ? 12 : 4) + h(Radios[i]);
  for (size_t i = 0; i < Edits.size(); ++i)
    total += Labels[i] != nullptr ? 12 + h(Labels[i]) + 4 + h(Edits[i]) : 12 + h(Edits[i]);
  if (CheckBox != nullptr)
    total += 12 + h(CheckBox);
  return total + 64;
}

void TfmBox::LayoutControls()
{
  const int32_t left = 20, viewWidth = hvBody->width();
  hvBody->move(left, 20);
  int32_t y = 20 + hvBody->height();
  const int32_t w = viewWidth - indent_;
  // Puts a control at the given distance below the previous one and moves y to its lower edge, so
  // the order of the calls is the order on screen.
  auto place = [&](QWidget* c, int32_t spacing) {
    const int32_t ch = c->hasHeightForWidth() ? c->heightForWidth(w) : c->sizeHint().height();
    c->setGeometry(left + indent_, y + spacing, w, ch);
    y += spacing + ch;
  };
  for (size_t i = 0; i < Radios.size(); ++i)
    place(Radios[i], i == 0 ? 12 : 4);
  for (size_t i = 0; i < Edits.size(); ++i) {
    if (Labels[i] != nullptr) {
      place(Labels[i], 12);
      place(Edits[i], 4);
    } else {
      place(Edits[i], 12);
    }
  }
  if (CheckBox != nullptr)
    place(CheckBox, 12);
  // One right-aligned row in caption order, its right side on the body's.
  const int32_t top = y + 18;
  int32_t right = left + viewWidth, rowHeight = 26;
  for (int32_t i = static_cast<int32_t>(Buttons.size()) - 1; i >= 0; --i) {
    QPushButton* b = Buttons[i];
    const QSize hint = b->sizeHint();
    const int32_t bw = std::max(88, hint.width()), bh = std::max(26, hint.height());
    b->setGeometry(right - bw, top, bw, bh);
    right -= bw + 8;
    rowHeight = std::max(rowHeight, bh);
  }
  // The window is fixed to its contents, so this method has to run again whenever the body's size
  // changes.
  setFixedSize(left + viewWidth + 20, top + rowHeight + 20);
}

QRect TfmBox::GetWorkArea() const
{
  // The owner's screen comes first, then the one under the mouse pointer, then the primary one.
  // The fixed rectangle serves when there is no screen at all.
  QScreen* screen = nullptr;
  if (owner_ != nullptr)
    screen = owner_->screen();
  if (screen == nullptr)
    screen = QGuiApplication::screenAt(QCursor::pos());
  if (screen == nullptr)
    screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

std::string TfmBox::BodyFontCss() const
{
  return GUI::BaseStyleFor(QFontInfo(hvBody->font()).pixelSize(), hvBody->font().family().toStdString(),
                           hvBody->GetScaleFactor(), ColorToRGB(clBtnText));
}

std::string TfmBox::BodyHtml() const
{
  // While an error is set it takes the place of the body, with the error icon. It is plain text
  // and is converted; bodyHtml_ goes in as markup.
  if (!errorText_.empty())
    return "<div class=\"row\">" + KindIconHtml(bkError, "") + "<div>" + TextToHtml(errorText_) + "</div></div>";
  return "<div class=\"row\">" + iconHtml_ + "<div>" + bodyHtml_ + "</div></div>";
}

void TfmBox::RenderBody()
{
  hvBody->SetColorScheme(BoxIsDark() ? TQuillonColorScheme::qcsDark : TQuillonColorScheme::qcsLight);
  // Later rules override earlier ones of equal weight: the styles of BoxSetup can change the
  // shared ones, and the body font comes last.
  hvBody->SetHtml("<html><head><style>" + GetSharedStyleSheet() + GetBaseStyleSheet() +
                      ".row>img+div{padding-top:6px}" + BoxSetup.Css + "body{" + BodyFontCss() +
                      "}</style></head><body>" + BodyHtml() + "</body></html>",
                  "");
  // The height can be measured only after the new HTML is set, and the controls can be placed only
  // after the body has its height.
  hvBody->UpdateHeight();
  hvBody->setFocusPolicy(hvBody->NeedsScroll ? Qt::StrongFocus : Qt::NoFocus);
  LayoutControls();
}

void TfmBox::LimitViewHeight()
{
  const int32_t h = GetWorkArea().height();
  // The body gets at most six tenths of the work area and leaves room for the controls, but keeps
  // at least 80 pixels. With a work height of 1000 and controls of 64 it is min(848, 600) = 600;
  // with 300 and 100 it is min(112, 180) = 112.
  hvBody->MaxHeight = std::max(80, std::min(h - (ControlsHeight() + 88), h * 6 / 10));
  // Drops the height that SetError held, so the body can shrink again.
  hvBody->MinHeight = 0;
}

void TfmBox::AutoSizeBox()
{
  winId();  // the window exists from here on
  if (QWindow* window = windowHandle()) {
    // The dialog has no Qt parent, so the link to the owner is made between the native windows.
    if (owner_ != nullptr && owner_->window()->windowHandle() != nullptr)
      window->setTransientParent(owner_->window()->windowHandle());
    // sized_ is still false at the first sizing, which keeps the signal from being connected
    // twice.
    if (!sized_)
      connect(window, &QWindow::screenChanged, this, [this] { ScreenChanged(); });
  }
  const int32_t row = ButtonRowWidth();
  int32_t widest = 0;
  for (const QRadioButton* r : Radios)
    widest = std::max(widest, r->sizeHint().width());
  if (CheckBox != nullptr)
    widest = std::max(widest, CheckBox->sizeHint().width());
  const int32_t maxWidth = GetWorkArea().width() - 56;
  LimitViewHeight();
  // At least 440, or as wide as the widest option or the button row needs, but within the work
  // area. The row wins over that limit so that no button is cut off. With a limit of 1864, an
  // option of 500 with the indent of 46 and a row of 280, the width is 546.
  const int32_t viewWidth = std::min(std::max(maxWidth, row), std::max({440, widest + indent_, row}));
  hvBody->resize(viewWidth, hvBody->height());
  RenderBody();
  // A body taller than 160 is tried at 560 and then at 720 pixels, stopping as soon as it is low
  // enough. A box that is already wider is not narrowed.
  for (const int32_t step : {560, 720}) {
    if (hvBody->ContentHeight <= 160)
      break;
    const int32_t wide = std::min(step, maxWidth);
    if (wide > hvBody->width()) {
      hvBody->resize(wide, hvBody->height());
      hvBody->UpdateHeight();
      LayoutControls();
    }
  }
  // Widening can remove the need to scroll after RenderBody chose the focus policy, so it is
  // chosen again.
  hvBody->setFocusPolicy(hvBody->NeedsScroll ? Qt::StrongFocus : Qt::NoFocus);
  sized_ = true;
}

void TfmBox::ScreenChanged()
{
  if (!sized_)
    return;
  // The new screen may have another height or scale; the body's width is kept.
  LimitViewHeight();
  RenderBody();
}

void TfmBox::MoveToDefaultPosition()
{
  // Before the box is first shown the window manager has not framed it yet: its frame is taken
  // to be like the owner's, and the window is placed by its client area.
  QSize outer = frameGeometry().size();
  QPoint clientOffset(0, 0);
  if (frameGeometry() == geometry() && owner_ != nullptr) {
    const QWidget* o = owner_->window();
    outer += o->frameGeometry().size() - o->geometry().size();
    clientOffset = o->geometry().topLeft() - o->frameGeometry().topLeft();
  }
  const QRect work = GetWorkArea();
  const QRect ref = owner_ != nullptr ? owner_->window()->frameGeometry() : work;
  // Centred on the owner and pushed back into the work area. On an area from 0 to 1920, an owner
  // at 1700 that is 400 wide and a box of 480 give 1660, limited to 1440. The outer max comes
  // last, so a box larger than the area still shows its left and top edges.
  const int32_t x =
      std::max(work.left(), std::min(work.left() + work.width() - outer.width(), ref.left() + (ref.width() - outer.width()) / 2));
  const int32_t y = std::max(work.top(), std::min(work.top() + work.height() - outer.height(),
                                                  ref.top() + (ref.height() - outer.height()) / 2));
  move(x + clientOffset.x(), y + clientOffset.y());
}

TBoxResult TfmBox::Run()
{
  // Sizing comes first, because the position is worked out from the final size.
  AutoSizeBox();
  MoveToDefaultPosition();
  // The default button is the fallback for the focus; a checked option replaces it, and the first
  // edit comes before both.
  QWidget* focus = Buttons[defaultIndex_];
  for (auto it = Radios.rbegin(); it != Radios.rend(); ++it)
    if ((*it)->isChecked()) {
      focus = *it;
      break;
    }
  if (!Edits.empty())
    focus = Edits.front();
  focus->setFocus();
  exec();
  return result_;
}

void TfmBox::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  if (owner_ == nullptr) {
    raise();
    activateWindow();
  }
}

TBoxResult TfmBox::CollectResult(int32_t button) const
{
  TBoxResult r;
  r.Button = button;
  for (size_t i = 0; i < Radios.size(); ++i)
    if (Radios[i]->isChecked()) {
      r.Radio = static_cast<int32_t>(i);
      break;
    }
  for (const QLineEdit* e : Edits)
    r.Values.push_back(e->text().toStdString());
  r.Checked = CheckBox != nullptr && CheckBox->isChecked();
  return r;
}

void TfmBox::ButtonClick(int32_t index)
{
  // While this is set, closeEvent does not turn the closing into another click.
  handlingButton_ = true;
  // Cancelling skips the validator, unless the cancel button is the default one as well.
  if (index == cancelIndex_ && cancelIndex_ != defaultIndex_) {
    done(QDialog::Rejected);
    return;
  }
  TBoxResult r = CollectResult(index);
  if (validator_) {
    std::string error;
    int32_t focus = -1;
    if (!validator_(r, error, focus)) {
      // The box stays open, so a later attempt to close it must be treated as a fresh click.
      handlingButton_ = false;
      if (error.empty())
        error = BoxTranslate("This value cannot be used.");
      SetError(error);
      // A validator that names no edit, or one that does not exist, gets the first edit focused.
      if (focus < 0 || focus >= static_cast<int32_t>(Edits.size()))
        focus = 0;
      if (!Edits.empty())
        Edits[focus]->setFocus();
      return;
    }
  }
  // Stored before done, which ends the exec call in Run that returns it.
  result_ = r;
  accepted_ = true;
  done(QDialog::Accepted);
}

void TfmBox::SetError(const std::string& text)
{
  // Keeps the box from shrinking when the error is shorter than the body it replaces, and while
  // the body comes back.
  hvBody->MinHeight = hvBody->height();
  errorText_ = text;
  RenderBody();
}

void TfmBox::InputChanged()
{
  // The first change after a refusal brings the original body back; without an error, typing
  // causes no new rendering.
  if (!errorText_.empty())
    SetError("");
}

void TfmBox::closeEvent(QCloseEvent* event)
{
  // With no separate cancel button, closing is that button's click, validation included. If the
  // validator refuses, the event is ignored and the box stays open.
  if (!handlingButton_ && cancelIndex_ == defaultIndex_) {
    ButtonClick(defaultIndex_);
    if (accepted_)
      event->accept();
    else
      event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TfmBox::keyPressEvent(QKeyEvent* event)
{
  if (HandleCopyKey(event))
    return;
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Escape is the cancel button's click (its validation runs when it is the default too).
    ButtonClick(cancelIndex_);
    event->accept();
    return;
  }
  // The Enter key of the numeric pad carries the keypad modifier, so that one is disregarded. A
  // focused button is clicked itself; from any other control Enter clicks the default button.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    QWidget* focus = focusWidget();
    auto* button = qobject_cast<QPushButton*>(focus);
    ButtonClick(button != nullptr ? button->property("tag").toInt() : defaultIndex_);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TfmBox::eventFilter(QObject* watched, QEvent* event)
{
  // Sees the key before the child does, so copying works whichever control has the focus.
  if (event->type() == QEvent::KeyPress && HandleCopyKey(static_cast<QKeyEvent*>(event)))
    return true;
  return QDialog::eventFilter(watched, event);
}

bool TfmBox::HandleCopyKey(QKeyEvent* event)
{
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (event->key() != Qt::Key_C || (mods & (Qt::ControlModifier | Qt::MetaModifier)) == 0 ||
      (mods & Qt::AltModifier) != 0)
    return false;
  // Text selected in an edit is left to the edit's own copy command.
  if (auto* edit = qobject_cast<QLineEdit*>(focusWidget()); edit != nullptr && edit->hasSelectedText())
    return false;
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(Q(GetCopyText()));
  event->accept();
  return true;
}

std::string TfmBox::GetCopyText()
{
  TQuillonDocument* doc = hvBody->GetDocument();
  std::string text;
  // A selection in the body is copied by itself; otherwise the whole box is written out as text,
  // with the title, body, options, labels and buttons. What was entered in the edits is left out.
  if (doc != nullptr && doc->HasSelection()) {
    doc->GetSelectedText(text);
    return text;
  }
  std::string body;
  if (doc != nullptr) {
    // There is no selection at this point, so selecting everything and clearing it again loses
    // nothing of the user's.
    doc->SelectAll();
    doc->GetSelectedText(body);
    body = Trim(body);
    doc->ClearSelection();
  }
  const std::string crlf = "\r\n";
  text = windowTitle().toStdString() + crlf + crlf + body + crlf;
  for (const QRadioButton* r : Radios)
    text += r->text().toStdString() + crlf;
  for (const QLabel* l : Labels)
    if (l != nullptr)
      text += l->text().toStdString() + crlf;
  if (CheckBox != nullptr)
    text += CheckBox->text().toStdString() + crlf;
  std::string row;
  // Gives a row such as "[OK]  [Cancel]"; Trim below takes off the two spaces after the last
  // button.
  for (const QPushButton* b : Buttons)
    row += "[" + WithoutHotKeys(b->text().toStdString()) + "]  ";
  return text + crlf + Trim(row) + crlf;
}

// ---- the functions ----

TBoxResult ShowBox(const TBoxSpec& spec, const TBoxValidator& validator)
{
  // Checked before the test handler is asked, so a call from a wrong thread raises in tests too.
  if (!OnGuiThread())
    throw EInvalidOperation("A message box can be shown from the main thread only");
  // The handler's answer is returned as it is: no window is made and the validator is not called.
  if (TestHandler())
    return TestHandler()(spec);
  TfmBox box(spec, validator, GetBoxOwner());
  return box.Run();
}

TBoxSpec InitBoxSpec(TBoxKind kind, const std::string& title, const std::string& html)
{
  TBoxSpec spec;
  spec.Kind = kind;
  spec.Title = title;
  spec.Html = html;
  // -1 leaves the choice to the box: the first button is the default and the last one cancels.
  spec.DefaultIndex = -1;
  spec.CancelIndex = -1;
  spec.RadioIndex = 0;
  return spec;
}

void ShowHtmlBox(TBoxKind kind, const std::string& title, const std::string& html)
{
  TBoxSpec spec = InitBoxSpec(kind, title, html);
  spec.Buttons = {BoxTranslate("OK")};
  ShowBox(spec);
}

void ShowInfo(const std::string& text, const std::string& title) { ShowHtmlBox(bkInformation, title, TextToHtml(text)); }

void ShowError(const std::string& text, const std::string& title) { ShowHtmlBox(bkError, title, TextToHtml(text)); }

bool AskYesNoHtml(const std::string& title, const std::string& html, const std::string& yesCaption,
                  const std::string& noCaption)
{
  TBoxSpec spec = InitBoxSpec(bkQuestion, title, html);
  spec.Buttons = {yesCaption.empty() ? BoxTranslate("Yes") : yesCaption,
                  noCaption.empty() ? BoxTranslate("No") : noCaption};
  spec.DefaultIndex = 0;
  spec.CancelIndex = 1;
  // Escape or closing the box answers with the cancel button, index 1, and so counts as no.
  return ShowBox(spec).Button == 0;
}

bool AskYesNo(const std::string& text, const std::string& title, const std::string& yesCaption,
              const std::string& noCaption)
{
  return AskYesNoHtml(title, TextToHtml(text), yesCaption, noCaption);
}

int32_t ShowChoice(TBoxKind kind, const std::string& title, const std::string& html, const TBoxStrings& buttons,
                   int32_t defaultIndex, int32_t cancelIndex)
{
  // The answer is a position in buttons. A box closed without a choice gives the cancel button's
  // position, which for a cancelIndex of -1 and three buttons is 2.
  TBoxSpec spec = InitBoxSpec(kind, title, html);
  spec.Buttons = buttons;
  spec.DefaultIndex = defaultIndex;
  spec.CancelIndex = cancelIndex;
  return ShowBox(spec).Button;
}
