// The check for a newer version on the maker's web site: automatic at start-up (at most once a
// week, when allowed) and on demand. The request runs on a thread of its own; the outcome is
// handed back to the GUI thread through the post function the program supplies. Without the
// program's own message box and update dialog, a standard message box and the built-in update
// dialog show the outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Base.SysUtils.h"

class ECannotReadLocal : public Exception { using Exception::Exception; };
class ECannotReadRemote : public Exception { using Exception::Exception; };

// The running program's product version text.
std::string GetProductVersion();
// Whether a version file's answer reads as a version: two to four dotted numbers of at most nine
// digits each, optionally followed by "-" and at most three short dot-separated labels of
// letters and digits ("26.11", "1.2.3-beta.2"). A sign-in page that a network portal puts in
// place of the file, or any other stray answer, does not.
bool ReadsAsVersion(std::string_view text);

// The most bytes the check reads of the version file's answer; a longer one fails the check.
constexpr int64_t VersionAnswerLimit = 4096;

class TOnlineUpdate;

class TOnlineThread {
public:
  TOnlineUpdate* Updater = nullptr;  // touched on the GUI thread only
  bool Silent = true;
  std::string VersionUrl;
  int32_t Timeout = 15;  // seconds; the URL client's time-out for the request
  std::string LocalVersion;
  std::string RemoteVersion;
  int32_t Outcome = 4;  // 0 equal, 1 differ, 2 local unreadable, 3 remote unreadable, 4 other

  // The thread's work; fills the versions and Outcome and never raises.
  void Execute();
};

// Runs a function on the GUI thread (a queued call in the program).
using TPostToGuiThread = std::function<void(std::function<void()>)>;

class TOnlineUpdate {
public:
  TOnlineUpdate(std::string versionUrl, std::string downloadUrl, TPostToGuiThread postToGui);
  ~TOnlineUpdate();
  TOnlineUpdate(const TOnlineUpdate&) = delete;
  TOnlineUpdate& operator=(const TOnlineUpdate&) = delete;

  // Checks silently when allowed and more than seven days have passed since the last check.
  void CheckAutomatically();
  void CheckAutomatically(int32_t today);
  // Starts a check; while one runs, a non-silent request makes it report and nothing else starts.
  void Check(bool silent);
  bool Checking() const { return Thread != nullptr; }

  std::string TextFor(const std::string& englishKey) const;
  // OnMessage when assigned; otherwise a standard message box captioned with the application's
  // name. True when OnMessage said so or the box was answered Yes.
  bool ShowMessage(int kind, const std::string& text);
  void OpenDownloadPage();
  // The built-in dialog that offers a newer version, shown modally: the headline, both
  // versions and a "Download Now" button that opens the download page and closes the dialog.
  void ShowUpdateForm(const std::string& localVersion, const std::string& remoteVersion);

  // Runs on the GUI thread when a check thread has finished.
  void ThreadTerminated(const std::shared_ptr<TOnlineThread>& thread);

  std::string LanguageName = "English";
  bool AutoCheck = false;
  int32_t LastUpdateCheck = 0;  // whole days of the last completed check
  std::string VersionUrl;
  // Seconds, the URL client's time-out for the version request, which bounds the whole check.
  int32_t Timeout = 15;
  std::string DownloadUrl;
  std::map<std::string, std::map<std::string, std::string>> Texts;
  std::shared_ptr<TOnlineThread> Thread;

  std::function<void(TOnlineUpdate& sender)> OnCheckDone;
  // kind: 0 information, 1 error, 2 question
  std::function<bool(int kind, const std::string& text)> OnMessage;
  std::function<bool(const std::string& localVersion, const std::string& remoteVersion)> OnUpdateFound;
  // Opens an address in the user's browser; the platform's by default.
  std::function<void(const std::string& url)> OnOpenUrl;

private:
  TPostToGuiThread postToGui_;
};

// The update check's own text table (section per language, English key to text), as shipped.
std::map<std::string, std::map<std::string, std::string>> LoadUpdateTexts();
