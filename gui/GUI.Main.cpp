#include "GUI.Main.h"

// The HTML view's canvas headers come before any other engine header.
#include "GUI.FormHtmlView.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <future>
#include <thread>

#include "General.AppInstance.h"
#include "General.DarkColors.h"
#include "General.DarkMode.h"
#include "General.OnlineUpdate.h"
#include "General.QtTranslation.h"
#include "General.TrayIcon.h"
#include "GUI.CanvasUtils.h"
#include "GUI.Commands.h"
#include "GUI.FormHtmlView.h"
#include "GUI.HostDialog.h"
#include "GUI.CommonTree.h"
#include "GUI.TableView.h"
#include "GUI.DetailPanel.h"
#include "GUI.About.h"
#include "GUI.Legend.h"
#include "GUI.MessageBox.h"
#include "Branchwork.ImageList.h"
#include "GUI.Product.h"
#include "GUI.Resources.h"
#include "GUI.Settings.h"
#include "GUI.SharedStyle.h"
#include "GUI.TilesView.h"
#include "GUI.Translation.h"
#include "OSUtil.h"
#include "Quillon.Color.h"
#include "Reporting.CSV.h"
#include "Reporting.HTML.h"
#include "Reporting.JSON.h"
#include "Reporting.TXT.h"
#include "Reporting.XML.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>

#include "Base.Classes.h"
#include "Base.SysUtils.h"
#include "Common.Types.h"
#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "General.Lang.h"
#include "GUI.HtmlText.h"

namespace {

const char* const HeaderWords[] = {"Address", "Host", "Hostname", "Server", "Target", "URL"};

// A sign and digits, or digits alone: what a port field holds, whether or not it is a port.
bool LooksLikePortField(std::string_view s)
{
  if (!s.empty() && (s.front() == '+' || s.front() == '-'))
    s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsHeaderWord(const std::string& address)
{
  for (const char* word : HeaderWords)
    if (SameText(address, word))
      return true;
  return false;
}

}  // namespace

char DetectImportSeparator(std::string_view line)
{
  bool quoted = false, comma = false, tab = false, semicolon = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (!quoted) {
      comma |= c == ',';
      tab |= c == '\t';
      semicolon |= c == ';';
    }
  }
  return comma ? ',' : tab ? '\t' : semicolon ? ';' : '\0';
}

void SplitImportFields(std::string_view line, char separator, std::vector<std::string>& fields)
{
  fields.clear();
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c != separator || quoted) {
      field += c;
    } else {
      fields.emplace_back(Trim(field));
      field.clear();
    }
  }
  fields.emplace_back(Trim(field));
}

bool ParseImportLine(std::string_view line, std::vector<std::string>& fields, std::string& address,
                     int32_t& port, std::string& displayName)
{
  address.clear();
  displayName.clear();
  const char separator = DetectImportSeparator(line);
  if (separator != '\0') {
    SplitImportFields(line, separator, fields);
  } else {
    fields.clear();
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) {
      fields.emplace_back(Trim(line.substr(0, hash)));
      fields.emplace_back(Trim(line.substr(hash + 1)));
    } else {
      fields.emplace_back(line);
    }
  }
  port = 443;
  if (!SplitHostInput(fields.front(), address, port))
    return false;
  size_t next = 1;
  if (fields.size() > 1 && fields[1].empty()) {
    next = 2;  // an empty port cell of a spreadsheet: no port given, the name follows
  } else if (port == 443 && fields.size() > 1 && LooksLikePortField(fields[1])) {
    // A number in the port's place is the port or nothing: "+443" or twenty digits must not
    // become the host's name.
    int64_t number = 0;
    if (!TryDecimalToInt64(fields[1], number) || number < 1 || number > 65535)
      return false;
    port = static_cast<int32_t>(number);
    next = 2;
  }
  if (fields.size() > next)
    displayName = fields[next];
  return HostProblem(address, port, displayName).empty();
}

namespace {

// Hands each line of the file to onLine (CR LF, LF or CR ends; bytes unchanged; the UTF-8
// byte-order mark of the first line taken off), reading a chunk at a time: a line longer than
// maxLine is handed on as its first maxLine bytes with whole false, the rest passed over.
void ForEachFileLine(const std::string& fileName, size_t maxLine, TCopyProgress* progress,
                     const std::function<void(std::string_view line, bool whole)>& onLine)
{
  const int fd = OpenRegularFileForReading(fileName);
  struct stat st {};
  const int64_t size = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  std::vector<char> buffer(1 << 20);
  std::string line;
  bool whole = true, first = true, afterCR = false, pending = false;
  int64_t done = 0;
  auto finish = [&] {
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0)
      line.erase(0, 3);
    first = false;
    onLine(line, whole);
    line.clear();
    whole = true;
    pending = false;
  };
  try {
    for (;;) {
      if (progress && progress->Stop.load())
        throw ESQLiteCancelled("The import was stopped");
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR)
          continue;
        throw EReadError(Format("Cannot read file \"%s\". %s", {fileName, std::strerror(errno)}));
      }
      if (n == 0)
        break;
      const char* p = buffer.data();
      const char* end = p + n;
      if (afterCR && *p == '\n')
        ++p;
      afterCR = false;
      while (p < end) {
        const char* stop = p;
        while (stop < end && *stop != '\r' && *stop != '\n')
          ++stop;
        if (stop > p)
          pending = true;
        const size_t room = maxLine - std::min(maxLine, line.size());
        const size_t take = std::min(room, static_cast<size_t>(stop - p));
        line.append(p, take);
        if (take < static_cast<size_t>(stop - p))
          whole = false;
        if (stop == end)
          break;
        if (*stop == '\r') {
          if (stop + 1 < end && stop[1] == '\n')
            ++stop;
          else if (stop + 1 == end)
            afterCR = true;
        }
        pending = true;
        finish();
        p = stop + 1;
      }
      done += n;
      if (progress && size > 0)
        progress->Permille = static_cast<int32_t>(std::min<int64_t>(1000, done * 1000 / size));
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  if (pending && (!line.empty() || !whole))
    finish();
}

// The key FindByAddressPort compares: the port, then the name as it is looked up
// (HostAddressKey).
std::string HostKey(const std::string& addressKey, int32_t port)
{
  return std::string(reinterpret_cast<const char*>(&port), sizeof port) + addressKey;
}

}  // namespace

std::vector<std::string> ReadImportLines(const std::string& fileName)
{
  std::vector<std::string> lines;
  ForEachFileLine(fileName, SIZE_MAX, nullptr,
                  [&lines](std::string_view line, bool) { lines.emplace_back(line); });
  return lines;
}

THostImportPlan::THostImportPlan(THostManager& manager)
{
  // Only copied under the list's lock: the hosts keep their keys and skeletons beside them,
  // shared, and the sets are made once the lock is let go, so the window never waits for a
  // large list.
  struct TListed {
    std::shared_ptr<const THostAddressForms> Forms;
    bool Refused;
    int32_t Port;
  };
  std::vector<TListed> listed;
  {
    THostManagerLock lock(manager);
    const int32_t count = manager.GetHostCount();
    listed.reserve(static_cast<size_t>(count));
    // After every listed host, whose orders a removal or a move leaves with gaps.
    int64_t greatestOrder = -1;
    for (int32_t i = 0; i < count; ++i) {
      const THost* host = manager.GetHost(i);
      listed.push_back({host->Forms, host->Refused, host->Port});
      greatestOrder = std::max(greatestOrder, host->SortOrder);
    }
    FirstSortOrder = THostManager::SortOrderAfter(greatestOrder);
  }
  Known.reserve(listed.size());
  for (const TListed& host : listed) {
    if (!host.Forms)
      continue;  // every listed host is judged when it is read or stored
    Known.insert(HostKey(host.Forms->Key, host.Port));
    if (!host.Refused)
      Lookalikes.Add(host.Forms->Skeleton, host.Forms->Key, host.Forms->Shown);
  }
}

void THostImportPlan::AddLine(std::string_view raw, bool whole)
{
  const std::string line = Trim(std::string(raw));
  if (line.empty() || line.front() == '#' || line.front() == ';')
    return;
  std::string address, displayName;
  int32_t port = 443;
  // A line cut short is longer than any host and name together: it names no usable host.
  if (!whole || !ParseImportLine(line, Fields, address, port, displayName)) {
    ++Skipped;
    return;
  }
  if (Hosts.empty() && IsHeaderWord(address))
    return;
  // Most lines of a large list name a host already known: its key tells, before the line is
  // judged as a whole (which reads every label's skeleton).
  if (Known.count(HostKey(HostAddressKey(address), port)) != 0)
    return;
  THost judged;
  judged.Address = address;
  JudgeHost(judged);
  std::string key = HostKey(judged.AddressKey(), port);
  if (Known.count(key) != 0)
    return;
  Known.insert(std::move(key));
  // A name beyond ASCII may read as a host named on a later line: it is judged once the whole
  // file is known (Finish), so that the order of the lines does not decide. An ASCII name is
  // never a look-alike.
  if (ReadsBeyondAscii(judged))
    Beyond.push_back({Hosts.size(), judged.Forms});
  else
    Lookalikes.Add(judged.Skeleton(), judged.AddressKey(), judged.ShownAddress());
  Hosts.push_back({std::move(address), port, std::move(displayName)});
}

void THostImportPlan::Finish()
{
  // As the list judges hosts that read alike: every ASCII name first, then the names beyond
  // ASCII in file order, each against the listed hosts, the ASCII names and those kept before it.
  if (Beyond.empty())
    return;
  std::vector<bool> refused(Hosts.size(), false);
  for (const TBeyondAscii& name : Beyond) {
    THost judged;
    judged.Address = Hosts[name.Index].Address;
    judged.Forms = name.Forms;
    if (const std::string* imitated = Lookalikes.Imitated(judged)) {
      refused[name.Index] = true;
      ++Skipped;
      Lookalike.push_back({ShownHostAddress(judged.Address, true), *imitated});
    } else {
      Lookalikes.Add(judged.Skeleton(), judged.AddressKey(), judged.ShownAddress());
    }
  }
  Beyond.clear();
  size_t kept = 0;
  for (size_t i = 0; i < Hosts.size(); ++i)
    if (!refused[i]) {
      if (kept != i)
        Hosts[kept] = std::move(Hosts[i]);
      ++kept;
    }
  Hosts.resize(kept);
}

void THostImportPlan::AddFile(const std::string& fileName, TCopyProgress* progress)
{
  ForEachFileLine(fileName, MaxLineBytes, progress, [this](std::string_view line, bool whole) { AddLine(line, whole); });
  Finish();
}

std::vector<THost*> StorePlannedHosts(THostManager& manager, const THostImportPlan& plan)
{
  // A host whose row cannot be written never enters the list.
  std::vector<THost*> added = manager.AdoptHosts(manager.StoreNewHosts(plan.Hosts, plan.FirstSortOrder));
  for (THost* host : added)
    manager.RequestHostCheck(host->ID);
  return added;
}

std::vector<THost*> ImportHostLines(THostManager& manager, TLightwardDB&, const std::vector<std::string>& lines,
                                    int32_t* skippedLines)
{
  THostImportPlan plan(manager);
  for (const std::string& line : lines)
    plan.AddLine(line);
  plan.Finish();
  std::vector<THost*> added = StorePlannedHosts(manager, plan);
  if (skippedLines != nullptr)
    *skippedLines = plan.Skipped;
  return added;
}

