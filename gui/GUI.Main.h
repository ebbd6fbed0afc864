// The main window's unit: the status line, the status-change rules and the host-list import.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Base.DateUtils.h"
#include "Common.Types.h"
#include "Core.HostManager.h"
#include "Core.Snapshot.h"
#include "GUI.Notification.h"

class THost;
class THostManager;
class TLightwardDB;

// Outside double quotes: a comma if the line has one, else a tab, else a semicolon, else 0.
char DetectImportSeparator(std::string_view line);
// Fields at the separator outside quotes, each trimmed of characters below code 33; "" inside
// quotes is one quote; quote characters are never part of a field.
void SplitImportFields(std::string_view line, char separator, std::vector<std::string>& fields);
// Address, port (443 when the line names none) and display name of one line; false for a line
// that names no usable host, whose port field is a number but not a port, or whose address or
// display name cannot be stored as it is (see HostProblem). The host field is read as the host
// dialog reads its address (SplitHostInput); an empty second field is no port, so a third
// field is still the name.
bool ParseImportLine(std::string_view line, std::vector<std::string>& fields, std::string& address,
                     int32_t& port, std::string& displayName);

// The file's lines (CR LF, LF or CR ends; bytes unchanged), without the UTF-8 byte-order mark
// of the first line. Raises EReadError when the file cannot be read, ENotRegularFileError
// (without waiting) when it is no regular file.
std::vector<std::string> ReadImportLines(const std::string& fileName);

// What a cancelled import says: it changed nothing.
inline constexpr const char* ImportCancelledText = "The import was cancelled: nothing was imported.";

// A host list's lines in the order the import takes them: comments, blank lines, the header,
// duplicates of the hosts known so far (and of the lines before) fall away; the rest becomes
// hosts to add, or counts as a skipped line when it names no usable host. Holds what it keeps,
// never the lines.
class THostImportPlan {
public:
  // The hosts of the manager's list are known from the start (taken under its lock).
  explicit THostImportPlan(THostManager& manager);
  // whole is false for a line cut short because it is longer than any usable line can be.
  void AddLine(std::string_view raw, bool whole = true);
  // Once every line is in: the names beyond ASCII that read as another host (a listed one, or
  // one named anywhere in the file) are refused and counted, whichever line came first.
  void Finish();
  // Reads the file line by line into the plan (and Finishes it); a line is never held beyond
  // MaxLineBytes. The share of the file read so far goes to progress, whose Stop ends the
  // reading with ESQLiteCancelled. Raises as ReadImportLines does.
  void AddFile(const std::string& fileName, TCopyProgress* progress = nullptr);
  static constexpr size_t MaxLineBytes = 64 * 1024;

  std::vector<THostManager::TNewHost> Hosts;
  int32_t Skipped = 0;  // lines that name no usable host, the look-alikes among them
  int64_t FirstSortOrder = 0;
  // Each line refused because it reads as another host (THostLookalikes): its address in its
  // "xn--" form, and the shown address of the host it reads as.
  std::vector<std::pair<std::string, std::string>> Lookalike;

private:
  std::unordered_set<std::string> Known;
  THostLookalikes Lookalikes;
  // The hosts to add whose names are beyond ASCII, by their place in Hosts, judged at Finish.
  struct TBeyondAscii {
    size_t Index;
    std::shared_ptr<const THostAddressForms> Forms;
  };
  std::vector<TBeyondAscii> Beyond;
  std::vector<std::string> Fields;
};

// Stores the plan's hosts in one transaction (see THostManager::StoreNewHosts), then puts them
// in the list and asks for a check of each; answers them in file order. A failure changes
// neither list nor database and is raised again.
std::vector<THost*> StorePlannedHosts(THostManager& manager, const THostImportPlan& plan);

