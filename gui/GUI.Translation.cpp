/*
 * Rewrites the visible texts of a tree of Qt objects through a translation function, keeping each
 * text's English source and last written result as dynamic properties on an object.
 * TranslateComponentTree walks the tree, TranslateComponent chooses the texts by widget class, and
 * Translated decides whether a text is still the one last written or a new source. TFormTranslator
 * starts the walk when a window is shown or hidden. NoteTranslatedText stores the same pair of
 * properties for a text built already translated, so its key must be the one the walk uses.
 */
#include "GUI.Translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include "GUI.CommonTree.h"

namespace {

QByteArray SourceKey(const char* key) { return QByteArray("wl_src_") + key; }
QByteArray ShownKey(const char* key) { return QByteArray("wl_shown_") + key; }

// A text's English source and the translation last written, kept on the object under a key per
// text. A text changed by the program since (it no longer equals what was written) is the new
// source.

QString Translated(QObject* owner, const char* key, const QString& current, const TTranslateFunc& translate)
{
  const QByteArray sourceKey = SourceKey(key);
  const QByteArray shownKey = ShownKey(key);
  const QVariant source = owner->property(sourceKey.constData());
  const QVariant shown = owner->property(shownKey.constData());
  QString english = current;
  // Example: "Open" was written as "Öffnen". The next pass finds "Öffnen", equal to the shown
  // value, and translates "Open" again. Had the program set "Close" meanwhile, the comparison
  // would fail and "Close" would become the source.
  if (source.isValid() && shown.isValid() && shown.toString() == current)
    english = source.toString();
  // An empty text is never handed to the translation function, but its pair is still stored.
  const QString result = english.isEmpty() ? english
                                            : QString::fromStdString(translate(english.toStdString()));
  owner->setProperty(sourceKey.constData(), english);
  owner->setProperty(shownKey.constData(), result);
  return result;
}

// Climbs the parent chain starting with the object itself; a null object gives false.
bool InLanguageMenu(const QObject* o)
{
  for (; o != nullptr; o = o->parent())
    if (o->objectName() == QLatin1String("miLanguage"))
      return true;
  return false;
}

// An action belongs to the Language menu in three ways: it descends from it, it opens it as a
// submenu (which keeps the menu's caption), or it was added to it while owned by another object.
bool IsLanguageMenuAction(const QAction* a)
{
  if (InLanguageMenu(a))
    return true;
  if (const QMenu* m = a->menu())
    return InLanguageMenu(m);
  const QList<QObject*> owners = a->associatedObjects();
  for (const QObject* w : owners)
    if (qobject_cast<const QMenu*>(w) != nullptr && InLanguageMenu(w))
      return true;
  return false;
}

void TranslateAction(QAction* a, const TTranslateFunc& translate)
{
  if (a->isSeparator() || IsLanguageMenuAction(a) || a->property(FollowsActionProperty).toBool())
    return;
  a->setText(Translated(a, "text", a->text(), translate));
  a->setToolTip(Translated(a, "tip", a->toolTip(), translate));
  if (!a->statusTip().isEmpty())
    a->setStatusTip(Translated(a, "status", a->statusTip(), translate));
}

void TranslateComponent(QObject* o, const TTranslateFunc& translate)
{
  if (auto* a = qobject_cast<QAction*>(o)) {
    TranslateAction(a, translate);
    return;
  }
  // An object that is neither an action nor a widget, such as a layout, has no text here, but the
  // walk still goes on to its children.
  auto* w = qobject_cast<QWidget*>(o);
  if (w == nullptr)
    return;
  if (InLanguageMenu(w))
    return;
  // These actions may be owned elsewhere and so be met twice in one pass. The second time the text
  // equals the shown value, so it is translated from the same English source.
  for (QAction* a : w->actions())
    TranslateAction(a, translate);
  if (auto* tree = dynamic_cast<GUI::TBrambleStringTree*>(w)) {
    // The headings change together: the header lays itself out once, at the end.
    TBrambleTreeColumns& columns = tree->Header().Columns();
    columns.BeginUpdate();
    for (int i = 0; i < columns.Count(); ++i) {
      // The pair sits on the tree, so a heading noted with NoteTranslatedText must name the tree
      // as its owner.
      const QByteArray key = HeaderColumnTextKey(i);
      columns[i]->SetText(
          Translated(tree, key.constData(), QString::fromStdString(columns[i]->Text()), translate).toStdString());
    }
    columns.EndUpdate();
  }
  if (w->isWindow() && !w->windowTitle().isEmpty())
    w->setWindowTitle(Translated(w, "title", w->windowTitle(), translate));
  if (auto* menu = qobject_cast<QMenu*>(w)) {
    menu->setTitle(Translated(menu, "menu", menu->title(), translate));
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const int index = combo->currentIndex();
    for (int i = 0; i < combo->count(); ++i) {
      // The key needs a variable of its own: constData points into it and must stay valid through
      // the call.
      const QByteArray key = "item" + QByteArray::number(i);
      combo->setItemText(i, Translated(combo, key.constData(), combo->itemText(i), translate));
    }
    combo->setCurrentIndex(index);
    if (combo->isEditable() && combo->lineEdit() != nullptr)
      combo->lineEdit()->setPlaceholderText(
          Translated(combo, "hint", combo->lineEdit()->placeholderText(), translate));
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(Translated(label, "text", label->text(), translate));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(Translated(button, "text", button->text(), translate));
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(Translated(group, "text", group->title(), translate));
  } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
    for (int i = 0; i < tabs->count(); ++i) {
      const QByteArray key = "tab" + QByteArray::number(i);
      // The pair is kept on the page widget, not on the tab widget, under the tab's index.
      tabs->setTabText(i, Translated(tabs->widget(i), key.constData(), tabs->tabText(i), translate));
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // Only the placeholder is translated; the content of an edit field is left as it is.
    edit->setPlaceholderText(Translated(edit, "hint", edit->placeholderText(), translate));
  } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
    text->setPlaceholderText(Translated(text, "hint", text->placeholderText(), translate));
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    plain->setPlaceholderText(Translated(plain, "hint", plain->placeholderText(), translate));
  }
}

}  // namespace