const TStatusGroupItem StatusGroupItems[4] = {
    {"ok", "STATUS_OK_SVG", "Valid: %d"},
    {"expiring", "STATUS_EXPIRING_SVG", "Expiring: %d"},
    {"problem", "STATUS_PROBLEM_SVG", "Problems: %d"},
    {"unreachable", "STATUS_UNREACHABLE_SVG", "Unreachable: %d"},
};

namespace {

constexpr TStatusGroup LinkGroups[4] = {TStatusGroup::sgOK, TStatusGroup::sgExpiring, TStatusGroup::sgProblem,
                                        TStatusGroup::sgUnreachable};

}  // namespace

std::string FormatDuration(double days)
{
  // A date-time difference carries rounding noise far below a millisecond: 60 minutes must not
  // read as 61.
  double minutes = std::ceil(days * 1440.0 - 1e-6);
  if (!(minutes >= 1))
    minutes = 1;  // also a NaN
  minutes = std::min(minutes, double(INT32_MAX));
  const int64_t m = static_cast<int64_t>(minutes);
  if (m < 60)
    return Format(Language().Translate("%dm"), {m});
  if (m % 60 == 0)
    return Format(Language().Translate("%dh"), {m / 60});
  return Format(Language().Translate("%dh %dm"), {m / 60, m % 60});
}

std::string StatusItemHtml(const std::string& icon, const std::string& label)
{
  return icon + "<span>" + label + "</span>";
}

std::string BuildStatusLineHtml(const TStatusLineData& data, const TStatusLineIcons& icons)
{
  std::string line = "<div class=\"line\">";
  if (data.Checking && data.Total > 0) {
    const int32_t shown = std::min(data.Checked + 1, data.Total);
    line += "<span class=\"chip scan\">" +
            StatusItemHtml(icons.Checking,
                           HtmlEscape(Format(Language().Translate("Checking %d of %d"), {shown, data.Total}))) +
            "</span>";
  } else {
    line += "<span class=\"chip\">" + HtmlEscape(Language().Translate("Idle")) + "</span>";
  }
  if (data.NotSaving)
    line += "<span class=\"item problem\">" +
            StatusItemHtml(icons.Groups[2], HtmlEscape(Language().Translate("Results are not being saved"))) +
            "</span>";
  for (int i = 0; i < 4; ++i) {
    const TStatusGroup group = LinkGroups[i];
    const int32_t count = data.Counts[static_cast<size_t>(group)];
    std::string classes = std::string("item ") + StatusGroupItems[i].CssClass;
    if (group == data.GroupFilter)
      classes += " on";
    else if (count == 0)
      classes += " zero";
    line += "<a class=\"" + classes + "\" href=\"cm:" + StatusGroupItems[i].CssClass + "\">" +
            StatusItemHtml(icons.Groups[i],
                           HtmlEscape(Format(Language().Translate(StatusGroupItems[i].LabelFormat), {count}))) +
            "</a>";
  }
  if (!data.Checking && data.NextDue > 0 && data.Counts[static_cast<size_t>(TStatusGroup::sgAll)] > 0)
    line += "<span class=\"item end\">" +
            StatusItemHtml(icons.Clock, HtmlEscape(Format(Language().Translate("Next check in %s"),
                                                          {FormatDuration(data.NextDue - data.Now)}))) +
            "</span>";
  line += "</div>";
  return line;
}

const std::string& StatusLinePageStyle()
{
  static const std::string style =
      ".line{display:flex;flex-wrap:wrap;align-items:center;gap:4px 10px;padding:5px 12px 7px}"
      ".item,.chip{display:flex;flex:none;align-items:center;gap:6px;white-space:nowrap}"
      ".chip{padding:2px 10px;border-radius:10px;background:var(--chip)}"
      ".scan{background:var(--fill-info);color:#ffffff}"
      "a.item{color:inherit;text-decoration:none;padding:2px 8px;border-radius:10px}"
      "a.item:hover{background:var(--chip)}"
      "a.on{background:var(--chip);font-weight:600}"
      ".zero{opacity:.55}"
      "svg{display:block;flex:none;width:16px;height:16px}"
      ".chip svg{width:14px;height:14px}"
      ".end{margin-left:auto}"
      ".ok svg{color:" + ColorToHtml(0x1EBE63) + "}"
      ".expiring svg{color:" + ColorToHtml(0x1AC6FF) + "}"
      ".problem svg,.unreachable svg{color:" + ColorToHtml(0x4444EF) + "}";
  return style;
}

TStatusGroup StatusGroupOfLink(std::string_view url)
{
  for (int i = 0; i < 4; ++i)
    if (url == std::string("cm:") + StatusGroupItems[i].CssClass)
      return LinkGroups[i];
  return TStatusGroup::sgAll;
}

namespace {

bool IsErrorStatus(TCertStatus s)
{
  return s == TCertStatus::csChainError || s == TCertStatus::csMismatch || s == TCertStatus::csUnreachable ||
         s == TCertStatus::csTLSError;
}

// The kind of a change and whether its setting lets it through.
bool ChangeKind(TCertStatus before, TCertStatus now, TStatusChangeKind& kind)
{
  switch (now) {
    case TCertStatus::csOK:
      kind = TStatusChangeKind::sckRecovery;
      return (before == TCertStatus::csExpired || IsErrorStatus(before)) &&
             Settings().GetBool("ALERT_ON_RECOVERY", false);
    case TCertStatus::csExpiring:
      kind = TStatusChangeKind::sckExpiring;
      return Settings().GetBool("ALERT_ON_EXPIRING", true);
    case TCertStatus::csExpired:
      kind = TStatusChangeKind::sckExpired;
      return Settings().GetBool("ALERT_ON_EXPIRED", true);
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch:
    case TCertStatus::csUnreachable:
    case TCertStatus::csTLSError:
      kind = TStatusChangeKind::sckError;
      return Settings().GetBool("ALERT_ON_ERROR", true);
    default:
      return false;
  }
}

}  // namespace

namespace {

template <class List, class Get>
std::vector<TStatusChangeInfo> CollectChanges(std::map<int32_t, TCertStatus>& notified, const List& snapshots,
                                              Get get)
{
  std::vector<TStatusChangeInfo> changes;
  if (!Settings().GetBool("ALERT_NOTIFICATIONS", true))
    return changes;
  for (const auto& item : snapshots) {
    const THostSnapshot& snap = get(item);
    // Hosts load without a status, so the first result after a start, an import or an added
    // host is no change, however long the pass took to reach the host.
    // A host not seen before and still without a status is not kept: it compares as an unseen
    // one does (a long list just imported is not copied into the map).
    const auto seen = notified.find(snap.ID);
    if (seen == notified.end()) {
      if (snap.LastStatus != TCertStatus::csPending)
        notified.emplace_hint(seen, snap.ID, snap.LastStatus);
      continue;
    }
    if (seen->second != TCertStatus::csPending && seen->second != snap.LastStatus) {
      TStatusChangeInfo info;
      info.Name = snap.DisplayText();
      if (ChangeKind(seen->second, snap.LastStatus, info.Kind))
        changes.push_back(std::move(info));
    }
    seen->second = snap.LastStatus;
  }
  return changes;
}

}  // namespace

std::vector<TStatusChangeInfo> CollectStatusChanges(std::map<int32_t, TCertStatus>& notified,
                                                    const std::vector<THostSnapshot>& snapshots)
{
  return CollectChanges(notified, snapshots, [](const THostSnapshot& s) -> const THostSnapshot& { return s; });
}

std::vector<TStatusChangeInfo> CollectStatusChanges(std::map<int32_t, TCertStatus>& notified,
                                                    const std::vector<THostSnapshotPtr>& snapshots)
{
  return CollectChanges(notified, snapshots, [](const THostSnapshotPtr& s) -> const THostSnapshot& { return *s; });
}

// ---------------------------------------------------------------------------------------------
// The main window.


namespace {

TfmMain* gMainForm = nullptr;

std::string Tr(const char* text)
{
  return Language().Translate(text);
}

// Runs a call on the GUI thread later, once control is back in the message loop; nothing when
// the object is gone by then.
void Queue(QObject* context, std::function<void()> call)
{
  QMetaObject::invokeMethod(
      context, [call = std::move(call)] { RunGuarded(call); }, Qt::QueuedConnection);
}

// What work running under RunWithProgress is handed: how far it has come, the phase whose label
// shows, and its two ways back to the GUI thread.
class TProgressTask {
public:
  TCopyProgress Progress;
  std::atomic<int32_t> Phase{0};

  // Runs step on the GUI thread and waits for it; what step raises comes out here. For the brief
  // steps that change what the window shows.
  void OnGui(const std::function<void()>& step)
  {
    std::unique_lock<std::mutex> lock(Mutex);
    Step = &step;
    StepDone = false;
    StepError = nullptr;
    Changed.notify_all();
    Changed.wait(lock, [this] { return StepDone; });
    if (StepError)
      std::rethrow_exception(StepError);
  }

  // From here on Cancel no longer stops the work, whose changes are then made whole. False
  // when a stop was asked for first.
  bool Commit()
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Committed = true;
    return !Progress.Stop.load();
  }

private:
  friend void RunWithProgress(QWidget*, const std::string&, const std::vector<std::string>&,
                              const std::function<void(TProgressTask&)>&, std::chrono::milliseconds);

  // The GUI thread's side.
  void AskToStop()
  {
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Committed)
      Progress.Stop = true;
  }
  bool IsCommitted()
  {
    std::lock_guard<std::mutex> lock(Mutex);
    return Committed;
  }
  // Runs the step the work waits for, if any; true once the work has ended.
  bool RunStepOrFinished(std::chrono::milliseconds wait)
  {
    const std::function<void()>* step = nullptr;
    {
      std::unique_lock<std::mutex> lock(Mutex);
      if (Step == nullptr && !Finished && wait.count() > 0)
        Changed.wait_for(lock, wait, [this] { return Step != nullptr || Finished; });
      if (Finished)
        return true;
      step = std::exchange(Step, nullptr);
    }
    if (step == nullptr)
      return false;
    std::exception_ptr error;
    try {
      (*step)();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(Mutex);
    StepError = error;
    StepDone = true;
    Changed.notify_all();
    return false;
  }
  void Finish(std::exception_ptr error)
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Error = error;
    Finished = true;
    Changed.notify_all();
  }

  std::mutex Mutex;
  std::condition_variable Changed;
  const std::function<void()>* Step = nullptr;
  bool StepDone = false;
  std::exception_ptr StepError;
  bool Committed = false;
  bool Finished = false;
  std::exception_ptr Error;
};

// The progress dialog: Cancel, Escape and its close button ask the work to stop, and it stays
// until the work has ended, so that no command can start beside it.
class TProgressDialog : public QDialog {
public:
  using QDialog::QDialog;
  std::function<void()> OnCancel;
  void reject() override
  {
    if (OnCancel)
      OnCancel();
  }
};