// Adds every host of the lines that the manager does not hold yet, under the manager's lock
// and the database's, in one transaction, then asks for a check of each. A failure undoes the
// whole import (rolled back, the added hosts taken out of the manager's list, so list and
// database agree) and its error is raised again. Returns the added hosts in file order; the
// number of lines skipped because they name no usable host (not comments, blank lines, the
// header or duplicates) goes to skippedLines.
std::vector<THost*> ImportHostLines(THostManager& manager, TLightwardDB& db, const std::vector<std::string>& lines,
                                    int32_t* skippedLines = nullptr);

// The status line's groups, sgOK to sgUnreachable.
struct TStatusGroupItem {
  const char* CssClass;
  const char* IconResource;
  const char* LabelFormat;
};
extern const TStatusGroupItem StatusGroupItems[4];

// A duration in days as the status line shows it: whole minutes rounded up, at least 1, as
// "%dm", "%dh" or "%dh %dm" (translated).
std::string FormatDuration(double days);
// The icon (inline SVG, as it is) and the label (HTML) in a span.
std::string StatusItemHtml(const std::string& icon, const std::string& label);

// What the status line shows: the group counts (sgAll the total), the progress of the pass and
// the group filter in effect.
struct TStatusLineData {
  TStatusGroupCounts Counts{};
  bool Checking = false;
  int32_t Checked = 0;
  int32_t Total = 0;
  TDateTime NextDue = 0;
  TDateTime Now = 0;
  TStatusGroup GroupFilter = TStatusGroup::sgAll;
  bool NotSaving = false;  // check results cannot be stored (a read-only database, a full disk)
};
struct TStatusLineIcons {
  std::array<std::string, 4> Groups;  // sgOK to sgUnreachable
  std::string Clock;
  std::string Checking;
};
// The one-line HTML of the status bar: the chip, the warning that results are not being saved
// (when they are not), the four group links, the next check.
std::string BuildStatusLineHtml(const TStatusLineData& data, const TStatusLineIcons& icons);
// The page style the status line is loaded with.
const std::string& StatusLinePageStyle();
// The group whose link has this address ("cm:" and the group's class), sgAll for any other.
TStatusGroup StatusGroupOfLink(std::string_view url);

// The status changes the alert settings select, in snapshot order, from the statuses last seen
// (host id to status), which then take every snapshot's status. A host seen the first time is
// recorded without a change, and so is a host last seen without a status yet (pending): hosts
// load without one, so its first result is no change. Nothing at all happens with
// ALERT_NOTIFICATIONS off.
std::vector<TStatusChangeInfo> CollectStatusChanges(std::map<int32_t, TCertStatus>& notified,
                                                    const std::vector<THostSnapshot>& snapshots);
std::vector<TStatusChangeInfo> CollectStatusChanges(std::map<int32_t, TCertStatus>& notified,
                                                    const std::vector<THostSnapshotPtr>& snapshots);

// ---------------------------------------------------------------------------------------------
// The main window.

#include <QMainWindow>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "Core.CertWorker.h"

class QAction;
class QActionGroup;
class QLineEdit;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TCustomImageList;
class TDarkMode;
class TDetailPanelHelper;
class TTableViewHelper;
class TFormTranslator;
class TOnlineUpdate;
class TTilesViewHelper;
class TTrayIcon;
class TBrambleNodeReserve;
namespace GUI {
class TQuillonHtmlView;
class TBrambleStringTree;
}

class TfmMain : public QMainWindow {
public:
  // The worker's options (clock, probe, trust anchors) are the defaults outside tests.
  explicit TfmMain(TCheckWorkerOptions workerOptions = {}, QWidget* parent = nullptr);
  ~TfmMain() override;

