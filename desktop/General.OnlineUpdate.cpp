/*
 * Fetches a version text from a web address, compares it with the running program's and reports
 * the result to the user. Check copies the settings into a TOnlineThread and starts a detached
 * thread, where Execute fills in the versions and Outcome. RunCheck then posts the finished object
 * back, and ThreadTerminated turns the outcome into a message, a dialog or silence. The updater
 * and the running thread share ownership of that object, so the updater may be destroyed first.
 * While the Thread member is set, a check is running and no second one starts.
 */
#include "General.OnlineUpdate.h"

#include <pthread.h>

#include <string_view>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Base.DateUtils.h"
#include "Base.Sync.h"
#include "General.Lang.h"
#include "Net.UrlClient.h"
#include "OSUtil.h"

extern const unsigned char wl_resource_UPDATE_TEXTS[];
extern const std::size_t wl_resource_UPDATE_TEXTS_size;

#ifndef WARDLIGHT_PRODUCT_VERSION
#define WARDLIGHT_PRODUCT_VERSION ""
#endif

std::string GetProductVersion() { return WARDLIGHT_PRODUCT_VERSION; }

// Reads the numbers up to the end or a "-", then the labels. "26.11" ends after two numbers and
// passes; "1.2.3-beta.2" has three numbers and two labels. "7" fails for having one number, "1.2."
// for its empty last run.
bool ReadsAsVersion(std::string_view text)
{
  constexpr size_t MaxNumbers = 4, MaxDigits = 9, MaxLabels = 3, MaxLabelLength = 16;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto isAlnum = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Dot-separated runs of the given characters, each 1..maxLength long; how many there were, or
  // 0 when the text does not read so up to the end or a stop character.
  size_t pos = 0;
  // Both calls advance the same pos, so the labels are read from where the numbers stopped.
  auto runs = [&](auto accept, size_t maxRuns, size_t maxLength, char stop) -> size_t {
    size_t count = 0;
    while (true) {
      const size_t start = pos;
      while (pos < text.size() && accept(text[pos]))
        ++pos;
      const size_t length = pos - start;
      // The count is raised before the comparison, so a fifth number as in "1.2.3.4.5" already
      // makes the result 0.
      if (length == 0 || length > maxLength || ++count > maxRuns)
        return 0;
      if (pos == text.size() || text[pos] == stop)
        return count;
      if (text[pos] != '.')
        return 0;
      ++pos;
    }
  };
  const size_t numbers = runs(isDigit, MaxNumbers, MaxDigits, '-');
  if (numbers < 2)
    return false;
  if (pos == text.size())
    return true;
  ++pos;  // the '-'
  // A zero byte inside the text would stop the label run early, hence the separate test that the
  // end was reached.
  return runs(isAlnum, MaxLabels, MaxLabelLength, '\0') > 0 && pos == text.size();
}

