#include "GUI.Commands.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include <cstdio>
#include <exception>
#include <mutex>

#include "Core.Storage.h"

namespace {

TErrorHandler& ErrorHandler()
{
  static TErrorHandler handler;
  return handler;
}

TFileChooser& Chooser()
{
  static TFileChooser chooser;
  return chooser;
}

void Report(const std::string& message)
{
  if (ErrorHandler())
    ErrorHandler()(message);
  else
    std::fprintf(stderr, "%s\n", message.c_str());
}

// Runs f; an exception becomes a message. A failure inside the handler itself is not shown
// again.
template <class F>
bool Guard(F&& f)
{
  try {
    f();
    return true;
  } catch (const ESQLiteWriteRefused&) {
    // Told once by the main window, with what became of the file put in place (see
    // TSQLiteDB::TakeRefusedChanges).
  } catch (const std::exception& e) {
    try {
      Report(StorageFailureText(e));
    } catch (...) {
    }
  } catch (...) {
    try {
      Report("Unknown error");
    } catch (...) {
    }
  }
  return false;
}

// One dialog for every file chosen, kept hidden between uses: taking one down (its views, its
// model of the file system and the thread that fills it) holds the window up for a while. It
// goes with its owner.
QFileDialog& FileDialog(QWidget* owner)
{
  static QPointer<QFileDialog> dialog;
  if (!dialog)
    dialog = new QFileDialog(owner);
  else if (dialog->parentWidget() != owner)
    dialog->setParent(owner, dialog->windowFlags());
  return *dialog;
}

bool PlatformChooser(TFileDialogSpec& spec)
{
  QFileDialog& dialog = FileDialog(spec.Owner);
  static QMetaObject::Connection suffixFollowsFilter;
  QObject::disconnect(suffixFollowsFilter);
  dialog.setWindowTitle(QString::fromStdString(spec.Title));
  dialog.setAcceptMode(spec.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(spec.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !spec.OverwritePrompt);
  const QStringList filters = NameFiltersFromFilter(spec.Filter);
  dialog.setNameFilters(filters);
  if (spec.FilterIndex >= 1 && spec.FilterIndex <= filters.size())
    dialog.selectNameFilter(filters[spec.FilterIndex - 1]);
  dialog.setDefaultSuffix(QString());
  if (spec.Save) {
    // The dialog adds the extension itself, so its overwrite question asks about the file that
    // will really be written; the extension follows the chosen file type.
    auto suffixFor = [spec, filters](const QString& nameFilter) {
      TFileDialogSpec chosen = spec;
      chosen.FilterIndex = FilterIndexOf(filters, nameFilter);
      return QString::fromStdString(SaveExtension(chosen));
    };
    dialog.setDefaultSuffix(suffixFor(dialog.selectedNameFilter()));
    suffixFollowsFilter = QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                                           [&dialog, suffixFor](const QString& nameFilter) {
                                             dialog.setDefaultSuffix(suffixFor(nameFilter));
                                           });
  }
  // The name chosen last time is not offered again; the folder is. Quietly: its completion
  // would open on the empty name.
  if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    const QSignalBlocker quiet(name);
    name->clear();
  }
  if (!spec.FileName.empty())
    dialog.selectFile(QString::fromStdString(spec.FileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  spec.FilterIndex = FilterIndexOf(filters, dialog.selectedNameFilter());
  spec.FileName = dialog.selectedFiles().front().toStdString();
  return true;
}

}  // namespace

void SetCommandErrorHandler(TErrorHandler handler)
{
  ErrorHandler() = std::move(handler);
}

bool RunGuarded(const std::function<void()>& command)
{
  return Guard([&] { command(); });
}

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event)
{
  bool result = false;
  Guard([&] { result = QApplication::notify(receiver, event); });
  return result;
}

void SetFileChooser(TFileChooser chooser)
{
  Chooser() = std::move(chooser);
}

bool ChooseFile(TFileDialogSpec& spec)
{
  const bool chosen = Chooser() ? Chooser()(spec) : PlatformChooser(spec);
  if (chosen && spec.Save)
    spec.FileName = AddDefaultExt(spec.FileName, SaveExtension(spec));
  return chosen;
}

QStringList NameFiltersFromFilter(const std::string& filter)
{
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // "Text files (*.txt)": the description's own pattern list goes; the real one follows.
    if (description.endsWith(')')) {
      const qsizetype open = description.lastIndexOf('(');
      if (open > 0)
        description = description.left(open).trimmed();
    }
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& p : patterns) {
      p = p.trimmed();
      if (p == QLatin1String("*.*"))
        p = QStringLiteral("*");
    }
    result << description + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
  }
  return result;
}

int FilterIndexOf(const QStringList& nameFilters, const QString& selected)
{
  const qsizetype i = nameFilters.indexOf(selected);
  return i < 0 ? 1 : int(i) + 1;
}

std::string AddDefaultExt(const std::string& fileName, const std::string& defaultExt)
{
  if (fileName.empty() || defaultExt.empty())
    return fileName;
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
    return fileName;
  return fileName + "." + defaultExt;
}

std::string SaveExtension(const TFileDialogSpec& spec)
{
  const QStringList parts = QString::fromStdString(spec.Filter).split('|');
  const qsizetype at = 2 * qsizetype(spec.FilterIndex - 1) + 1;
  if (spec.FilterIndex >= 1 && at < parts.size()) {
    const QStringList patterns = parts[at].split(';', Qt::SkipEmptyParts);
    if (patterns.size() == 1) {
      const QString pattern = patterns.front().trimmed();
      const QString ext = pattern.mid(2);
      if (pattern.startsWith(QLatin1String("*.")) && !ext.isEmpty() && !ext.contains('*') && !ext.contains('?') &&
          !ext.contains('.'))
        return ext.toStdString();
    }
  }
  return spec.DefaultExt;
}
