// Writes a sheet of the controls in every state, the light look beside the dark one, as a PNG:
//   xvfb-run -a dark_sheet sheet.png
// The left half is drawn with the plain Fusion look, the right half after dark mode is applied.
#include <functional>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "General.DarkMode.h"
#include "General.DarkTheme.h"

namespace {

// Shared geometry in pixels: a row has a label column of kLabel, then its cells. The widest rows
// take 600 pixels after the label and end at 710, inside kWidth. A new row has to keep within the
// same limit or it is cut off at the image edge.
constexpr int kWidth = 760;
constexpr int kRow = 34;
constexpr int kLabel = 110;

using State = QStyle::State;
// An option without this flag is drawn as disabled, which is why a bare State() stands for the
// disabled case in the tables below.
const State E = QStyle::State_Enabled;

// Drawing cursor for one sheet: y is the top of the next row, and each section moves it down by
// the height it used. The painter and style are borrowed and must outlive the sheet.
struct Sheet {
  QStyle* style;
  QPalette pal;
  QPainter* p;
  int y = 8;

  // Fills the fields every style option shares, so callers add only what is specific to their
  // control. T must derive from QStyleOption; its own constructor sets the type and version that
  // styles check before casting.
  template <typename T>
  T Opt(const QRect& r, State s)
  {
    T o;
    o.rect = r;
    o.state = s;
    o.palette = pal;
    o.fontMetrics = p->fontMetrics();
    return o;
  }

  // Writes the row name at the current y without advancing it. Sections that draw outside Row may
  // leave a clip or a pen set on the painter, so both are reset here first.
  void Label(const QString& text)
  {
    p->setClipping(false);
    p->setPen(pal.color(QPalette::WindowText));
    p->drawText(QRect(8, y, kLabel - 12, kRow - 4), Qt::AlignLeft | Qt::AlignVCenter, text);
  }