  // Refresh cycle and status line. The cycle takes from the host manager only what changed,
  // once per tick: CheckNotifications and RefreshViews take it too when called on their own.
  void tmRefreshTimer();
  // When another copy of the program has put a new configuration in place of the database,
  // reads its settings and hosts as an import here does.
  void ReloadIfReplaced();
  // Each once, in a box: a file another copy put in place of the database that was refused,
  // damage that the load of the list found in the file, and another database's unfinished
  // change found beside the file and set aside; and a change of the program refused as it wrote
  // because another program had put a file in place of the database meanwhile.
  void TellRefusedReplacement();
  void TellDamagedFile();
  void TellRefusedChanges();
  void TellSetAsideJournals();
  void CheckNotifications();
  // Reports a failure to store check results once, when it begins; it is reported again only
  // after saving has worked in between.
  void CheckStorage();
  void RefreshViews();
  // A check pass began or ended (news from the worker, delivered on the GUI thread): the views,
  // the status line and the Refresh command show it at once, not at the next tick.
  void PassChanged();
  void UpdateRefreshCommand();
  void UpdateDetailPanel();
  void UpdateStatusBar();
  void hvStatusAnchorClick(const std::string& url);
  void SetGroupFilter(TStatusGroup group);
  void StatusViewResize();

  // Views and filters.
  void SetView(int page);
  void TableFilterChange();
  void TilesFilterChange();
  void TableChange();
  void TilesSelectionChange();
  void TableNodeDblClick();
  const THostSnapshot* GetSelectedSnapshot() const;
  // The host object of the selected row, looked up under the manager's lock; null without one.
  THost* GetSelectedHost() const;
  // After a host was added or changed: the views show it and it is checked at once.
  void HostStored(int32_t id);
  std::vector<int32_t> GetSelectedHostIds() const;

  // Commands.
  void acAddHostExecute();
  void acImportHostsExecute();
  // Tells that the import of the title was cancelled and left everything as it was.
  void ImportCancelled(const std::string& title);
  void acSaveAsExecute();
  void acExportConfigExecute();
  void acImportConfigExecute();
  void acSettingsExecute();
  void acExitExecute();
  void acTestNotificationExecute();
  void acShowDetailPanelExecute();
  void acRefreshExecute();
  void acHostRefreshExecute();
  void acHostEditExecute();
  void acHostDuplicateExecute();
  void acHostRemoveExecute();
  void acLegendExecute();
  void acHelpOnlineExecute();
  void acAboutExecute();
  void acCheckForUpdatesExecute();
  void acAutoUpdateExecute();
  void pmiTrayShowClick();

  // Language and restart.
  void BuildLanguageMenu();
  void LanguageMenuClick(const std::string& name);
  void AskRestart();
  void ApplyTileSize();

  // Where the status-change pop-up goes; tests put their own in.
  std::function<void(const std::vector<TStatusChangeInfo>& changes)> OnStatusChanges;

