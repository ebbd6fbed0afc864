#include "General.QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include "General.Lang.h"

namespace {

QPointer<QTranslator>& Installed()
{
  static QPointer<QTranslator> translator;
  return translator;
}

}  // namespace

bool LoadQtTranslation(const std::string& languageName)
{
  return LoadQtTranslation(languageName, QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString());
}

bool LoadQtTranslation(const std::string& languageName, const std::string& folder)
{
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr)
    return false;
  if (QTranslator* old = Installed()) {
    QCoreApplication::removeTranslator(old);
    delete old;
  }
  const std::string locale = LocaleNameForLanguage(languageName);
  if (locale == "en")
    return false;
  // The program's own texts come from its own table (General.Lang); this translator carries only
  // Qt's catalogue for the windows Qt itself builds, which that table cannot reach.
  auto* translator = new QTranslator(app);
  if (!translator->load(QString::fromStdString("qtbase_" + locale), QString::fromStdString(folder))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  Installed() = translator;
  return true;
}
