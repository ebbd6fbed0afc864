// The program's one dialog for messages, questions and choices: an HTML body drawn by the
// rendering engine with an icon on its left, optional radio options, edit fields and a check box
// below it, and a right-aligned row of buttons. A caller describes the box in a TBoxSpec, may pass
// a validator that checks the entered values before the box closes, and receives a TBoxResult.
// The body may hold links, bold text and lists; Ctrl+C copies the box as text.
//
// Tests of other windows answer boxes without a modal loop through SetBoxTestHandler (below).
#pragma once

#include <QDialog>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Quillon.HtmlView.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The icon of a box; every kind but bkPlain has a built-in picture.
enum TBoxKind : uint8_t {
  bkInformation, bkWarning, bkError, bkQuestion, bkSuccess, bkSecurity, bkPassword, bkDelete,
  bkUpdate, bkStop, bkTip, bkNotification, bkSave, bkSettings, bkAdd, bkPlain
};
constexpr int BoxKindCount = 16;

// The resource name of a kind's built-in picture ("msgbox-information" …); empty for bkPlain.
const char* BoxKindIconName(TBoxKind kind);

using TBoxStrings = std::vector<std::string>;

struct TBoxInput {
  std::string Caption;  // the label above the edit; no label when empty
  std::string Value;    // the edit's first text
  bool Password = false;
};
using TBoxInputs = std::vector<TBoxInput>;

struct TBoxSpec {
  TBoxKind Kind = bkInformation;
  std::string Title;
  std::string Html;   // the body
  std::string Icon;   // an image address that replaces the kind's icon
  TBoxStrings Radios;
  TBoxInputs Inputs;
  std::string CheckCaption;  // no check box when empty
  TBoxStrings Buttons;       // "OK" (and "Cancel" with options or inputs) when empty
  int32_t DefaultIndex = -1;
  int32_t CancelIndex = -1;
  int32_t RadioIndex = 0;  // the radio option selected at first
  bool Checked = false;
};

struct TBoxResult {
  int32_t Button = -1;  // the index of the chosen button
  int32_t Radio = -1;   // the selected radio option, -1 when none
  TBoxStrings Values;   // the edits' texts in order
  bool Checked = false; // the check box; false without one
};

// Called with the values so far; answers true to accept them. On refusal it may set the error
// text (empty: "This value cannot be used.") and the index of the edit to focus.
using TBoxValidator = std::function<bool(const TBoxResult& result, std::string& error, int32_t& focusIndex)>;

// Program-wide settings of every box. All fields start empty; start-up sets Caption and
// Translate.
struct TBoxSetup {
  std::string Caption;  // the caption of a box without a title
  // The box's own words: "OK", "Cancel", "Yes", "No", "This value cannot be used.".
  std::function<std::string(const std::string&)> Translate;
  // A clicked link's address; without one the system's default handler opens it.
  std::function<void(const std::string&)> OnLink;
  uint8_t Theme = 0;  // 0 follow the window colours, 1 light, 2 dark
  std::string Css;    // extra style sheet text for every box
  std::array<std::string, BoxKindCount> Icons;  // image addresses replacing the built-in icons
  std::string ChoiceSuffix;  // appended to every button caption
};
extern TBoxSetup BoxSetup;

// Raises EInvalidOperation when called off the GUI thread. Returns the result of the chosen
// button; closing the box otherwise returns the cancel button's result.
TBoxResult ShowBox(const TBoxSpec& spec, const TBoxValidator& validator = nullptr);
// A TBoxSpec with every other field empty and no default or cancel button chosen.
TBoxSpec InitBoxSpec(TBoxKind kind, const std::string& title, const std::string& html);
// One "OK" button.
void ShowHtmlBox(TBoxKind kind, const std::string& title, const std::string& html);
void ShowInfo(const std::string& text, const std::string& title = "");
void ShowError(const std::string& text, const std::string& title = "");
// True when the first button was chosen. Empty captions are the translated "Yes" and "No".
bool AskYesNo(const std::string& text, const std::string& title, const std::string& yesCaption = "",
              const std::string& noCaption = "");
bool AskYesNoHtml(const std::string& title, const std::string& html, const std::string& yesCaption = "",
                  const std::string& noCaption = "");
// The index of the chosen button; the cancel index when the box is closed otherwise.
int32_t ShowChoice(TBoxKind kind, const std::string& title, const std::string& html, const TBoxStrings& buttons,
                   int32_t defaultIndex, int32_t cancelIndex);