  // Open for tests and the program's other windows.
  QAction *acAddHost, *acImportHosts, *acSaveAs, *acExportConfig, *acImportConfig, *acSettings, *acExit,
      *acTestNotification, *acViewTable, *acViewTiles, *acShowDetailPanel, *acRefresh, *acHostRefresh, *acHostEdit,
      *acHostDuplicate, *acHostRemove, *acLegend, *acHelpOnline, *acAbout, *acCheckForUpdates, *acAutoUpdate;
  QActionGroup* agViews;
  QToolBar* tbMain;
  QWidget* pnMain;
  QStackedWidget* nbViews;
  QWidget *pgTable, *pgTiles;
  QSplitter* spDetail;
  QWidget* pnDetail;
  GUI::TQuillonHtmlView* hvStatus;
  QMenu *miFile, *miView, *miHelp, *miLanguage, *pmHost, *pmTray;
  QTimer* tmRefresh;
  QLineEdit *FTableFilter, *FTilesFilter;
  TTilesViewHelper* TilesView() const { return FTilesView.get(); }
  TTableViewHelper* TableView() const { return FTableView.get(); }
  TDetailPanelHelper* DetailPanel() const { return FDetailPanel.get(); }
  TTrayIcon* TrayIcon() const { return FTrayIcon; }
  TCustomImageList* StatusImages() const { return FStatusImages.get(); }
  TOnlineUpdate* Update() const { return FUpdate.get(); }
  const std::map<int32_t, TCertStatus>& Notified() const { return FNotified; }
  TStatusGroup GroupFilter() const { return FGroupFilter; }
  // The host manager's change count up to which the window holds the hosts.
  uint64_t HostsVersion() const { return FHostsVersion; }
  const std::string& LastStatusHtml() const { return FLastStatusHtml; }
  bool ShowDetail() const { return FShowDetail; }
  bool Exiting() const { return FExiting; }

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateLayout();
  void CreateTableView();
  void CreateTilesView();
  void CreateTrayIcon();
  void StartUpdateCheck();
  void UpdateChecked();
  // The changes since the last look into FHosts, the notifications' and the views' backlogs.
  void TakeHostChanges();
  // What changed in the host list since the window last looked, copied so that the window only
  // has to put it in place. Made on an import's thread while the import keeps the window from
  // taking changes itself: the copies with the whole list in order and each id's position when
  // the list changed, else the newer copies. At first sight of a list (after a configuration
  // import) everything is copied, with each host's status as the notifications first see it.
  struct THostsCopy {
    uint64_t Version = 0;
    bool FirstSight = false;
    bool ListChanged = false;
    std::vector<THostSnapshotPtr> Hosts;
    std::unordered_map<int32_t, size_t> Index;
    std::vector<THostSnapshotPtr> Changed;
    std::vector<TListMove> Moves;       // without ListChanged: hosts moved within the list
    std::vector<int32_t> Fresh;         // the hosts with a new copy and a status
    std::vector<int32_t> FreshPending;  // those with a new copy and none yet
    std::map<int32_t, TCertStatus> Seen;
    // With spare: Hosts over again, made where the copy is, for the first view that takes the
    // whole list (copying a million hosts' shares is the window's longest step otherwise).
    std::vector<THostSnapshotPtr> Spare;
    // The memory of the table's rows for the hosts that came, made ready where the copy is.
    std::shared_ptr<TBrambleNodeReserve> Rows;
  };
  THostsCopy CopyHostChanges(bool firstSight, bool spare = false) const;
  THostsCopy MakeHostsCopy(THostChanges changes, bool firstSight, bool spare = false) const;
  // Lets go of what the copy still holds away from the GUI thread: freeing its long lists there
  // would stop the window.
  static void ReleaseCopiedList(THostsCopy& copy);
  static void ReleaseCopy(THostsCopy& copy);
  void AdoptHostChanges(THostsCopy copy);
  // Waits for the copy of many changed hosts made on a thread of its own, if one is under way,
  // and takes it: before anything else hands the window a copy.
  void FinishLargeCopy();
  // The import is over: the ticks take changes again, after the copy it made, if any.
  void EndImport(std::optional<THostsCopy>& list);
  void NotifyStatusChanges();
  // The shown view gets what it has not seen; the hidden one gets the changes of single hosts
  // once it is shown. A changed list reaches a hidden table at once (its rows point into the
  // list it holds); hidden tiles let go of theirs at once and take the new one when they are
  // laid out.
  void ShowHostChanges();
  void SyncView(int page);
  // FHosts as a list a view can own: the spare copy when there is one.
  std::vector<THostSnapshotPtr> HostsForView();
  QAction* NewAction(const char* name, const char* caption, const QKeySequence& shortcut, const char* image,
                     void (TfmMain::*handler)());
  QWidget* NewFilterPanel(QWidget* page, const char* name, QLineEdit*& edit, void (TfmMain::*onChange)());

