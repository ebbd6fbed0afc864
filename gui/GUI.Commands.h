// What every command and handler of the program runs through: a guard that shows a failure's
// message and keeps the program running, the application whose event delivery is the last such
// guard, and the one file chooser all open and save dialogs go through (tests put their own in).
#pragma once

#include <QApplication>
#include <QStringList>

#include <functional>
#include <string>

class QWidget;

// Shows a failure's message to the user (the program's error box once start-up installed it).
using TErrorHandler = std::function<void(const std::string& message)>;
void SetCommandErrorHandler(TErrorHandler handler);
// Runs the command; an exception it raises goes to the error handler instead of ending the
// program. Answers false when the command failed.
bool RunGuarded(const std::function<void()>& command);

// The application: an exception that escapes an event handler is shown, not fatal.
class TGuardedApplication : public QApplication {
public:
  TGuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// A file dialog as the commands describe it. Filter is "Description|*.a;*.b|…" pairs; indexes
// count from 1.
struct TFileDialogSpec {
  bool Save = false;
  QWidget* Owner = nullptr;
  std::string Title;
  std::string Filter;
  int FilterIndex = 1;
  std::string DefaultExt;  // without the dot; added to a saved name that has no extension when
                          // the chosen filter names no single file type
  std::string FileName;    // in: the proposed name; out: the chosen one
  bool OverwritePrompt = true;  // a save dialog asks before an existing file is replaced
};
// Answers false when the user cancelled; otherwise FileName and FilterIndex hold the choice.
using TFileChooser = std::function<bool(TFileDialogSpec& spec)>;
void SetFileChooser(TFileChooser chooser);  // an empty chooser restores the platform dialog
bool ChooseFile(TFileDialogSpec& spec);

// "Text files (*.txt)|*.txt|All files (*.*)|*.*" → {"Text files (*.txt)", "All files (*)"}: each
// description without its own pattern list, then the patterns in parentheses.
QStringList NameFiltersFromFilter(const std::string& filter);
// The 1-based index of a name filter in the list; 1 when it is not there.
int FilterIndexOf(const QStringList& nameFilters, const QString& selected);
// The name with "." + the extension when its last path part has no extension (and an extension
// is given); otherwise the name as it is.
std::string AddDefaultExt(const std::string& fileName, const std::string& defaultExt);
// The extension a saved name without one receives: that of the chosen filter when the filter
// names a single file type ("*.csv" → "csv"), otherwise DefaultExt.
std::string SaveExtension(const TFileDialogSpec& spec);
