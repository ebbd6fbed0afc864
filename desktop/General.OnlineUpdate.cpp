#include "General.OnlineUpdate.h"

#include <pthread.h>

#include <string_view>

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

std::map<std::string, std::map<std::string, std::string>> LoadUpdateTexts()
{
  std::map<std::string, std::map<std::string, std::string>> texts;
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

void TOnlineThread::Execute()
{
  try {
    LocalVersion = GetProductVersion();
    TUrlClient client;
    std::string body;
    const std::string url =
        Format("%s?ver=%s&random=%u", {VersionUrl, GetProductVersion(), static_cast<unsigned long long>(GetTickCount64())});
    if (!client.Get(url, body))
      throw ECannotReadRemote("transport error");
    if (client.StatusCode < 200 || client.StatusCode > 299)
      throw ECannotReadRemote(Format("HTTP %d", {client.StatusCode}));
    RemoteVersion = Trim(body);
    if (LocalVersion.empty())
      throw ECannotReadLocal("no product version");
    if (RemoteVersion.empty())
      throw ECannotReadRemote("empty answer");
    Outcome = LocalVersion == RemoteVersion ? 0 : 1;
  } catch (const ECannotReadLocal&) {
    Outcome = 2;
  } catch (const ECannotReadRemote&) {
    Outcome = 3;
  } catch (...) {
    Outcome = 4;
  }
}

namespace {

struct ThreadStart {
  std::shared_ptr<TOnlineThread> Thread;
  TPostToGuiThread Post;
};

void* RunCheck(void* arg)
{
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  start->Thread->Execute();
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

TOnlineUpdate::~TOnlineUpdate()
{
  // A running check ends on its own and reports nowhere.
  if (Thread)
    Thread->Updater = nullptr;
}

void TOnlineUpdate::CheckAutomatically() { CheckAutomatically(static_cast<int32_t>(Trunc(Now()))); }

void TOnlineUpdate::CheckAutomatically(int32_t today)
{
  if (AutoCheck && today - LastUpdateCheck > 7)
    Check(true);
}

void TOnlineUpdate::Check(bool silent)
{
  if (Thread) {
    if (!silent)
      Thread->Silent = false;
    return;
  }
  auto thread = std::make_shared<TOnlineThread>();
  thread->Updater = this;
  thread->Silent = silent;
  thread->VersionUrl = VersionUrl;
  auto* start = new ThreadStart{thread, postToGui_};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 4 * 1024 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  const int rc = pthread_create(&id, &attr, RunCheck, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    throw EOSError("Thread creation error", rc);
  }
  Thread = thread;
}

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
  // The program assigns its own message box; without one there is nothing to show on.
  return OnMessage ? OnMessage(kind, text) : false;
}

void TOnlineUpdate::OpenDownloadPage()
{
  if (OnOpenUrl)
    OnOpenUrl(DownloadUrl);
  else
    GetOSUtil().OpenDocument(DownloadUrl);
}

void TOnlineUpdate::ThreadTerminated(const std::shared_ptr<TOnlineThread>& thread)
{
  if (thread == Thread)
    Thread.reset();
  LastUpdateCheck = static_cast<int32_t>(Trunc(Now()));
  if (AutoCheck && OnCheckDone)
    OnCheckDone(*this);
  switch (thread->Outcome) {
  case 0:
    if (!thread->Silent)
      ShowMessage(0, TextFor("No new version is available at this time. You are using the latest version."));
    break;
  case 1:
    if (OnUpdateFound && OnUpdateFound(thread->LocalVersion, thread->RemoteVersion))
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