// Runs work on a thread of its own while a window-modal dialog shows how far it has come, with
// Cancel, and the event loop goes on: the window keeps answering, and no command can start
// while the dialog is up. The label is labels[phase] as work sets the phase. Cancel asks work
// to stop through its progress until work commits; work then raises ESQLiteCancelled, which
// comes out of here as does anything else it raised. Never a thread of Qt's global pool: the
// window's thread paints with that pool (the raster engine splits its fills among its threads
// and waits for them), and it has as many threads as the process may use processors, one on a
// machine or in a container of one: work waiting there for the window's thread, which waits in
// its turn for the pool, would never end. The thread is joined once the work has told it ended,
// which is the last thing it does. Work that is mostly brief shows the
// dialog only once it has lasted showAfter: until then the event loop runs without taking the
// user's input (kept for later), so that no command can start beside it either, and work that
// ends sooner shows no dialog at all.
void RunWithProgress(QWidget* owner, const std::string& title, const std::vector<std::string>& labels,
                     const std::function<void(TProgressTask&)>& work,
                     std::chrono::milliseconds showAfter = std::chrono::milliseconds(0))
{
  auto task = std::make_shared<TProgressTask>();

  TProgressDialog dialog(owner);
  dialog.setObjectName("dlgImportProgress");
  dialog.setWindowTitle(QString::fromStdString(title));
  dialog.setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QString::fromStdString(labels.at(0)), &dialog);
  label->setObjectName("lblImportProgress");
  auto* bar = new QProgressBar(&dialog);
  bar->setObjectName("pbImportProgress");
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  bar->setMinimumWidth(360);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* cancel = buttons->addButton(QString::fromStdString(Tr("Cancel")), QDialogButtonBox::RejectRole);
  cancel->setObjectName("btnImportCancel");
  // Work of minutes must not end by a key meant for the window before: the Return that closed
  // the file dialog comes again by the keyboard's repeat, or a moment later by a second press.
  // Cancel is neither the default button nor given the focus, so only a click on it, Escape or
  // the close button stops the work.
  cancel->setAutoDefault(false);
  cancel->setDefault(false);
  cancel->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(label);
  layout->addWidget(bar);
  layout->addWidget(buttons);
  dialog.OnCancel = [&task, cancel] {
    task->AskToStop();
    cancel->setEnabled(false);
  };
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  QEventLoop loop;
  QTimer poll;
  poll.setInterval(20);
  int32_t shownPhase = 0;
  bool ended = false;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (task->RunStepOrFinished(std::chrono::milliseconds(0))) {
      ended = true;
      loop.quit();
      return;
    }
    const int32_t now = task->Phase.load();
    if (now != shownPhase && now >= 0 && static_cast<size_t>(now) < labels.size()) {
      shownPhase = now;
      label->setText(QString::fromStdString(labels[static_cast<size_t>(now)]));
    }
    bar->setValue(task->Progress.Permille.load());
    if (cancel->isEnabled() && task->IsCommitted())
      cancel->setEnabled(false);
  });
  // Shown at once, so that no other command can start beside the work.
  if (showAfter.count() <= 0)
    dialog.show();

  std::thread worker([task, &work] {
    std::exception_ptr error;
    try {
      work(*task);
    } catch (...) {
      error = std::current_exception();
    }
    task->Finish(error);
  });
  // Whatever way this is left, the work has ended, its steps on this thread run meanwhile.
  auto endWork = [&] {
    task->AskToStop();
    while (!task->RunStepOrFinished(std::chrono::milliseconds(10))) {
    }
    if (worker.joinable())
      worker.join();
  };
  const auto workEnded = qScopeGuard(endWork);
  poll.start();
  if (showAfter.count() > 0) {
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, &loop, [&loop] { loop.quit(); });
    later.start(showAfter);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!ended)
      dialog.show();
  }
  // Ends when the work has ended, or early when the program quits: then the work is asked to
  // stop, and the GUI thread waits for it here, still running the steps it hands over.
  if (!ended)
    loop.exec();
  poll.stop();
  endWork();
  dialog.hide();
  if (task->Error)
    std::rethrow_exception(task->Error);
}

// Runs work on a thread of its own while the event loop goes on, the user's input kept for later
// (so that no command starts beside it), and rethrows what it raised.
void RunAside(const std::function<void()>& work)
{
  std::future<void> done = std::async(std::launch::async, [&work] { work(); });
  if (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready)
        loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  done.get();  // waits when the loop ended early (the program quits)
}

// On the task's thread: the settings and hosts of the database now in place are read, put in
// place on the GUI thread, and the worker starts again with them.
void LoadConfiguration(TProgressTask& task, const TCheckWorkerOptions& workerOptions)
{
  task.OnGui([] { Settings().Load(); });
  THostManager::TLoadedHosts loaded = HostManager().ReadHosts();
  task.OnGui([&] {
    HostManager().InstallHosts(std::move(loaded));
    HostManager().StartWorker(workerOptions);
  });
}

// On the import's thread: the worker stops (a probe under way may take a while to end), the
// prepared database takes the place of the old one, and the new settings and hosts are read.
void InstallConfiguration(TProgressTask& task, const std::string& prepared, const TCheckWorkerOptions& workerOptions)
{
  HostManager().StopWorker();
  // Whatever fails from here on, the host list is read again from the database then in place
  // (a list kept from the other file would carry IDs of other rows), and the error that
  // stopped the import is the one shown.
  auto reloadHosts = [&] {
    std::optional<THostManager::TLoadedHosts> loaded;
    try {
      loaded = HostManager().ReadHosts();
    } catch (...) {
    }
    try {
      task.OnGui([&] {
        if (loaded)
          HostManager().InstallHosts(std::move(*loaded));
        HostManager().StartWorker(workerOptions);
      });
    } catch (...) {
    }
  };
  try {
    TSQLiteLock lock(DB());
    DB().InstallRestore(prepared);
  } catch (...) {
    reloadHosts();
    throw;
  }
  // The previous database stays beside the new one until the new one's settings and hosts have
  // loaded and the worker runs; anything failing before goes back to it, and to its settings.
  try {
    LoadConfiguration(task, workerOptions);
  } catch (...) {
    HostManager().StopWorker();
    try {
      TSQLiteLock lock(DB());
      DB().RevertRestore();
    } catch (...) {
    }
    try {
      task.OnGui([] { Settings().Load(); });
    } catch (...) {
    }
    reloadHosts();
    throw;
  }
  // Only a file to remove: without the database's lock, which the worker, started again, may
  // hold for a while.
  DB().DiscardPrevious();
}

}  // namespace

TfmMain* MainForm()
{
  return gMainForm;
}

std::string TranslateText(const std::string& text)
{
  return Language().Translate(text);
}

std::string UpdateQuestionHtml(const std::string& currentVersion, const std::string& newVersion)
{
  return FormatHtml(Tr("New version of %s is available!"), {std::string(ProductName)}) + "<div class=\"detail\">" +
         HtmlEscape(Tr("Your version")) + ": " + HtmlEscape(currentVersion) + "<br>" + HtmlEscape(Tr("New version")) +
         ": <b>" + HtmlEscape(newVersion) + "</b></div>";
}

bool ShowUpdateMessage(int kind, const std::string& text)
{
  switch (kind) {
    case 0:
      ShowInfo(text);
      return true;
    case 1:
      ShowError(text);
      return true;
    case 2:
      return AskYesNo(text, "");
    default:
      return true;
  }
}

bool ConfirmUpdateDownload(const std::string& currentVersion, const std::string& newVersion)
{
  return ShowChoice(bkUpdate, "", UpdateQuestionHtml(currentVersion, newVersion), {Tr("Download Now"), Tr("Later")}, -1,
                    -1) == 0;
}

void SaveHostReport(const std::string& fileName, int filterIndex, const std::vector<THostSnapshot>& snapshots)
{
  TSafeFileStream stream(fileName);
  std::unique_ptr<TReportWriter> writer;
  switch (filterIndex) {
    case 2:
      writer = std::make_unique<TCSVReportWriter>(stream);
      break;
    case 3:
      writer = std::make_unique<TTextReportWriter>(stream);
      break;
    case 4:
      writer = std::make_unique<TXMLReportWriter>(stream);
      break;
    case 5:
      writer = std::make_unique<TJSONReportWriter>(stream);
      break;
    default:
      writer = std::make_unique<THTMLReportWriter>(stream, ProductName);
      break;
  }
  WriteHostReport(*writer, snapshots, NowUTC());
  writer.reset();  // a writer may finish its document when it goes
  stream.Commit();
}

QAction* TfmMain::NewAction(const char* name, const char* caption, const QKeySequence& shortcut, const char* image,
                            void (TfmMain::*handler)())
{
  auto* action = new QAction(QString::fromUtf8(caption), this);
  action->setObjectName(name);
  if (!shortcut.isEmpty()) {
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::ApplicationShortcut);
  }
  if (image != nullptr)
    action->setIcon(RenderSvgIcon(image));
  if (handler != nullptr)
    connect(action, &QAction::triggered, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
  addAction(action);
  return action;
}

void TfmMain::CreateActions()
{
  acAddHost = NewAction("acAddHost", "Add Host", QKeySequence(Qt::CTRL | Qt::Key_N), "TOOLBAR_ADD_HOST",
                        &TfmMain::acAddHostExecute);
  acImportHosts = NewAction("acImportHosts", "Import Hosts...", {}, nullptr, &TfmMain::acImportHostsExecute);
  acSaveAs = NewAction("acSaveAs", "Save As...", QKeySequence(Qt::CTRL | Qt::Key_S), nullptr, &TfmMain::acSaveAsExecute);
  acExportConfig = NewAction("acExportConfig", "Export Configuration...", {}, nullptr, &TfmMain::acExportConfigExecute);
  acImportConfig = NewAction("acImportConfig", "Import Configuration...", {}, nullptr, &TfmMain::acImportConfigExecute);
  acSettings = NewAction("acSettings", "Settings", QKeySequence(Qt::CTRL | Qt::Key_L), "TOOLBAR_SETTINGS",
                         &TfmMain::acSettingsExecute);
  acExit = NewAction("acExit", "Exit", QKeySequence(Qt::CTRL | Qt::Key_Q), nullptr, &TfmMain::acExitExecute);
  acTestNotification = NewAction("acTestNotification", "", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_N),
                                 nullptr, &TfmMain::acTestNotificationExecute);
  acViewTable = NewAction("acViewTable", "Table", QKeySequence(Qt::CTRL | Qt::Key_1), "TOOLBAR_TABLE", nullptr);
  acViewTiles = NewAction("acViewTiles", "Tiles", QKeySequence(Qt::CTRL | Qt::Key_2), "TOOLBAR_TILES", nullptr);
  acShowDetailPanel = NewAction("acShowDetailPanel", "Details", QKeySequence(Qt::CTRL | Qt::Key_D), "TOOLBAR_DETAILS",
                                &TfmMain::acShowDetailPanelExecute);
  acRefresh = NewAction("acRefresh", "Refresh", QKeySequence(Qt::Key_F5), "TOOLBAR_REFRESH", &TfmMain::acRefreshExecute);
  acHostRefresh = NewAction("acHostRefresh", "Refresh", {}, "TOOLBAR_REFRESH", &TfmMain::acHostRefreshExecute);
  acHostEdit = NewAction("acHostEdit", "Edit...", {}, nullptr, &TfmMain::acHostEditExecute);
  acHostDuplicate = NewAction("acHostDuplicate", "Duplicate", {}, nullptr, &TfmMain::acHostDuplicateExecute);
  acHostRemove = NewAction("acHostRemove", "Remove", QKeySequence(Qt::Key_Delete), nullptr, &TfmMain::acHostRemoveExecute);
  acLegend = NewAction("acLegend", "Legend", {}, nullptr, &TfmMain::acLegendExecute);
  acHelpOnline = NewAction("acHelpOnline", "Online Help", QKeySequence(Qt::Key_F1), nullptr, &TfmMain::acHelpOnlineExecute);
  acAbout = NewAction("acAbout", "About Wardlight", {}, nullptr, &TfmMain::acAboutExecute);
  acCheckForUpdates =
      NewAction("acCheckForUpdates", "Check for Updates", {}, nullptr, &TfmMain::acCheckForUpdatesExecute);
  acAutoUpdate = NewAction("acAutoUpdate", "Check Automatically", {}, nullptr, &TfmMain::acAutoUpdateExecute);
  acAutoUpdate->setCheckable(true);
  acAutoUpdate->setChecked(true);
  acShowDetailPanel->setCheckable(true);

  // The Delete key belongs to the views: a filter box keeps it for its text.
  acHostRemove->setShortcutContext(Qt::WidgetWithChildrenShortcut);

  agViews = new QActionGroup(this);
  agViews->setExclusive(true);
  for (QAction* view : {acViewTable, acViewTiles}) {
    view->setCheckable(true);
    agViews->addAction(view);
  }
  connect(acViewTable, &QAction::triggered, this, [this] { RunGuarded([this] { SetView(0); }); });
  connect(acViewTiles, &QAction::triggered, this, [this] { RunGuarded([this] { SetView(1); }); });
}