// The test seam: while a handler is set, ShowBox (and every short function above) shows nothing
// and returns what the handler answers for the box described, after the GUI-thread rule and
// without a validator. Tests of the windows that ask questions set one to answer them (and to see
// what was asked); an empty handler brings the real box back.
using TBoxTestHandler = std::function<TBoxResult(const TBoxSpec& spec)>;
void SetBoxTestHandler(TBoxTestHandler handler);

// The address of a kind's icon as an img element ("" for bkPlain without an override): the
// given address, else the setup's address for the kind, else "#" + the built-in name.
std::string KindIconHtml(TBoxKind kind, const std::string& address);
// The box's own words through BoxSetup.Translate.
std::string BoxTranslate(const std::string& text);
// Dark for theme 2, light for theme 1, else the window colours' look.
bool BoxIsDark();

// The body: an HTML view that fits its height to its content up to a limit, and scrolls only
// beyond that limit.
class TBoxView : public TQuillonHtmlView {
public:
  explicit TBoxView(QWidget* parent = nullptr);

  int32_t MaxHeight = 0;  // 0: no limit
  int32_t MinHeight = 0;
  int32_t ContentHeight = 0;
  bool NeedsScroll = false;

  // Lays the document out at the view's width and sets the height: the content's, or the limit
  // when the content is taller (then NeedsScroll), never below MinHeight.
  void UpdateHeight();
};

class TfmBox : public QDialog {
public:
  TfmBox(const TBoxSpec& spec, const TBoxValidator& validator, QWidget* owner);
  ~TfmBox() override;

  TBoxView* hvBody = nullptr;
  std::vector<QRadioButton*> Radios;
  std::vector<QLabel*> Labels;  // null for an edit without a caption
  std::vector<QLineEdit*> Edits;
  QCheckBox* CheckBox = nullptr;
  std::vector<QPushButton*> Buttons;

  int32_t DefaultIndex() const { return defaultIndex_; }
  int32_t CancelIndex() const { return cancelIndex_; }
  int32_t Indent() const { return indent_; }
  const TBoxResult& Result() const { return result_; }
  const std::string& ErrorText() const { return errorText_; }
  QWidget* Owner() const { return owner_; }

  // Sizes and places the box, focuses its first control and runs it modally.
  TBoxResult Run();
  // Fits the body's width and height to the work area and the content.
  void AutoSizeBox();
  // The owner form's top left, else the work area's, centred on the owner or the work area.
  void MoveToDefaultPosition();
  // The available area of the owner's screen, else the pointer's, else the primary one.
  QRect GetWorkArea() const;
  // The text Ctrl+C copies: the body's selection, or the whole box.
  std::string GetCopyText();
  // The body's HTML: the icon and the content, or the error icon and the error text.
  std::string BodyHtml() const;
  // A click of the button with that index, as by the user.
  void ButtonClick(int32_t index);
  // Shows the error in place of the body; an empty text brings the body back.
  void SetError(const std::string& text);
  void RenderBody();
  void LimitViewHeight();
  // Places the body, the controls and the buttons and sizes the box around them.
  void LayoutControls();
  // Font and text colour of the body as a CSS declaration list.
  std::string BodyFontCss() const;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void CreateRadios(const TBoxSpec& spec);
  void CreateEdits(const TBoxSpec& spec);
  void CreateCheckBox(const TBoxSpec& spec);
  void CreateButtons();
  void RegisterIcons();
  void InputChanged();
  TBoxResult CollectResult(int32_t button) const;
  bool HandleCopyKey(QKeyEvent* event);
  int32_t ButtonRowWidth() const;
  int32_t ControlsHeight() const;
  void ScreenChanged();

  QPointer<QWidget> owner_;
  std::string bodyHtml_;
  std::string errorText_;
  std::string iconHtml_;
  int32_t defaultIndex_ = 0;
  int32_t cancelIndex_ = 0;
  int32_t indent_ = 0;
  bool sized_ = false;
  bool handlingButton_ = false;
  bool accepted_ = false;
  TBoxStrings captions_;
  TBoxValidator validator_;
  TBoxResult result_;
};

// The form a box belongs to: the active window when usable, else the main form ("fmMain") when
// usable, else none. Usable: visible and not minimised.
QWidget* GetBoxOwner();