  TCheckWorkerOptions FWorkerOptions;
  std::unique_ptr<TDarkMode> FDarkMode;
  TTrayIcon* FTrayIcon = nullptr;  // owned by the form
  bool FShowDetail = true;
  bool FExiting = false;
  // An import is under way: a file it replaces is no other copy's doing, and what it changes in
  // the list reaches the window through AdoptHostChanges, not through the ticks.
  bool FImporting = false;
  // The database's reopenings on a file another copy put in its place that the window has
  // reloaded for.
  uint64_t FReplacementsSeen = 0;
  uint64_t FRefusalsSeen = 0;  // the database's refusals of such files told so far
  // Boxes telling such a refusal that are open now: while only they are, a file that changes is
  // still read, and they close once it is.
  int FRefusalBoxesOpen = 0;
  bool OnlyRefusalBoxesOpen() const;
  bool FLanguageMenuBuilt = false;
  std::map<int32_t, TCertStatus> FNotified;
  // The hosts as last taken from the host manager (its change count FHostsVersion), in list
  // order, with each id's position.
  uint64_t FHostsVersion = 0;
  // The changes of many hosts at once (a pass begun over a long list marks every host) are
  // copied on a thread of their own; until they are taken the ticks take no others.
  std::future<THostChanges> FLargeCopy;
  std::vector<THostSnapshotPtr> FHosts;
  std::unordered_map<int32_t, size_t> FHostIndex;
  // Empty, or the same as FHosts host for host: made with the list on the thread that copied it.
  std::vector<THostSnapshotPtr> FHostsSpare;
  // With a new list: the memory of the rows it adds to the table, until the table has the list.
  std::shared_ptr<TBrambleNodeReserve> FRowReserve;
  // Hosts changed since the notifications last looked; kept while they are off.
  std::unordered_set<int32_t> FUnnotified;
  // What a view has not been given yet: the whole list, newer copies of every host (the list
  // itself unchanged), or newer copies of some hosts.
  struct TViewBacklog {
    bool List = true;
    bool Whole = false;
    std::vector<TListMove> Moves;  // made before the copies in Hosts
    std::unordered_map<int32_t, THostSnapshotPtr> Hosts;
  };
  // Puts moves within the list into FHosts and the views' backlogs; false when FHosts does not
  // hold the hosts where a move says (it then takes the whole list again).
  bool AdoptMoves(const std::vector<TListMove>& moves);
  TViewBacklog FTableBacklog, FTilesBacklog;
  std::atomic<bool> FPassNewsQueued{false};
  bool FStorageErrorShown = false;  // the present storage failure was reported
  std::unique_ptr<TCustomImageList> FStatusImages;  // ilStatus
  std::unique_ptr<TTilesViewHelper> FTilesView;
  std::unique_ptr<TDetailPanelHelper> FDetailPanel;
  GUI::TBrambleStringTree* FTableTree = nullptr;  // owned by pgTable
  std::unique_ptr<TTableViewHelper> FTableView;
  TStatusGroup FGroupFilter = TStatusGroup::sgAll;
  std::string FLastStatusHtml;
  TStatusLineIcons FIcons;
  std::unique_ptr<TOnlineUpdate> FUpdate;
  TFormTranslator* FTranslator = nullptr;
  int FStatusWidth = -1;
};

// The main window while one exists, else nullptr.
TfmMain* MainForm();

// TranslateText: a text in, its translation in the current language out.
std::string TranslateText(const std::string& text);
// The update check's callbacks: kind 0 information, 1 error, 2 question.
bool ShowUpdateMessage(int kind, const std::string& text);
bool ConfirmUpdateDownload(const std::string& currentVersion, const std::string& newVersion);
// The body of the question ConfirmUpdateDownload asks.
std::string UpdateQuestionHtml(const std::string& currentVersion, const std::string& newVersion);

// Saves the report of the snapshots in the format of the filter index (2 CSV, 3 text, 4 XML,
// 5 JSON, else HTML). The file is replaced only once the whole report is written.
void SaveHostReport(const std::string& fileName, int filterIndex, const std::vector<THostSnapshot>& snapshots);

// The program: the single-instance gate, the application, the main window and its message
// loop. argv as the process got it; the data and settings folders come from the environment
// (XDG_DATA_HOME, XDG_CONFIG_HOME). Returns the exit code. Works with an application that the
// caller already made (tests) as well as without one.
int WardlightMain(int argc, char** argv);
// The worker options the next main window starts its worker with (tests: a probe and a clock).
void SetStartupWorkerOptions(TCheckWorkerOptions options);