namespace {

// A menu's own item for an action: an object of its own, under the item's name, that shows the
// action's caption, image, state and shortcut and runs the action. The shortcut is only shown
// (after a tab in the caption): the action alone answers the key, so no key is claimed twice.
QAction* AddMenuItem(QMenu* menu, const char* name, QAction* action, QActionGroup* group = nullptr)
{
  auto* item = new QAction(menu);
  item->setObjectName(name);
  item->setProperty(FollowsActionProperty, true);
  if (group != nullptr)
    group->addAction(item);
  auto follow = [item, action] {
    const QKeySequence key = action->shortcut();
    item->setText(key.isEmpty() ? action->text() : action->text() + '\t' + key.toString(QKeySequence::NativeText));
    item->setIcon(action->icon());
    item->setToolTip(action->toolTip());
    item->setStatusTip(action->statusTip());
    item->setCheckable(action->isCheckable());
    item->setChecked(action->isChecked());
    item->setEnabled(action->isEnabled());
    item->setVisible(action->isVisible());
  };
  follow();
  QObject::connect(action, &QAction::changed, item, follow);
  // A checkable item has toggled itself already; the action's change puts it right again.
  QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
  menu->addAction(item);
  return item;
}

}  // namespace

void TfmMain::CreateMenus()
{
  miFile = menuBar()->addMenu("File");
  miFile->setObjectName("miFile");
  AddMenuItem(miFile, "miAddHost", acAddHost);
  AddMenuItem(miFile, "miImportHosts", acImportHosts);
  miFile->addSeparator();
  AddMenuItem(miFile, "miSaveAs", acSaveAs);
  miFile->addSeparator();
  AddMenuItem(miFile, "miExportConfig", acExportConfig);
  AddMenuItem(miFile, "miImportConfig", acImportConfig);
  miFile->addSeparator();
  AddMenuItem(miFile, "miSettings", acSettings);
  miFile->addSeparator();
  AddMenuItem(miFile, "miExit", acExit);

  miView = menuBar()->addMenu("View");
  miView->setObjectName("miView");
  auto* viewItems = new QActionGroup(miView);  // radio items
  viewItems->setExclusive(true);
  AddMenuItem(miView, "miViewTable", acViewTable, viewItems);
  AddMenuItem(miView, "miViewTiles", acViewTiles, viewItems);
  miView->addSeparator();
  AddMenuItem(miView, "miShowDetail", acShowDetailPanel);
  miView->addSeparator();
  AddMenuItem(miView, "miRefresh", acRefresh);
  miView->addSeparator();
  AddMenuItem(miView, "miLegend", acLegend);

  miHelp = menuBar()->addMenu("Help");
  miHelp->setObjectName("miHelp");
  AddMenuItem(miHelp, "miHelpOnline", acHelpOnline);
  AddMenuItem(miHelp, "miAbout", acAbout);
  miHelp->addSeparator();
  AddMenuItem(miHelp, "miCheckForUpdates", acCheckForUpdates);
  AddMenuItem(miHelp, "miAutoUpdate", acAutoUpdate);
  miHelp->addSeparator();
  miLanguage = miHelp->addMenu("Language");
  miLanguage->setObjectName("miLanguage");

  pmHost = new QMenu(this);
  pmHost->setObjectName("pmHost");
  AddMenuItem(pmHost, "pmiRefresh", acHostRefresh);
  pmHost->addSeparator();
  AddMenuItem(pmHost, "pmiEdit", acHostEdit);
  AddMenuItem(pmHost, "pmiDuplicate", acHostDuplicate);
  pmHost->addSeparator();
  AddMenuItem(pmHost, "pmiRemove", acHostRemove);

  pmTray = new QMenu(this);
  pmTray->setObjectName("pmTray");
  QAction* show = pmTray->addAction("Show");
  show->setObjectName("pmiTrayShow");
  connect(show, &QAction::triggered, this, [this] { RunGuarded([this] { pmiTrayShowClick(); }); });
  pmTray->addSeparator();
  AddMenuItem(pmTray, "pmiTrayExit", acExit);
}

void TfmMain::CreateToolBar()
{
  tbMain = addToolBar("Toolbar");
  tbMain->setObjectName("tbMain");
  tbMain->setMovable(false);
  tbMain->setFloatable(false);
  tbMain->toggleViewAction()->setVisible(false);
  tbMain->setIconSize(QSize(24, 24));
  tbMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tbMain->setContentsMargins(0, 4, 0, 0);
  auto button = [this](const char* name, QAction* action) {
    tbMain->addAction(action);
    if (QWidget* b = tbMain->widgetForAction(action)) {
      b->setObjectName(name);
      b->setMinimumSize(60, 48);
    }
  };
  auto separator = [this](const char* name) {
    if (QWidget* s = tbMain->widgetForAction(tbMain->addSeparator()))
      s->setObjectName(name);
  };
  button("tbtAddHost", acAddHost);
  separator("tbtSep1");
  button("tbtViewTable", acViewTable);
  button("tbtViewTiles", acViewTiles);
  separator("tbtSep2");
  button("tbtShowDetail", acShowDetailPanel);
  separator("tbtSep3");
  button("tbtRefresh", acRefresh);
  separator("tbtSep4");
  button("tbtSettings", acSettings);
}

QWidget* TfmMain::NewFilterPanel(QWidget* page, const char* name, QLineEdit*& edit, void (TfmMain::*onChange)())
{
  QWidget* panel = page->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
  if (panel == nullptr) {
    panel = new QWidget(page);
    panel->setObjectName(name);
    panel->setFixedHeight(46);
  }
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(10, 10, 10, 10);
  edit = new QLineEdit(panel);
  edit->setPlaceholderText("Filter...");
  edit->setClearButtonEnabled(true);
  layout->addWidget(edit);
  connect(edit, &QLineEdit::textChanged, this, [this, onChange] { RunGuarded([&] { (this->*onChange)(); }); });
  return panel;
}

void TfmMain::CreateTableView()
{
  auto* layout = new QVBoxLayout(pgTable);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(NewFilterPanel(pgTable, "pnTableFilter", FTableFilter, &TfmMain::TableFilterChange));
  FTableTree = new GUI::TBrambleStringTree(pgTable);
  FTableTree->setObjectName("tvHosts");
  FTableTree->PopupMenu = pmHost;
  FTableTree->OnChange = [this](TBaseBrambleTree*, PBrambleNode) { RunGuarded([this] { TableChange(); }); };
  FTableTree->OnNodeDblClick = [this](TBaseBrambleTree*, const THitInfo&) {
    RunGuarded([this] { TableNodeDblClick(); });
  };
  layout->addWidget(FTableTree, 1);
  FTableView = std::make_unique<TTableViewHelper>(FTableTree, FStatusImages.get());
  // A drop's new order is stored while the window goes on: a move past many hosts whose values
  // leave no room writes as many rows. The window takes no changes meanwhile, as during an
  // import, and keeps the user's input for later. A copy of many changes under way is not waited
  // for: the move reaches the window with the changes after it.
  FTableView->RunAside = [this](const std::function<void()>& store) {
    FImporting = true;
    const auto storing = qScopeGuard([this] { FImporting = false; });
    RunAside(store);
  };
}

void TfmMain::CreateTilesView()
{
  auto* layout = new QVBoxLayout(pgTiles);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(NewFilterPanel(pgTiles, "pnTilesFilter", FTilesFilter, &TfmMain::TilesFilterChange));
  auto* tilesHost = new QWidget(pgTiles);
  layout->addWidget(tilesHost, 1);
  FTilesView = std::make_unique<TTilesViewHelper>(tilesHost, pmHost);
  FTilesView->OnSelectionChange = [this] { RunGuarded([this] { TilesSelectionChange(); }); };
}

void TfmMain::CreateLayout()
{
  pnMain = new QWidget(this);
  pnMain->setObjectName("pnMain");
  auto* mainLayout = new QVBoxLayout(pnMain);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);

  spDetail = new QSplitter(Qt::Vertical, pnMain);
  spDetail->setObjectName("spDetail");
  spDetail->setChildrenCollapsible(false);
  nbViews = new QStackedWidget(spDetail);
  nbViews->setObjectName("nbViews");
  pgTable = new QWidget(nbViews);
  pgTable->setObjectName("pgTable");
  pgTiles = new QWidget(nbViews);
  pgTiles->setObjectName("pgTiles");
  nbViews->addWidget(pgTable);
  nbViews->addWidget(pgTiles);
  pnDetail = new QWidget(spDetail);
  pnDetail->setObjectName("pnDetail");
  pnDetail->setMinimumHeight(100);
  spDetail->addWidget(nbViews);
  spDetail->addWidget(pnDetail);
  spDetail->setStretchFactor(0, 1);
  spDetail->setStretchFactor(1, 0);
  spDetail->setSizes({680 - 195, 195});
  mainLayout->addWidget(spDetail, 1);

  hvStatus = new GUI::TQuillonHtmlView(pnMain);
  hvStatus->setObjectName("hvStatus");
  hvStatus->setFixedHeight(30);
  hvStatus->OnAnchorClick() = [this](void*, TQuillonElement*, const std::string& url) { hvStatusAnchorClick(url); };
  hvStatus->installEventFilter(this);
  mainLayout->addWidget(hvStatus);
  setCentralWidget(pnMain);
}