  // Cells of equal width in one row, each drawn by the function with its rectangle.
  void Row(const QString& name, int cells, int cellWidth, const std::function<void(int, QRect)>& draw, int height = kRow)
  {
    Label(name);
    for (int i = 0; i < cells; ++i) {
      // Styles may leave clips and pens behind.
      p->save();
      // The cell is inset so that neighbours do not touch: with a width of 150 and the default
      // height of 34, cell 1 is at x 260, y + 3, and measures 142 by 26.
      draw(i, QRect(kLabel + i * cellWidth, y + 3, cellWidth - 8, height - 8));
      p->restore();
    }
    y += height;
  }
};

// Indexed together with kButtonStateNames, so the two arrays must keep the same order and length.
const State kButtonStates[] = {E, E | QStyle::State_MouseOver, E | QStyle::State_Sunken, State()};
const char* kButtonStateNames[] = {"normal", "hot", "pressed", "disabled"};

// Paints the controls through the style's draw calls with hand-made options, without any widget.
// This allows states such as hot and pressed to be shown with no mouse. Sections run top to
// bottom, each starting at the y the previous one left.
QImage DrawOptions(QStyle* style, const QPalette& pal)
{
  // The height is only an upper bound: the sections end at y 595 and the result is cropped at the
  // end. Added rows must still fit in 720.
  QImage image(kWidth, 720, QImage::Format_ARGB32);
  image.fill(pal.color(QPalette::Window));
  QPainter painter(&image);
  Sheet s{style, pal, &painter};
  QPainter& p = painter;

  for (int checked = 0; checked < 3; ++checked)
    s.Row(checked == 0 ? "check off" : checked == 1 ? "check on" : "check mixed", 4, 150, [&](int i, QRect r) {
      // The button state and the check state are separate flags, so they are combined: for example
      // cell 3 of the "check on" row is State_On without State_Enabled, a disabled ticked box.
      auto o = s.Opt<QStyleOptionButton>(r, kButtonStates[i] |
                                                (checked == 0   ? QStyle::State_Off
                                                 : checked == 1 ? QStyle::State_On
                                                                : QStyle::State_NoChange));
      o.text = kButtonStateNames[i];
      style->drawControl(QStyle::CE_CheckBox, &o, &p);
    });
  for (int checked = 0; checked < 2; ++checked)
    s.Row(checked ? "radio on" : "radio off", 4, 150, [&](int i, QRect r) {
      auto o = s.Opt<QStyleOptionButton>(r, kButtonStates[i] | (checked ? QStyle::State_On : QStyle::State_Off));
      o.text = kButtonStateNames[i];
      style->drawControl(QStyle::CE_RadioButton, &o, &p);
    });
  s.Row("push button", 4, 150, [&](int i, QRect r) {
    auto o = s.Opt<QStyleOptionButton>(r.adjusted(0, 0, -20, 0), kButtonStates[i] | QStyle::State_Raised);
    o.text = kButtonStateNames[i];
    style->drawControl(QStyle::CE_PushButton, &o, &p);
  });
  const State toolStates[] = {E | QStyle::State_AutoRaise, E | QStyle::State_MouseOver | QStyle::State_Raised,
                              E | QStyle::State_Sunken, E | QStyle::State_On, E | QStyle::State_On | QStyle::State_MouseOver,
                              QStyle::State_On};
  const char* toolNames[] = {"normal", "hot", "pressed", "checked", "hot chk", "disabled"};
  s.Row("tool button", 6, 100, [&](int i, QRect r) {
    auto o = s.Opt<QStyleOptionToolButton>(r.adjusted(0, 0, -10, 0), toolStates[i]);
    // This primitive paints the button's panel but no text, so the caption is drawn by hand below,
    // in the palette group that matches the enabled flag.
    style->drawPrimitive(QStyle::PE_PanelButtonTool, &o, &p);
    p.setPen(pal.color((toolStates[i] & E) ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(o.rect, Qt::AlignCenter, toolNames[i]);
  });
  {
    // A tab bar with a normal, a hot, the selected and a disabled tab, over its pane.
    s.Label("tabs");
    const int x0 = kLabel, h = 26;
    // The pane is drawn before the tabs and starts one pixel above their lower edge, so the tabs
    // paint over its top border and the selected one can join the pane.
    auto pane = s.Opt<QStyleOptionTabWidgetFrame>(QRect(x0, s.y + h - 1, 600, 40), E);
    style->drawPrimitive(QStyle::PE_FrameTabWidget, &pane, &p);
    const State tabStates[] = {E, E | QStyle::State_MouseOver, E | QStyle::State_Selected, State()};
    const char* tabNames[] = {"normal", "hot", "selected", "disabled"};
    // The position tells the style which tabs are at the ends of the bar, where the shape may
    // differ from that of inner tabs.
    const QStyleOptionTab::TabPosition pos[] = {QStyleOptionTab::Beginning, QStyleOptionTab::Middle,
                                                QStyleOptionTab::Middle, QStyleOptionTab::End};
    for (int i = 0; i < 4; ++i) {
      auto o = s.Opt<QStyleOptionTab>(QRect(x0 + i * 100, s.y + 2, 100, h - 2), tabStates[i]);
      o.shape = QTabBar::RoundedNorth;
      o.position = pos[i];
      o.text = tabNames[i];
      style->drawControl(QStyle::CE_TabBarTab, &o, &p);
    }
    s.y += h + 46;
  }
  s.Row("header", 3, 150, [&](int i, QRect r) {
    // Uses the full cell width of 150 instead of the inset one, so that the sections adjoin as in
    // a real header. The menu bar row does the same with 90.
    auto o = s.Opt<QStyleOptionHeader>(QRect(r.x(), r.y(), 150, r.height()), i == 1 ? E | QStyle::State_MouseOver : E);
    o.text = i == 0 ? "section" : i == 1 ? "hot section" : "";
    if (i == 2)
      style->drawControl(QStyle::CE_HeaderEmptyArea, &o, &p);
    else
      style->drawControl(QStyle::CE_Header, &o, &p);
  });
  s.Row("menu bar", 5, 90, [&](int i, QRect r) {
    // The fourth entry is selected but not enabled: a disabled item under the mouse. The fifth is
    // the empty rest of the bar.
    const State states[] = {E, E | QStyle::State_Selected, State(), QStyle::State_Selected, E};
    const char* names[] = {"&File", "&Hot", "&Off", "Off &hot", ""};
    auto o = s.Opt<QStyleOptionMenuItem>(QRect(r.x(), r.y(), 90, r.height()), states[i]);
    o.text = names[i];
    o.menuItemType = QStyleOptionMenuItem::Normal;
    style->drawControl(i == 4 ? QStyle::CE_MenuBarEmptyArea : QStyle::CE_MenuBarItem, &o, &p);
  });
  {
    s.Label("popup menu");
    struct Item {
      const char* text;
      QStyleOptionMenuItem::MenuItemType type;
      State state;
      bool checked;
    };
    // The tab character in the first text separates the caption from the shortcut, which the style
    // aligns at the right.
    const Item items[] = {{"Normal\tCtrl+N", QStyleOptionMenuItem::Normal, E, false},
                          {"Hot item", QStyleOptionMenuItem::Normal, E | QStyle::State_Selected, false},
                          {"Disabled", QStyleOptionMenuItem::Normal, State(), false},
                          {"", QStyleOptionMenuItem::Separator, E, false},
                          {"Checked", QStyleOptionMenuItem::Normal, E, true},
                          {"Submenu", QStyleOptionMenuItem::SubMenu, E, false}};
    // A separate y walks down the menu, while s.y stays at the top of the section as the reference
    // for the controls placed beside it.
    int y = s.y;
    for (const Item& it : items) {
      const int h = it.type == QStyleOptionMenuItem::Separator ? 9 : 24;
      auto o = s.Opt<QStyleOptionMenuItem>(QRect(kLabel, y, 220, h), it.state);
      o.text = it.text;
      o.menuItemType = it.type;
      o.checkType = QStyleOptionMenuItem::NonExclusive;
      o.checked = it.checked;
      o.maxIconWidth = 16;
      // Opt sets only the font metrics; menu items carry their own font, which the style uses for
      // the text.
      o.font = p.font();
      style->drawControl(QStyle::CE_MenuItem, &o, &p);
      y += h;
    }
    // Beside the menu: spin boxes, a slider, a progress bar and a size grip.
    // Complex controls are laid out from their own origin, as inside a widget.
    auto spin = s.Opt<QStyleOptionSpinBox>(QRect(0, 0, 90, 26), E);
    spin.subControls = QStyle::SC_All;
    spin.frame = true;
    spin.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    p.save();
    // The option's rectangle begins at 0,0, so the painter is moved instead. The second spin box
    // is 100 further right and reuses the option with its state cleared to show it disabled.
    p.translate(kLabel + 240, s.y);
    style->drawComplexControl(QStyle::CC_SpinBox, &spin, &p);
    p.translate(100, 0);
    spin.state = State();
    style->drawComplexControl(QStyle::CC_SpinBox, &spin, &p);
    p.restore();
    auto slider = s.Opt<QStyleOptionSlider>(QRect(0, 0, 190, 24), E);
    slider.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    slider.orientation = Qt::Horizontal;
    slider.minimum = 0;
    slider.maximum = 100;
    // Position and value agree, as in a slider at rest; the handle stands at 40 of 100.
    slider.sliderPosition = slider.sliderValue = 40;
    p.save();
    p.translate(kLabel + 240, s.y + 36);
    style->drawComplexControl(QStyle::CC_Slider, &slider, &p);
    p.restore();
    auto bar = s.Opt<QStyleOptionProgressBar>(QRect(kLabel + 240, s.y + 70, 190, 20), E);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = 60;
    // The style reads the bar's direction from this flag, which Opt has not set.
    bar.state |= QStyle::State_Horizontal;
    style->drawControl(QStyle::CE_ProgressBar, &bar, &p);
    auto grip = s.Opt<QStyleOption>(QRect(kLabel + 450, s.y + 70, 24, 24), E);
    style->drawControl(QStyle::CE_SizeGrip, &grip, &p);
    // Frames: sunken and raised.
    auto sunken = s.Opt<QStyleOptionFrame>(QRect(kLabel + 450, s.y, 50, 50), E | QStyle::State_Sunken);
    sunken.lineWidth = 2;
    style->drawPrimitive(QStyle::PE_Frame, &sunken, &p);
    auto raised = s.Opt<QStyleOptionFrame>(QRect(kLabel + 510, s.y, 50, 50), E | QStyle::State_Raised);
    raised.lineWidth = 2;
    style->drawPrimitive(QStyle::PE_Frame, &raised, &p);
    // The menu is the tallest part here: five items of 24 and a separator of 9 make 129, so the
    // next row starts 139 below this one.
    s.y = y + 10;
  }
  s.Row("group box", 2, 200, [&](int i, QRect r) {
    auto o = s.Opt<QStyleOptionGroupBox>(QRect(0, 0, 190, 60), i == 0 ? E : State());
    o.text = i == 0 ? "Group" : "Disabled group";
    o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    o.textAlignment = Qt::AlignLeft;
    o.lineWidth = 1;
    // Moves the origin to the cell because the option is laid out from 0,0; Row restores the
    // painter afterwards. The height of 70 passed to Row leaves room for the 60 pixel box.
    p.translate(r.topLeft());
    style->drawComplexControl(QStyle::CC_GroupBox, &o, &p);
  }, 70);
  p.end();
  return image.copy(0, 0, kWidth, s.y + 8);
}

// A small window of real widgets, grabbed as it looks now.
QImage GrabForm(QWidget& form)
{
  // Converted to the format of the drawn sheets, so all four pictures have the same one.
  return form.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Builds the form without showing it; the caller owns it. The parts are created without a parent
// and get one when their layout, tab widget or scroll area takes them, so deleting the form
// deletes them all.
QWidget* MakeForm()
{
  auto* form = new QWidget;
  form->resize(kWidth, 330);
  auto* layout = new QVBoxLayout(form);
  auto* menu = new QMenuBar;
  menu->addMenu("&File");
  // Disabling the menu also disables its title in the bar, which gives the bar a greyed entry.
  menu->addMenu("&Edit")->setEnabled(false);
  menu->addMenu("&Help");
  layout->setMenuBar(menu);
  auto* tabs = new QTabWidget;
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  auto* list = new QListWidget;
  list->addItems({"alpha.example", "beta.example", "gamma.example"});
  list->setCurrentRow(1);
  row->addWidget(list);
  auto* side = new QVBoxLayout;
  auto* check = new QCheckBox("Check box");
  check->setChecked(true);
  side->addWidget(check);
  side->addWidget(new QRadioButton("Radio button"));
  auto* edit = new QLineEdit("Line edit");
  side->addWidget(edit);
  auto* combo = new QComboBox;
  combo->addItems({"Combo box", "Second"});
  side->addWidget(combo);
  side->addWidget(new QSpinBox);
  row->addLayout(side);
  auto* box = new QGroupBox("Group box");
  auto* boxLayout = new QVBoxLayout(box);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setValue(30);
  boxLayout->addWidget(slider);
  auto* progress = new QProgressBar;
  progress->setValue(70);
  boxLayout->addWidget(progress);
  auto* tool = new QToolButton;
  tool->setText("Tool");
  tool->setCheckable(true);
  tool->setChecked(true);
  boxLayout->addWidget(tool);
  row->addWidget(box);
  auto* scroll = new QScrollArea;
  scroll->setWidget(new QLabel("Scroll area\nwith a\nbordered ring"));
  row->addWidget(scroll);
  // The first tab added becomes the current one, so a grab shows this page; the later two appear
  // only as tab titles.
  tabs->addTab(page, "Hosts");
  auto* table = new QTableWidget(3, 3);
  table->setHorizontalHeaderLabels({"Host", "Grade", "Expires"});
  tabs->addTab(table, "Table");
  tabs->addTab(new QWidget, "Log");
  layout->addWidget(tabs);
  auto* status = new QStatusBar;
  status->showMessage("Status bar");
  status->setSizeGripEnabled(true);
  layout->addWidget(status);
  return form;
}

}  // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("dark-sheet.png");
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // Replaces the palette taken from the desktop session, so the light half does not depend on the
  // theme of the machine.
  QApplication::setPalette(QApplication::style()->standardPalette());

  QWidget* form = MakeForm();
  form->show();
  // Lets the pending show and layout events run before the form is grabbed.
  QApplication::processEvents();
  // Both light pictures must be taken before Apply, since the style and palette belong to the
  // whole application and the same form is grabbed again afterwards.
  const QImage lightForm = GrabForm(*form);
  const QImage lightSheet = DrawOptions(QApplication::style(), QApplication::palette());

  TDarkMode dark;
  dark.Apply();
  QApplication::processEvents();
  const QImage darkForm = GrabForm(*form);
  // Style and palette are asked for anew, because those used for the light sheet may no longer be
  // the current ones.
  const QImage darkSheet = DrawOptions(QApplication::style(), QApplication::palette());

  // Sheets of 603 and forms of 330 give 943: the forms stand at the bottom, from y 613, with a
  // grey gap of 10 above them.
  const int h = std::max(lightSheet.height(), darkSheet.height()) + lightForm.height() + 10;
  QImage sheet(2 * kWidth + 10, h, QImage::Format_ARGB32);
  sheet.fill(Qt::gray);
  QPainter p(&sheet);
  p.drawImage(0, 0, lightSheet);
  p.drawImage(kWidth + 10, 0, darkSheet);
  p.drawImage(0, h - lightForm.height(), lightForm);
  p.drawImage(kWidth + 10, h - darkForm.height(), darkForm);
  p.end();
  // The form has no parent to delete it, and widgets must be gone before the application object
  // is.
  delete form;
  // The exit code tells a calling script whether the picture was written.
  return sheet.save(out) ? 0 : 1;
}