// Column 2 gives "column2", so its pair is stored as "wl_src_column2" and "wl_shown_column2".
QByteArray HeaderColumnTextKey(int column)
{
  return "column" + QByteArray::number(column);
}

// The owner must not be null. The shown text must equal what the object displays, or the next pass
// takes the displayed text for a new English source.
void NoteTranslatedText(QObject* owner, const QByteArray& key, const std::string& english, const std::string& shown)
{
  owner->setProperty(SourceKey(key.constData()).constData(), QString::fromStdString(english));
  owner->setProperty(ShownKey(key.constData()).constData(), QString::fromStdString(shown));
}

void TranslateComponentTree(QObject* root, const TTranslateFunc& translate)
{
  if (root == nullptr)
    return;
  TranslateComponent(root, translate);
  // A copy of the list, so that children added during the walk do not disturb the loop.
  const QObjectList children = root->children();
  for (QObject* child : children)
    TranslateComponentTree(child, translate);
}

TFormTranslator::TFormTranslator(TTranslateFunc translate, QObject* parent)
    : QObject(parent), translate_(std::move(translate))
{
}

bool TFormTranslator::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
    auto* w = qobject_cast<QWidget*>(watched);
    // Child widgets get show events too; without the window test each of them would start a walk
    // of its own. A menu popping up starts none, but a menu owned by a window is reached through
    // that window.
    if (w != nullptr && w->isWindow() && qobject_cast<QMenu*>(w) == nullptr)
      TranslateComponentTree(w, translate_);
  }
  // The event is passed on to the base class, so translating does not swallow it.
  return QObject::eventFilter(watched, event);
}