TfmMain::TfmMain(TCheckWorkerOptions workerOptions, QWidget* parent)
    : QMainWindow(parent), FWorkerOptions(std::move(workerOptions))
{
  gMainForm = this;
  // A file replaced after the list was read is read anew at the first tick.
  FReplacementsSeen = HostManager().ListReadAtReplacement();
  // A refused file is told by the window that saw it refused; one made later starts from there.
  FRefusalsSeen = DB().RefusedCount.load();
  setObjectName("fmMain");
  setWindowTitle(ProductName);
  resize(1000, 680);
  setMinimumSize(600, 400);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(500, 340));

  // Every window is translated each time it is shown or hidden.
  FTranslator = new TFormTranslator([](const std::string& text) { return Language().Translate(text); }, this);
  qApp->installEventFilter(FTranslator);
  // Qt's own dialogs (the file dialogs) in the interface language too.
  LoadQtTranslation(Language().CurrentLanguage());

  // Every message box has the program's name as its default caption and translates its words.
  BoxSetup.Caption = ProductName;
  BoxSetup.Translate = TranslateText;

  FDarkMode = std::make_unique<TDarkMode>();
  const int32_t darkMode = Settings().GetInt("DARK_MODE", 2);
  if (darkMode == 1 || (darkMode == 2 && GetOSUtil().IsAppsDarkTheme())) {
    FDarkMode->Apply();
    if (FDarkMode->Applied)
      SetSysColorSource([](int index) { return static_cast<TColor>(GetSysColor(index)); });
  }

  // The status pictures of the table and the legend, drawn again for twice the pixels.
  FStatusImages = std::make_unique<TCustomImageList>(16, 16);
  FStatusImages->AddResolution(32);
  for (const char* name : {"STATUS_IMAGE_OK", "STATUS_IMAGE_EXPIRING", "STATUS_IMAGE_PROBLEM", "STATUS_IMAGE_UNREACHABLE",
                           "STATUS_IMAGE_TLS_ERROR", "STATUS_IMAGE_PENDING", "STATUS_IMAGE_CHECKING"}) {
    const int32_t index = FStatusImages->Add(RenderSvgResource(name, 16, 16));
    FStatusImages->Replace(index, RenderSvgResource(name, 32, 32), 32);
  }

  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateLayout();
  CreateTableView();
  CreateTilesView();
  ApplyTileSize();

  for (int i = 0; i < 4; ++i)
    FIcons.Groups[static_cast<size_t>(i)] = LoadResourceText(StatusGroupItems[i].IconResource);
  FIcons.Clock = LoadResourceText("STATUS_CLOCK_SVG");
  FIcons.Checking = LoadResourceText("STATUS_CHECKING_SVG");

  FUpdate = std::make_unique<TOnlineUpdate>(VersionFileUrl, DownloadUrl, [](std::function<void()> call) {
    QMetaObject::invokeMethod(qApp, [call = std::move(call)] { RunGuarded(call); }, Qt::QueuedConnection);
  });
  FUpdate->OnMessage = ShowUpdateMessage;
  FUpdate->OnUpdateFound = ConfirmUpdateDownload;
  FUpdate->OnCheckDone = [this](TOnlineUpdate&) { UpdateChecked(); };
  FUpdate->AutoCheck = Settings().GetBool("AUTO_UPDATE", true);
  FUpdate->LastUpdateCheck = Settings().GetInt("UPDATE_CHECKED", 0);
  acAutoUpdate->setChecked(FUpdate->AutoCheck);
  Queue(this, [this] { StartUpdateCheck(); });

  FShowDetail = true;
  FDetailPanel = std::make_unique<TDetailPanelHelper>(pnDetail);
  // The history rows still to come wait while an import or a stored order holds the database,
  // as the ticks' panel does: the window keeps serving the import's dialog.
  FDetailPanel->Held = [this] { return FImporting; };
  pnDetail->setVisible(true);
  acShowDetailPanel->setChecked(true);
  OnStatusChanges = ShowStatusChanges;

  HostManager().LoadHosts();
  TellDamagedFile();
  // Called on the worker thread under the manager's lock: only queue the news, once until it
  // has been shown.
  HostManager().SetPassObserver([this] {
    if (!FPassNewsQueued.exchange(true))
      Queue(this, [this] { PassChanged(); });
  });
  HostManager().StartWorker(FWorkerOptions);

  tmRefresh = new QTimer(this);
  tmRefresh->setObjectName("tmRefresh");
  tmRefresh->setInterval(2000);
  connect(tmRefresh, &QTimer::timeout, this, [this] { RunGuarded([this] { tmRefreshTimer(); }); });
  tmRefresh->start();

  SetView(0);
  RefreshViews();
  UpdateStatusBar();
  CreateTrayIcon();
}

TfmMain::~TfmMain()
{
  tmRefresh->stop();
  if (FLargeCopy.valid())
    FLargeCopy.wait();
  HostManager().SetPassObserver({});
  HostManager().StopWorker();
  FUpdate.reset();
  FDetailPanel.reset();
  FTableView.reset();
  FTilesView.reset();
  FNotified.clear();
  delete FTrayIcon;
  FTrayIcon = nullptr;
  qApp->removeEventFilter(FTranslator);
  if (gMainForm == this)
    gMainForm = nullptr;
}

void TfmMain::CreateTrayIcon()
{
  FTrayIcon = new TTrayIcon(this);
  FTrayIcon->SetHint(ProductName);
  FTrayIcon->SetPopupMenu(pmTray);
  QIcon icon;
  for (int size : {16, 20, 24, 32, 48, 64}) {
    const QImage image = RenderSvgResource("MAIN_ICON", size, size);
    if (!image.isNull())
      icon.addPixmap(QPixmap::fromImage(image));
  }
  if (icon.isNull())
    FTrayIcon->Icon().AssignApplicationIcon();
  else
    FTrayIcon->Icon().Handle = icon;
  FTrayIcon->UpdateIcon();
  FTrayIcon->SetVisible(true);
  setWindowIcon(icon);
}

void TfmMain::ApplyTileSize()
{
  const int32_t size = Settings().GetInt("TILE_SIZE", 1);
  if (size >= 0 && size <= 2)
    FTilesView->SetTileSize(static_cast<uint8_t>(size));
}

void TfmMain::StartUpdateCheck()
{
  FUpdate->LanguageName = Language().CurrentLanguage();
  FUpdate->CheckAutomatically();
}

void TfmMain::UpdateChecked()
{
  Settings().SetInt("UPDATE_CHECKED", FUpdate->LastUpdateCheck);
  Settings().Save();
}

void TfmMain::showEvent(QShowEvent* event)
{
  QMainWindow::showEvent(event);
  RunGuarded([this] {
    TranslateComponentTree(this, [](const std::string& text) { return Language().Translate(text); });
    if (!FLanguageMenuBuilt) {
      FLanguageMenuBuilt = true;
      BuildLanguageMenu();
    }
    UpdateStatusBar();
  });
}

void TfmMain::closeEvent(QCloseEvent* event)
{
  bool toTray = false;
  RunGuarded([&] { toTray = !FExiting && Settings().GetBool("MINIMISE_TO_TRAY", false); });
  if (toTray) {
    event->ignore();
    // Without a tray area nothing could show a hidden window again: it is minimised instead.
    if (QSystemTrayIcon::isSystemTrayAvailable())
      hide();
    else
      showMinimized();
    return;
  }
  event->accept();
  QMainWindow::closeEvent(event);
  // The form goes once the message loop has ended (the program's start-up frees it).
  QCoreApplication::quit();
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == hvStatus && event->type() == QEvent::Resize)
    RunGuarded([this] { StatusViewResize(); });
  return QMainWindow::eventFilter(watched, event);
}

void TfmMain::BuildLanguageMenu()
{
  std::vector<std::string> names;
  Language().GetLanguageNames(names);
  // The same languages as shown: only the check mark moves. The items stay, so a click on one
  // never frees the item that is being clicked.
  const QList<QAction*> items = miLanguage->actions();
  if (items.size() == static_cast<qsizetype>(names.size()) &&
      std::equal(names.begin(), names.end(), items.begin(),
                 [](const std::string& name, QAction* item) { return item->text().toStdString() == name; })) {
    for (QAction* item : items)
      item->setChecked(item->text().toStdString() == Language().CurrentLanguage());
    return;
  }
  miLanguage->clear();
  auto* group = new QActionGroup(miLanguage);
  for (const std::string& name : names) {
    QAction* item = miLanguage->addAction(QString::fromStdString(name));
    item->setCheckable(true);
    item->setChecked(name == Language().CurrentLanguage());
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, name] { RunGuarded([&] { LanguageMenuClick(name); }); });
  }
}

void TfmMain::LanguageMenuClick(const std::string& name)
{
  if (name == Language().CurrentLanguage()) {
    BuildLanguageMenu();  // a radio item unchecks itself on a second click: the mark goes back
    return;
  }
  // Stored before it is used, as every setting: a choice the database refused changes nothing,
  // and the mark goes back.
  try {
    Settings().SaveValues({{"LANGUAGE", name}});
  } catch (...) {
    BuildLanguageMenu();
    throw;
  }
  Language().SelectLanguage(name);
  LoadQtTranslation(Language().CurrentLanguage());
  AskRestart();
  BuildLanguageMenu();
}

void TfmMain::AskRestart()
{
  if (AskYesNo(Tr("Your changes will take effect after a restart. Restart now?"), ""))
    GetOSUtil().RestartApplication();
}

// -- Refresh cycle --------------------------------------------------------------------------

void TfmMain::tmRefreshTimer()
{
  ReloadIfReplaced();
  TakeHostChanges();
  NotifyStatusChanges();
  CheckStorage();
  TellDamagedFile();
  TellRefusedChanges();
  TellSetAsideJournals();
  ShowHostChanges();
  UpdateRefreshCommand();
}

void TfmMain::ReloadIfReplaced()
{
  // Replaced under the connection, or already reopened on the new file by whichever thread took
  // the database first. While an import of this window's own runs, the tick after it looks; so
  // does it while a dialog is open over the window: an edit under way holds its host, which the
  // list read anew would free.
  if (FImporting || (QApplication::activeModalWidget() != nullptr && !OnlyRefusalBoxesOpen()))
    return;
  TellRefusedReplacement();
  if (!DB().FileReplaced() && DB().ReplacedCount.load() == FReplacementsSeen)
    return;
  // Another copy imported a configuration: it is read as an import's is, away from the GUI
  // thread behind the same dialog, with nothing to cancel.
  FinishLargeCopy();
  FImporting = true;
  const auto importing = qScopeGuard([this] { FImporting = false; });
  std::optional<THostsCopy> list;
  RunWithProgress(this, Tr("Import Configuration"), {Tr("Reading the file...")}, [&](TProgressTask& task) {
    task.Commit();
    {
      TSQLiteLock lock(DB());  // the connection moves to the new file, or refuses it for good
    }
    // A file that is no database of ours was tried once and refused: the worker runs on with
    // the list it has.
    if (DB().ReplacedCount.load() == FReplacementsSeen)
      return;
    HostManager().StopWorker();
    try {
      FReplacementsSeen = DB().ReplacedCount.load();
      LoadConfiguration(task, FWorkerOptions);
    } catch (...) {
      task.OnGui([this] { HostManager().StartWorker(FWorkerOptions); });
      throw;
    }
    list = CopyHostChanges(true, true);
  });
  if (!list) {
    TellRefusedReplacement();
    return;
  }
  EndImport(list);
  FTilesView->ReloadColorScheme();
  ApplyTileSize();
  RefreshViews();
  // What the boxes still open said of the refused file is no longer so: the file now in its
  // place was read.
  if (FRefusalBoxesOpen > 0 && OnlyRefusalBoxesOpen())
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = dynamic_cast<TfmBox*>(widget); box && box->isVisible() && box->isModal())
        box->reject();
}

bool TfmMain::OnlyRefusalBoxesOpen() const
{
  if (FRefusalBoxesOpen <= 0)
    return false;
  int open = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || !widget->isModal())
      continue;
    if (dynamic_cast<TfmBox*>(widget) == nullptr)
      return false;
    ++open;
  }
  return open == FRefusalBoxesOpen;
}

