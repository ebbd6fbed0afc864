// Every window of the program is translated each time it is shown or hidden: actions, menus,
// window titles, labels, buttons, group boxes, tab texts, combo-box items (the selection kept),
// the headings of the program's lists and placeholders, each from the English text it was built with, so a language chosen while
// the program runs reaches every window at its next show, and choosing English again brings
// the English texts back. The Language menu (object name "miLanguage") keeps its English
// caption and the language names.
#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <string>

class QWidget;

// A text in, its translation out (the English text when the table has none).
using TTranslateFunc = std::function<std::string(const std::string&)>;

// A text built already translated remembers its English source under its key, so a later pass
// translates from the English text again (a list made in one language follows a change to any
// other). HeaderColumnTextKey is the key of a list's header column.
void NoteTranslatedText(QObject* owner, const QByteArray& key, const std::string& english, const std::string& shown);
QByteArray HeaderColumnTextKey(int column);

// An action that shows another action's texts (a menu's item for it) carries this property and is
// passed over: it follows that action.
inline constexpr const char* FollowsActionProperty = "wl_follows_action";

// Translates the window and everything it owns.
void TranslateComponentTree(QObject* root, const TTranslateFunc& translate);

// Installed on the application: translates each window as it is about to be shown or hidden.
class TFormTranslator : public QObject {
public:
  explicit TFormTranslator(TTranslateFunc translate, QObject* parent = nullptr);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TTranslateFunc translate_;
};