// More lenient than TLanguage::LoadFromStrings: a repeated section adds to the earlier one, and a
// repeated key replaces the earlier text.
std::map<std::string, std::map<std::string, std::string>> LoadUpdateTexts()
{
  std::map<std::string, std::map<std::string, std::string>> texts;
  // Points at a map element, which std::map leaves in place when further sections are added.
  std::map<std::string, std::string>* section = nullptr;
  const std::string_view data(reinterpret_cast<const char*>(wl_resource_UPDATE_TEXTS), wl_resource_UPDATE_TEXTS_size);
  for (const std::string& line : SplitResourceLines(data)) {
    if (line.empty() || line[0] == ';')
      continue;
    if (line[0] == '[') {
      section = &texts[line.substr(1, line.size() >= 2 ? line.size() - 2 : 0)];
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || !section)
      continue;
    (*section)[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  return texts;
}

// Failures are raised as exceptions and turned into an Outcome by the handlers at the end. Runs on
// the check's own thread, so it must not touch Updater or the interface.
void TOnlineThread::Execute()
{
  try {
    LocalVersion = GetProductVersion();
    TUrlClient client;
    // A version is a few dozen bytes; a longer answer is no version file, and one that never
    // ends must not fill the memory.
    client.MaxBodySize = VersionAnswerLimit;
    client.Timeout = Timeout;
    std::string body;
    // The tick count changes the address from one request to the next, so a cache that goes by
    // address does not answer with an old version.
    const std::string url =
        Format("%s?ver=%s&random=%u", {VersionUrl, GetProductVersion(), static_cast<unsigned long long>(GetTickCount64())});
    if (!client.Get(url, body))
      throw ECannotReadRemote("transport error");
    if (client.StatusCode < 200 || client.StatusCode > 299)
      throw ECannotReadRemote(Format("HTTP %d", {client.StatusCode}));
    RemoteVersion = Trim(body);
    // Tested after the request, so a failed request gives outcome 3 even when the local version is
    // empty as well.
    if (LocalVersion.empty())
      throw ECannotReadLocal("no product version");
    if (RemoteVersion.empty())
      throw ECannotReadRemote("empty answer");
    // Any 2xx answer arrives here, a portal's sign-in page too: only a version is compared.
    if (!ReadsAsVersion(RemoteVersion))
      throw ECannotReadRemote("not a version");
    // Plain text equality, without ordering the numbers: "1.2" against "1.2.0" gives 1.
    Outcome = LocalVersion == RemoteVersion ? 0 : 1;
  } catch (const ECannotReadLocal&) {
    Outcome = 2;
  } catch (const ECannotReadRemote&) {
    Outcome = 3;
  } catch (...) {
    // An exception that left the thread's start function would end the whole program.
    Outcome = 4;
  }
}

namespace {

// pthread_create passes a single pointer, so this carries what the new thread needs: a share of
// the check object and its own copy of the post function, which spares it reaching into the
// updater.
struct ThreadStart {
  std::shared_ptr<TOnlineThread> Thread;
  TPostToGuiThread Post;
};

// Takes ownership of the ThreadStart. Updater is read inside the posted function, on the GUI
// thread, where the destructor may have cleared it meanwhile; reading it here would race with
// that.
void* RunCheck(void* arg)
{
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  start->Thread->Execute();
  // The posted function may run after start has been freed, so it holds its own share of the check
  // object.
  auto thread = start->Thread;
  start->Post([thread] {
    if (thread->Updater)
      thread->Updater->ThreadTerminated(thread);
  });
  return nullptr;
}

}  // namespace

TOnlineUpdate::TOnlineUpdate(std::string versionUrl, std::string downloadUrl, TPostToGuiThread postToGui)
    : VersionUrl(std::move(versionUrl)), DownloadUrl(std::move(downloadUrl)), Texts(LoadUpdateTexts()),
      postToGui_(std::move(postToGui))
{
}

// Has to run on the GUI thread, because the posted function reads Updater there without a lock.
TOnlineUpdate::~TOnlineUpdate()
{
  // A running check ends on its own and reports nowhere.
  if (Thread)
    Thread->Updater = nullptr;
}

void TOnlineUpdate::CheckAutomatically() { CheckAutomatically(static_cast<int32_t>(Trunc(Now()))); }

void TOnlineUpdate::CheckAutomatically(int32_t today)
{
  // With a last check on day 100, day 107 does nothing and day 108 starts one.
  if (AutoCheck && today - LastUpdateCheck > 7)
    Check(true);
}

void TOnlineUpdate::Check(bool silent)
{
  // A user's request during an automatic check turns that check into a reporting one. Silent is
  // read in ThreadTerminated, on this same thread, so no lock is needed.
  if (Thread) {
    if (!silent)
      Thread->Silent = false;
    return;
  }
  auto thread = std::make_shared<TOnlineThread>();
  thread->Updater = this;
  thread->Silent = silent;
  thread->VersionUrl = VersionUrl;
  thread->Timeout = Timeout;
  auto* start = new ThreadStart{thread, postToGui_};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 4 * 1024 * 1024);
  // Nobody joins the thread; detached, it releases its resources when it ends.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  const int rc = pthread_create(&id, &attr, RunCheck, start);
  pthread_attr_destroy(&attr);
  // RunCheck did not run, so the parcel is still owned here. Thread is not yet set, and a later
  // Check can try again.
  if (rc != 0) {
    delete start;
    throw EOSError("Thread creation error", rc);
  }
  // Relies on the post function queueing its call: ThreadTerminated then cannot run before this
  // assignment, because the GUI thread is still busy here.
  Thread = thread;
}

// A language or key without an entry gives the English key back, so callers can show the result as
// it is.
std::string TOnlineUpdate::TextFor(const std::string& englishKey) const
{
  auto language = Texts.find(LanguageName);
  if (language == Texts.end())
    return englishKey;
  auto text = language->second.find(englishKey);
  return text == language->second.end() ? englishKey : text->second;
}

bool TOnlineUpdate::ShowMessage(int kind, const std::string& text)
{
  if (OnMessage)
    return OnMessage(kind, text);
  // Without a widget application there is nothing to show a box on.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    return false;
  const QMessageBox::Icon icon = kind == 1   ? QMessageBox::Critical
                                 : kind == 2 ? QMessageBox::Question
                                             : QMessageBox::Information;
  QMessageBox box(icon, QGuiApplication::applicationDisplayName(), QString::fromStdString(text),
                  kind == 2 ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
  // Kinds other than 2 have just an OK button and so return false.
  return box.exec() == QMessageBox::Yes;
}

void TOnlineUpdate::OpenDownloadPage()
{
  if (OnOpenUrl)
    OnOpenUrl(DownloadUrl);
  else
    GetOSUtil().OpenDocument(DownloadUrl);
}

void TOnlineUpdate::ShowUpdateForm(const std::string& localVersion, const std::string& remoteVersion)
{
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    return;
  constexpr int Margin = 10;
  // Sizes are logical pixels: Qt scales them to the screen's resolution.
  QDialog form;
  form.setObjectName("fmUpdate");
  form.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  form.setWindowTitle(QString::fromStdString(TextFor("Update Found")));
  form.setFixedSize(300, 220);

  // The widgets and layouts made with new belong to the form through their parents and go with it
  // when it leaves scope.
  auto* column = new QVBoxLayout(&form);
  column->setContentsMargins(Margin, Margin, Margin, Margin);
  column->setSpacing(Margin);

  // The icon and the headline fill what the controls at the bottom leave.
  auto* panel = new QWidget(&form);
  panel->setObjectName("pnMessage");
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(Margin, Margin, Margin, Margin);
  row->setSpacing(Margin);
  auto* image = new QLabel(panel);
  image->setObjectName("imIcon");
  image->setFixedSize(32, 32);
  const QIcon icon = QApplication::windowIcon();
  // Without an icon the label stays empty but keeps its fixed size, so the headline does not
  // shift.
  if (!icon.isNull())
    image->setPixmap(icon.pixmap(32, 32, QIcon::Normal));
  row->addWidget(image, 0, Qt::AlignLeft | Qt::AlignTop);
  auto* headline = new QLabel(panel);
  headline->setObjectName("lbHeadline");
  QFont bold = headline->font();
  bold.setBold(true);
  headline->setFont(bold);
  headline->setWordWrap(true);
  headline->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Translations of this text must keep the %s, which takes the application's name.
  headline->setText(QString::fromStdString(
      Format(TextFor("New version of %s is available!"), {QGuiApplication::applicationDisplayName().toStdString()})));
  row->addWidget(headline, 1);
  column->addWidget(panel, 1);

  auto* newVersion = new QLabel(QString::fromStdString(TextFor("New version") + ": " + remoteVersion), &form);
  newVersion->setObjectName("lbNewVersion");
  column->addWidget(newVersion);
  auto* yourVersion = new QLabel(QString::fromStdString(TextFor("Your version") + ": " + localVersion), &form);
  yourVersion->setObjectName("lbYourVersion");
  column->addWidget(yourVersion);
  auto* download = new QPushButton(QString::fromStdString(TextFor("Download Now")), &form);
  download->setObjectName("btDownload");
  download->setFixedHeight(40);
  download->setDefault(true);
  // Capturing the local form by reference works because exec below does not return until the
  // dialog is closed.
  QObject::connect(download, &QPushButton::clicked, &form, [this, &form] {
    OpenDownloadPage();
    form.accept();
  });
  column->addWidget(download);

  // Centres the form on the area free of panels: for 1920 x 1040 at the origin, (959, 519) less
  // (149, 109) puts its corner at (810, 410).
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    form.move(screen->availableGeometry().center() - form.rect().center());
  form.exec();
}

void TOnlineUpdate::ThreadTerminated(const std::shared_ptr<TOnlineThread>& thread)
{
  // Released before any message is shown, so a handler, or the event loop of a modal box, can
  // start a new check. The parameter still keeps the finished object alive.
  if (thread == Thread)
    Thread.reset();
  // Recorded for failed checks too, and before OnCheckDone, so the handler sees the new day.
  LastUpdateCheck = static_cast<int32_t>(Trunc(Now()));
  if (AutoCheck && OnCheckDone)
    OnCheckDone(*this);
  switch (thread->Outcome) {
  case 0:
    if (!thread->Silent)
      ShowMessage(0, TextFor("No new version is available at this time. You are using the latest version."));
    break;
  // Silent is not consulted here: a differing version is announced after an automatic check as
  // well. OnUpdateFound replaces the built-in dialog, and its true result opens the download page.
  case 1:
    if (!OnUpdateFound)
      ShowUpdateForm(thread->LocalVersion, thread->RemoteVersion);
    else if (OnUpdateFound(thread->LocalVersion, thread->RemoteVersion))
      OpenDownloadPage();
    break;
  case 2:
    if (!thread->Silent)
      ShowMessage(1, TextFor("Unable to read local version information"));
    break;
  case 3:
    if (!thread->Silent)
      ShowMessage(1, TextFor("Unable to get version information from the server"));
    break;
  default:
    if (!thread->Silent)
      ShowMessage(1, TextFor("Unexpected exception occurred"));
    break;
  }
}