void TfmMain::TellRefusedReplacement()
{
  const uint64_t refused = DB().RefusedCount.load();
  if (refused == FRefusalsSeen)
    return;
  FRefusalsSeen = refused;
  std::string text;
  try {
    std::rethrow_exception(DB().LastRefusal());
  } catch (const std::exception& e) {
    text = StorageFailureText(e, DB().FileName);
  } catch (...) {
  }
  text += (text.empty() ? "" : " ") + Tr(ReplacementRefusedText);
  // Shown once control is back in the message loop, so the tick is not held up by the box.
  Queue(this, [this, text] {
    QPointer<TfmMain> self(this);
    ++FRefusalBoxesOpen;
    const auto closed = qScopeGuard([self] {
      if (self)
        --self->FRefusalBoxesOpen;
    });
    ShowError(text);
  });
}

void TfmMain::TellDamagedFile()
{
  if (HostManager().TakeUntoldDamage().empty())
    return;
  const std::string text = Format(Tr(DamagedFileText), {DB().FileName});
  Queue(this, [text] { ShowError(text); });
}

void TfmMain::TellRefusedChanges()
{
  for (const std::string& aside : DB().TakeRefusedChanges()) {
    std::string text = Format(Tr(ChangeRefusedText), {DB().FileName});
    if (!aside.empty())
      text += " " + Format(Tr(ChangeSetAsideText), {aside});
    Queue(this, [text] { ShowHtmlBox(bkWarning, "", TextToHtmlBreakingPaths(text)); });
  }
}

void TfmMain::TellSetAsideJournals()
{
  for (const std::string& aside : DB().TakeSetAsideJournals()) {
    const std::string text = Format(Tr(JournalSetAsideText), {DB().FileName, aside});
    Queue(this, [text] { ShowHtmlBox(bkWarning, "", TextToHtmlBreakingPaths(text)); });
  }
}

void TfmMain::CheckNotifications()
{
  TakeHostChanges();
  NotifyStatusChanges();
}

void TfmMain::TakeHostChanges()
{
  // An import hands the window what changed itself, copied on its own thread.
  if (FImporting)
    return;
  if (FLargeCopy.valid()) {
    if (FLargeCopy.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return;
    FinishLargeCopy();
  }
  // Many hosts changed while the list stayed (a pass began): their copies are made on a thread
  // of their own, which hands them back through the message loop.
  constexpr uint64_t LargeChange = 4096;
  uint64_t changeCount = 0, listChangedAt = 0;
  HostManager().GetChangeCounts(changeCount, listChangedAt);
  if (listChangedAt <= FHostsVersion && changeCount - FHostsVersion > LargeChange) {
    const uint64_t since = FHostsVersion;
    FLargeCopy = std::async(std::launch::async, [this, since] {
      THostChanges changes = HostManager().GetChanges(since);
      Queue(this, [this] {
        if (!FImporting && FLargeCopy.valid()) {
          FinishLargeCopy();
          RefreshViews();
        }
      });
      return changes;
    });
    return;
  }
  AdoptHostChanges(CopyHostChanges(false));
}

void TfmMain::FinishLargeCopy()
{
  if (FLargeCopy.valid())
    AdoptHostChanges(MakeHostsCopy(FLargeCopy.get(), false));
}

TfmMain::THostsCopy TfmMain::CopyHostChanges(bool firstSight, bool spare) const
{
  return MakeHostsCopy(HostManager().GetChanges(firstSight ? 0 : FHostsVersion), firstSight, spare);
}

void TfmMain::ReleaseCopiedList(THostsCopy& copy)
{
  ReleaseWhole(copy.Hosts);
  ReleaseWhole(copy.Index);
  ReleaseWhole(copy.Spare);
  if (copy.Rows)
    ReleaseElsewhere(std::move(copy.Rows));
}

void TfmMain::ReleaseCopy(THostsCopy& copy)
{
  ReleaseCopiedList(copy);
  ReleaseWhole(copy.Changed);
  ReleaseWhole(copy.Fresh);
  ReleaseWhole(copy.FreshPending);
  ReleaseWhole(copy.Seen);
}

TfmMain::THostsCopy TfmMain::MakeHostsCopy(THostChanges changes, bool firstSight, bool spare) const
{
  THostsCopy copy;
  copy.Version = changes.Version;
  copy.FirstSight = firstSight;
  copy.ListChanged = changes.ListChanged || firstSight;  // at first sight, also a list never changed
  if (!changes.ListChanged) {
    copy.Changed = std::move(changes.Changed);
    copy.Moves = std::move(changes.Moves);
    return copy;
  }
  // A host the manager sends no copy of is one the window holds unchanged.
  copy.Hosts.reserve(changes.Order.size());
  copy.Index.reserve(changes.Order.size());
  for (THostChanges::TEntry& entry : changes.Order) {
    THostSnapshotPtr s = std::move(entry.Snapshot);
    if (s) {
      (s->LastStatus == TCertStatus::csPending ? copy.FreshPending : copy.Fresh).push_back(s->ID);
      if (firstSight)
        copy.Seen.emplace(s->ID, s->LastStatus);
    } else if (const auto it = FHostIndex.find(entry.ID); it != FHostIndex.end()) {
      s = FHosts[it->second];
    }
    if (s) {
      copy.Index.emplace(s->ID, copy.Hosts.size());
      copy.Hosts.push_back(std::move(s));
    }
  }
  if (spare)
    copy.Spare = copy.Hosts;
  return copy;
}

bool TfmMain::AdoptMoves(const std::vector<TListMove>& moves)
{
  if (!moves.empty())
    ReleaseWhole(FHostsSpare);
  // Each move touches its span alone: the hosts that moved and those they passed.
  for (const TListMove& move : moves) {
    if (move.Lo + move.From.size() > FHosts.size() || move.Ids.size() != move.From.size())
      return false;
    std::vector<THostSnapshotPtr> span;
    span.reserve(move.From.size());
    for (size_t j = 0; j < move.From.size(); ++j) {
      if (move.From[j] >= FHosts.size() || FHosts[move.From[j]]->ID != move.Ids[j])
        return false;
      span.push_back(FHosts[move.From[j]]);
    }
    for (size_t j = 0; j < span.size(); ++j) {
      FHostIndex[move.Ids[j]] = move.Lo + j;
      FHosts[move.Lo + j] = std::move(span[j]);
    }
    for (TViewBacklog* backlog : {&FTableBacklog, &FTilesBacklog})
      if (!backlog->List)
        backlog->Moves.push_back(move);
  }
  return true;
}

void TfmMain::AdoptHostChanges(THostsCopy copy)
{
  const auto release = qScopeGuard([&copy] { ReleaseCopy(copy); });
  FHostsVersion = copy.Version;
  if (!copy.ListChanged && !AdoptMoves(copy.Moves)) {
    // Not the list the moves were made in: the whole list is taken again.
    AdoptHostChanges(MakeHostsCopy(HostManager().GetChanges(0), false));
    return;
  }
  if (!copy.ListChanged) {
    // A view whose backlog would hold a good part of the list (a pass began) takes every host
    // anew instead, the shown one at once, the hidden one once it is shown.
    for (TViewBacklog* backlog : {&FTableBacklog, &FTilesBacklog})
      if (!backlog->List && !backlog->Whole && backlog->Hosts.size() + copy.Changed.size() > std::max<size_t>(FHosts.size() / 4, 1000)) {
        backlog->Whole = true;
        backlog->Hosts.clear();
      }
    for (const THostSnapshotPtr& s : copy.Changed) {
      const auto it = FHostIndex.find(s->ID);
      if (it == FHostIndex.end())
        continue;
      // Only a new status last seen can make a notification (a host being checked keeps its
      // own); a host still waiting for the notifications stays in their set.
      if (FHosts[it->second]->LastStatus != s->LastStatus)
        FUnnotified.insert(s->ID);
      FHosts[it->second] = s;
      if (!FHostsSpare.empty())
        FHostsSpare[it->second] = s;
      for (TViewBacklog* backlog : {&FTableBacklog, &FTilesBacklog})
        if (!backlog->List && !backlog->Whole)
          backlog->Hosts[s->ID] = s;
    }
    return;
  }
  FHosts.swap(copy.Hosts);
  FHostIndex.swap(copy.Index);
  FHostsSpare.swap(copy.Spare);
  FRowReserve.swap(copy.Rows);
  // The list before goes now (its last holders may be here); the statuses seen and the fresh
  // hosts are read below, and go with the rest of the copy at the end.
  ReleaseCopiedList(copy);
  if (copy.FirstSight) {
    // A new list's first statuses are no change: with the notifications on they are taken as
    // seen at once, as NotifyStatusChanges would take them; while they are off the hosts wait.
    FUnnotified.clear();
    if (Settings().GetBool("ALERT_NOTIFICATIONS", true)) {
      FNotified.swap(copy.Seen);
      copy.Fresh.clear();
      copy.FreshPending.clear();
    } else {
      FNotified.clear();
    }
  }
  FUnnotified.insert(copy.Fresh.begin(), copy.Fresh.end());
  // A host never seen that still has no status makes no notification (CollectChanges keeps no
  // such host): it waits for its first status, which comes as a change of its own. After a long
  // import that is nearly every host.
  if (!FNotified.empty())
    for (int32_t id : copy.FreshPending)
      if (FNotified.count(id) != 0)
        FUnnotified.insert(id);
  for (TViewBacklog* backlog : {&FTableBacklog, &FTilesBacklog}) {
    backlog->List = true;
    backlog->Whole = false;
    backlog->Moves.clear();
    backlog->Hosts.clear();
  }
}

void TfmMain::EndImport(std::optional<THostsCopy>& list)
{
  FImporting = false;
  if (list)
    AdoptHostChanges(std::move(*list));
  list.reset();
}

void TfmMain::NotifyStatusChanges()
{
  // While the notifications are off the changed hosts wait here, so that once they are on again
  // the statuses are compared with those seen before.
  if (FUnnotified.empty() || !Settings().GetBool("ALERT_NOTIFICATIONS", true))
    return;
  std::vector<size_t> positions;
  positions.reserve(FUnnotified.size());
  for (int32_t id : FUnnotified)
    if (const auto it = FHostIndex.find(id); it != FHostIndex.end())
      positions.push_back(it->second);
  FUnnotified.clear();
  std::sort(positions.begin(), positions.end());
  std::vector<THostSnapshotPtr> changed;
  changed.reserve(positions.size());
  for (size_t position : positions)
    changed.push_back(FHosts[position]);
  const std::vector<TStatusChangeInfo> changes = CollectStatusChanges(FNotified, changed);
  if (!changes.empty() && OnStatusChanges)
    OnStatusChanges(changes);
}

void TfmMain::CheckStorage()
{
  const std::exception_ptr failure = HostManager().GetStorageFailure();
  if (!failure) {
    FStorageErrorShown = false;
    return;
  }
  // While a file that was refused stands in the database's place, nothing can be saved: the user
  // was told so with the refusal.
  if (FStorageErrorShown || DB().FileRefused())
    return;
  FStorageErrorShown = true;
  std::string text;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    text = StorageFailureText(e, DB().FileName);
  } catch (...) {
    text = HostManager().GetStorageError();
  }
  // Shown once control is back in the message loop, so the tick is not held up by the box.
  Queue(this, [text] { ShowError(text, Tr("Results are not being saved")); });
}

void TfmMain::RefreshViews()
{
  TakeHostChanges();
  ShowHostChanges();
}

void TfmMain::ShowHostChanges()
{
  const int shown = nbViews->currentIndex();
  SyncView(shown);
  // Hosts that came, went or moved reach a hidden table at once as well (a rare event that the
  // user caused). Hidden tiles let go of the list they hold at once, and take the list as it
  // stands when they are next laid out: what changes until then is in it. What changed in
  // single hosts waits until the view is shown.
  if (shown == 1 && FTableBacklog.List) {
    SyncView(0);
  } else if (shown != 1 && FTilesBacklog.List) {
    FTilesView->AwaitList([this] { return HostsForView(); });
    FTilesBacklog.List = false;
    FTilesBacklog.Whole = false;
    FTilesBacklog.Moves.clear();
    FTilesBacklog.Hosts.clear();
  }
  if (FRowReserve)
    ReleaseElsewhere(std::move(FRowReserve));
  UpdateDetailPanel();
  UpdateStatusBar();
}

std::vector<THostSnapshotPtr> TfmMain::HostsForView()
{
  if (!FHostsSpare.empty() && FHostsSpare.size() == FHosts.size())
    return std::exchange(FHostsSpare, {});
  return FHosts;
}

void TfmMain::SyncView(int page)
{
  TViewBacklog& backlog = page == 1 ? FTilesBacklog : FTableBacklog;
  // Moves within the list: the table made them itself (a drop) and stands so already; a view
  // that does not is given the list anew.
  if (!backlog.List)
    for (const TListMove& move : backlog.Moves)
      if (page == 1 || !FTableView->ApplyMove(move)) {
        backlog.List = true;
        break;
      }
  backlog.Moves.clear();
  if (backlog.List) {
    if (page == 1) {
      FTilesView->SetSnapshotList(HostsForView());
    } else {
      FTableView->Tree()->SetNodeReserve(std::exchange(FRowReserve, nullptr));
      FTableView->SetSnapshotList(HostsForView());
      if (auto unused = FTableView->Tree()->SetNodeReserve(nullptr))
        ReleaseElsewhere(std::move(unused));
    }
  } else if (backlog.Whole) {
    if (page == 1)
      FTilesView->UpdateAllSnapshots(FHosts);
    else
      FTableView->UpdateAllSnapshots(FHosts);
  } else if (!backlog.Hosts.empty()) {
    std::vector<THostSnapshotPtr> changed;
    changed.reserve(backlog.Hosts.size());
    for (auto& [id, s] : backlog.Hosts)
      changed.push_back(std::move(s));
    if (page == 1)
      FTilesView->UpdateSnapshots(changed);
    else
      FTableView->UpdateSnapshots(changed);
  }
  backlog.List = false;
  backlog.Whole = false;
  backlog.Hosts.clear();
}

void TfmMain::PassChanged()
{
  FPassNewsQueued = false;
  RefreshViews();
  UpdateRefreshCommand();
}

// Refresh is offered only while no pass runs.
void TfmMain::UpdateRefreshCommand()
{
  bool checking = false;
  int32_t done = 0, total = 0;
  TDateTime nextDue = 0;
  HostManager().GetProgress(checking, done, total, nextDue);
  acRefresh->setEnabled(!checking);
}

void TfmMain::UpdateDetailPanel()
{
  // While an import of this window runs its list stands still, and the history a panel would
  // read waits for the database the import holds: the panel is shown again when it ends.
  if (!FShowDetail || FImporting)
    return;
  if (const THostSnapshot* snapshot = GetSelectedSnapshot())
    FDetailPanel->ShowHost(snapshot);
  else
    FDetailPanel->Clear();
}

void TfmMain::UpdateStatusBar()
{
  if (!isVisible())
    return;
  TStatusLineData data;
  HostManager().GetGroupCounts(data.Counts);
  HostManager().GetProgress(data.Checking, data.Checked, data.Total, data.NextDue);
  data.Now = Now();
  data.GroupFilter = FGroupFilter;
  // Whatever keeps results from the file: a failure to write them, or a file in the database's
  // place that was refused, or is awaited while it may still be being written.
  data.NotSaving = !HostManager().GetStorageError().empty() || DB().FileRefused() || DB().FileSettling();
  const std::string line = BuildStatusLineHtml(data, FIcons);
  const std::string key = line + hvStatus->GetBaseStyle();
  if (key == FLastStatusHtml)
    return;
  FLastStatusHtml = key;
  // The pane sizes itself to its page; the form's layout then keeps that height.
  hvStatus->setMinimumHeight(0);
  hvStatus->setMaximumHeight(QWIDGETSIZE_MAX);
  hvStatus->SetContent(line, StatusLinePageStyle());
  hvStatus->setFixedHeight(hvStatus->height());
}

void TfmMain::hvStatusAnchorClick(const std::string& url)
{
  const TStatusGroup group = StatusGroupOfLink(url);
  if (group == TStatusGroup::sgAll)
    return;
  Queue(this, [this, group] { SetGroupFilter(group); });
}

void TfmMain::SetGroupFilter(TStatusGroup group)
{
  FGroupFilter = FGroupFilter == group ? TStatusGroup::sgAll : group;
  FTableView->SetGroupFilter(FGroupFilter);
  FTilesView->SetGroupFilter(FGroupFilter);
  UpdateDetailPanel();
  UpdateStatusBar();
}

void TfmMain::StatusViewResize()
{
  // Only a new width can change the wrapping; the height is the fit's own doing.
  if (hvStatus->width() == FStatusWidth)
    return;
  FStatusWidth = hvStatus->width();
  hvStatus->setMinimumHeight(0);
  hvStatus->setMaximumHeight(QWIDGETSIZE_MAX);
  hvStatus->FitHeight();
  hvStatus->setFixedHeight(hvStatus->height());
}

// -- Views and filters ----------------------------------------------------------------------

void TfmMain::SetView(int page)
{
  nbViews->setCurrentIndex(page);
  acViewTable->setChecked(page == 0);
  acViewTiles->setChecked(page == 1);
  SyncView(nbViews->currentIndex());
}

void TfmMain::TableFilterChange()
{
  FTableView->SetFilterText(FTableFilter->text().toStdString());
}

void TfmMain::TilesFilterChange()
{
  const THostSnapshot* before = FTilesView->GetSelectedSnapshot();
  const int32_t beforeId = before != nullptr ? before->ID : 0;
  FTilesView->SetFilterText(FTilesFilter->text().toStdString());
  const THostSnapshot* after = FTilesView->GetSelectedSnapshot();
  if ((after != nullptr ? after->ID : 0) != beforeId)
    UpdateDetailPanel();
}

void TfmMain::TableChange()
{
  UpdateDetailPanel();
}

void TfmMain::TilesSelectionChange()
{
  UpdateDetailPanel();
}

void TfmMain::TableNodeDblClick()
{
  acHostEdit->trigger();
}

const THostSnapshot* TfmMain::GetSelectedSnapshot() const
{
  if (nbViews->currentIndex() == 1)
    return FTilesView->GetSelectedSnapshot();
  return FTableView->GetSelectedSnapshot();
}

std::vector<int32_t> TfmMain::GetSelectedHostIds() const
{
  if (nbViews->currentIndex() == 1)
    return FTilesView->GetSelectedIds();
  return FTableView->GetSelectedIds();
}

// -- Host commands --------------------------------------------------------------------------

void TfmMain::acAddHostExecute()
{
  if (THost* host = ShowAddHostDialog(this))
    HostStored(host->ID);
}

THost* TfmMain::GetSelectedHost() const
{
  const THostSnapshot* snap = GetSelectedSnapshot();
  if (snap == nullptr)
    return nullptr;
  THostManagerLock lock(HostManager());
  return HostManager().FindByID(snap->ID);
}

void TfmMain::HostStored(int32_t id)
{
  RefreshViews();
  HostManager().RequestHostCheck(id);
}

void TfmMain::acHostEditExecute()
{
  THost* host = GetSelectedHost();
  if (host == nullptr)
    return;
  const int32_t id = host->ID;
  if (ShowEditHostDialog(this, host))
    HostStored(id);
}

void TfmMain::acHostDuplicateExecute()
{
  THost* host = GetSelectedHost();
  if (host == nullptr)
    return;
  if (THost* copy = ShowDuplicateHostDialog(this, host))
    HostStored(copy->ID);
}

void TfmMain::acHostRemoveExecute()
{
  const std::vector<int32_t> ids = GetSelectedHostIds();
  if (ids.empty())
    return;
  const std::string question =
      Language().FormatPlural("Remove %d selected host?", "Remove %d selected hosts?", static_cast<int64_t>(ids.size()));
  if (!AskYesNo(question, Tr("Remove Host")))
    return;
  // The hosts go in one transaction: all of them or, when it fails, none. However few they are,
  // their history may run to millions of rows: they leave the list and the database on a thread
  // of their own. The progress dialog, whose Cancel keeps every host, shows only when that takes
  // a while.
  FDetailPanel->Clear();
  constexpr std::chrono::milliseconds ShowProgressAfter(300);
  std::optional<THostsCopy> list;  // the list without them (or with them again), as the window will hold it
  FinishLargeCopy();
  FImporting = true;
  const auto removing = qScopeGuard([this] { FImporting = false; });
  try {
    RunWithProgress(this, Tr("Remove Host"), {Tr("Removing the hosts...")}, [&](TProgressTask& task) {
      THostManager::TTakenHosts taken = HostManager().TakeHosts(ids);
      try {
        HostManager().DeleteStoredHosts(taken, &task.Progress);
      } catch (...) {
        HostManager().PutBackHosts(std::move(taken));
        list = CopyHostChanges(false, true);
        throw;
      }
      task.Commit();
      list = CopyHostChanges(false, true);
    }, ShowProgressAfter);
  } catch (const ESQLiteCancelled&) {
    EndImport(list);
    RefreshViews();
    return;
  } catch (...) {
    EndImport(list);
    RefreshViews();
    throw;
  }
  EndImport(list);
  RefreshViews();
}

void TfmMain::acHostRefreshExecute()
{
  for (int32_t id : GetSelectedHostIds())
    HostManager().RequestHostCheck(id);
}

void TfmMain::acRefreshExecute()
{
  HostManager().RequestFullCheck();
}

void TfmMain::ImportCancelled(const std::string& title)
{
  // Said, so that an import stopped by a key meant for something else is not taken for one that
  // found nothing; not while the program ends, which stopped it itself.
  if (!FExiting)
    ShowInfo(Tr(ImportCancelledText), title);
}

void TfmMain::acImportHostsExecute()
{
  TFileDialogSpec spec;
  spec.Owner = this;
  spec.Filter = Tr("Text files (*.txt)|*.txt|CSV files (*.csv)|*.csv|All files (*.*)|*.*");
  spec.Title = Tr("Import Hosts");
  if (!ChooseFile(spec))
    return;
  // Read and stored on a thread of their own: a large list neither freezes the window nor is
  // held in memory as a whole. Cancelled or failed, nothing of it stays.
  size_t added = 0;
  int32_t skipped = 0;
  std::vector<std::pair<std::string, std::string>> lookalikes;
  std::optional<THostsCopy> list;  // the list with the new hosts, as the window will hold it
  // The table's rows for a long list are made ready on the import's thread as well.
  const size_t rowSize = FTableView->Tree()->NodeSize();
  const size_t rowsNow = FTableView->Tree()->RootNodeCount();
  FinishLargeCopy();
  FImporting = true;
  const auto importing = qScopeGuard([this] { FImporting = false; });
  try {
    RunWithProgress(this, Tr("Import Hosts"), {Tr("Reading the file..."), Tr("Storing the hosts...")},
                    [&](TProgressTask& task) {
                      THostImportPlan plan(HostManager());
                      plan.AddFile(spec.FileName, &task.Progress);
                      task.Phase = 1;
                      task.Progress.Permille = 0;
                      std::vector<std::unique_ptr<THost>> stored =
                          HostManager().StoreNewHosts(plan.Hosts, plan.FirstSortOrder, &task.Progress);
                      // Their rows are stored: the hosts join the list, whatever is asked now.
                      task.Commit();
                      skipped = plan.Skipped;
                      lookalikes = plan.Lookalike;
                      // Here, not on the GUI thread: a long list takes a while to join. The list
                      // of the hosts that joined goes here too: freed on the GUI thread, it may
                      // wait there for the thread that frees what the import left behind.
                      const std::vector<THost*> adopted = HostManager().AdoptHosts(std::move(stored));
                      added = adopted.size();
                      std::vector<int32_t> ids;
                      ids.reserve(adopted.size());
                      for (THost* host : adopted)
                        ids.push_back(host->ID);
                      // Asked for all at once, so that one pass checks them all.
                      HostManager().RequestHostChecks(ids);
                      list = CopyHostChanges(false, true);
                      constexpr size_t ManyRows = 4096;
                      if (list->Hosts.size() >= rowsNow + ManyRows)
                        list->Rows = std::make_shared<TBrambleNodeReserve>(rowSize, list->Hosts.size() - rowsNow);
                    });
  } catch (const ESQLiteCancelled&) {
    ImportCancelled(Tr("Import Hosts"));
    return;
  } catch (const ENotRegularFileError& e) {
    throw Exception(Language().Translate(e.what()));
  }
  EndImport(list);
  RefreshViews();
  std::string result =
      added == 0 ? Tr("No new hosts were found in the file.")
                 : Language().FormatPlural("Imported %d host.", "Imported %d hosts.", static_cast<int64_t>(added));
  if (skipped > 0)
    result += "\n" + Language().FormatPlural("Skipped %d line that names no usable host.",
                                             "Skipped %d lines that name no usable host.", skipped);
  // The first few look-alikes refused, each with the host it reads as.
  for (size_t i = 0; i < lookalikes.size() && i < 5; ++i)
    result += "\n" + lookalikes[i].first + ": " + Format(Tr(LookalikeText), {lookalikes[i].second});
  ShowInfo(result, Tr("Import Hosts"));
}

// -- Reports and configuration -------------------------------------------------------------

void TfmMain::acSaveAsExecute()
{
  TFileDialogSpec spec;
  spec.Save = true;
  spec.Owner = this;
  spec.Filter = "HTML (*.htm)|*.htm|CSV (*.csv)|*.csv|" + Tr("Text files") + " (*.txt)|*.txt|XML (*.xml)|*.xml|JSON (*.json)|*.json";
  spec.DefaultExt = "htm";
  spec.Title = Tr("Save As");
  spec.OverwritePrompt = true;
  if (!ChooseFile(spec))
    return;
  SaveHostReport(spec.FileName, spec.FilterIndex, HostManager().GetSnapshots());
}

void TfmMain::acExportConfigExecute()
{
  TFileDialogSpec spec;
  spec.Save = true;
  spec.Owner = this;
  spec.Filter = Tr("SQLite files (*.db)|*.db|All files (*.*)|*.*");
  spec.DefaultExt = "db";
  spec.Title = Tr("Export Configuration");
  spec.OverwritePrompt = true;
  if (!ChooseFile(spec))
    return;
  TSQLiteLock lock(DB());
  DB().Backup(spec.FileName, true);
}

void TfmMain::acImportConfigExecute()
{
  TFileDialogSpec spec;
  spec.Owner = this;
  spec.Filter = Tr("SQLite files (*.db)|*.db|All files (*.*)|*.*");
  spec.Title = Tr("Import Configuration");
  if (!ChooseFile(spec))
    return;
  // The file is checked and made into the new database, put in place and read on a thread of
  // its own while the window answers; only the brief steps that change what the window shows
  // run on the GUI thread. A file that is refused, or an import cancelled before the new
  // database is put in place, leaves the list, its statuses and the worker as they were.
  std::string prepared;
  std::optional<THostsCopy> list;  // the list then in place, as the window will hold it
  FinishLargeCopy();
  FImporting = true;
  const auto importing = qScopeGuard([this] { FImporting = false; });
  try {
    RunWithProgress(this, Tr("Import Configuration"), {Tr("Reading the file...")}, [&](TProgressTask& task) {
      prepared = DB().PrepareRestore(spec.FileName, &task.Progress);
      if (!task.Commit())
        throw ESQLiteCancelled("The import was stopped");
      try {
        InstallConfiguration(task, std::exchange(prepared, std::string()), FWorkerOptions);
      } catch (...) {
        list = CopyHostChanges(true, true);  // the previous list, read again
        throw;
      }
      list = CopyHostChanges(true, true);
    });
  } catch (const ESQLiteCancelled&) {
    TSQLiteDB::DropPrepared(prepared);  // cancelled before anything was replaced
    ImportCancelled(Tr("Import Configuration"));
    return;
  } catch (...) {
    TSQLiteDB::DropPrepared(prepared);
    EndImport(list);
    RefreshViews();
    throw;  // told as every storage failure is
  }
  EndImport(list);
  FTilesView->ReloadColorScheme();
  ApplyTileSize();
  RefreshViews();
}

// -- Settings, help, updates ------------------------------------------------------------------

void TfmMain::acSettingsExecute()
{
  if (!ShowSettingsDialog(this, [this] { AskRestart(); }))
    return;
  const int32_t darkMode = Settings().GetInt("DARK_MODE", 2);
  if (darkMode == 1 || (darkMode == 2 && GetOSUtil().IsAppsDarkTheme())) {
    FDarkMode->Apply();
    if (FDarkMode->Applied)
      SetSysColorSource([](int index) { return static_cast<TColor>(GetSysColor(index)); });
  }
  FTilesView->ReloadColorScheme();
  ApplyTileSize();
  RefreshViews();
}

void TfmMain::acLegendExecute()
{
  ShowLegend(this, *FStatusImages);
}

void TfmMain::acAboutExecute()
{
  TfmAbout about(this);
  about.exec();
}

void TfmMain::acHelpOnlineExecute()
{
  GetOSUtil().OpenDocument(HelpUrl);
}

void TfmMain::acCheckForUpdatesExecute()
{
  FUpdate->LanguageName = Language().CurrentLanguage();
  FUpdate->Check(false);
}

void TfmMain::acAutoUpdateExecute()
{
  // Used only once stored; refused, the mark goes back.
  const bool on = acAutoUpdate->isChecked();
  try {
    Settings().SaveValues({{"AUTO_UPDATE", on ? "1" : "0"}});
  } catch (...) {
    acAutoUpdate->setChecked(!on);
    throw;
  }
  FUpdate->AutoCheck = on;
}

void TfmMain::acTestNotificationExecute()
{
  const std::vector<TStatusChangeInfo> samples = {
      {"shop.example.com", TStatusChangeKind::sckExpired},
      {"mail.example.org", TStatusChangeKind::sckExpiring},
      {"intranet.example.net", TStatusChangeKind::sckRecovery},
  };
  if (OnStatusChanges)
    OnStatusChanges(samples);
}

void TfmMain::acShowDetailPanelExecute()
{
  FShowDetail = !FShowDetail;
  pnDetail->setVisible(FShowDetail);
  acShowDetailPanel->setChecked(FShowDetail);
  if (FShowDetail)
    UpdateDetailPanel();
  else
    FDetailPanel->Clear();
}

void TfmMain::acExitExecute()
{
  FExiting = true;
  // A dialog open over the form is cancelled first, so nothing runs on under it once the form
  // is gone; the form closes when control is back in the message loop.
  for (int guard = 0; guard < 16; ++guard) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr)
      break;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    if (QApplication::activeModalWidget() == modal)
      break;
  }
  Queue(this, [this] { close(); });
}

void TfmMain::pmiTrayShowClick()
{
  show();
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

// -- Start-up --------------------------------------------------------------------------------

namespace {

TCheckWorkerOptions& StartupWorkerOptions()
{
  static TCheckWorkerOptions options;
  return options;
}

// Set while the message loop can still run calls from the gate's listener.
std::atomic<bool> gPosting{false};

}  // namespace

void SetStartupWorkerOptions(TCheckWorkerOptions options)
{
  StartupWorkerOptions() = std::move(options);
}

int WardlightMain(int argc, char** argv)
{
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i)
    params.emplace_back(argv[i]);
  TAppInstance& gate = InitAppInstance(std::filesystem::read_symlink("/proc/self/exe").string(), params);
  if (!gate.IsPrimary) {
    DoneAppInstance();
    return 0;
  }

  std::unique_ptr<TGuardedApplication> ownApp;
  if (QApplication::instance() == nullptr)
    ownApp = std::make_unique<TGuardedApplication>(argc, argv);
  QApplication::setApplicationName(ProductName);
  QApplication::setApplicationDisplayName(ProductName);
  QApplication::setQuitOnLastWindowClosed(false);
  RegisterGuiResources();
  SetCommandErrorHandler([](const std::string& message) { ShowError(message); });

  // The gate's listener hands command lines over to this thread and waits until they ran;
  // once the loop is ending it waits no longer.
  gPosting = true;
  SetAppInstancePoster([](const std::function<void()>& call) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    QMetaObject::invokeMethod(
        qApp,
        [call, done] {
          RunGuarded(call);
          done->set_value();
        },
        Qt::QueuedConnection);
    while (gPosting && finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    }
  });
  SetBringToFrontHandler([] {
    if (TfmMain* form = MainForm())
      form->pmiTrayShowClick();
  });

  if (!IsDarkModeApplied())
    {
    const QColor window = QApplication::palette().color(QPalette::Active, QPalette::Window);
    SetSystemWindowColor(ColorRef(window.red(), window.green(), window.blue()));
  }

  int rc = 0;
  {
    std::unique_ptr<TfmMain> form;
    // An error before the window is up (a database that cannot be opened or read, say) is shown
    // like any other, and the program ends with a failure code instead of aborting unseen.
    try {
      const bool minimised = Settings().GetBool("START_MINIMISED", false);
      DB();
      form = std::make_unique<TfmMain>(StartupWorkerOptions());
      if (!minimised)
        form->show();
      else if (!QSystemTrayIcon::isSystemTrayAvailable())
        form->showMinimized();  // nothing else could bring a hidden window back
    } catch (const std::exception& e) {
      // The message names the database file, whose path may be longer than the box is wide.
      ShowHtmlBox(bkError, "", TextToHtmlBreakingPaths(StorageFailureText(e)));
      rc = 1;
    }
    if (form)
      rc = QApplication::exec();
    gPosting = false;
    SetAppInstancePoster({});
    SetBringToFrontHandler({});
    // The gate goes before anything is waited for (the worker's stop, the update check), so a
    // start from now on runs as the new copy instead of handing its command line to this one.
    gate.Release();
    form.reset();
  }
  SetCommandErrorHandler({});
  QCoreApplication::processEvents();
  ownApp.reset();
  DoneAppInstance();
  return rc;
}
