// The main window with long host lists, driven through its own commands.
//
// BM_AnswerDuringImports: a host list of 200 new hosts among about 100 MB of lines that name
// nothing new, then a configuration of 10,000 hosts with 200,000 history rows, each imported
// through its File command while a thread of its own asks the GUI thread for an answer every
// 10 ms (a call queued to it, timed until it ran). slowest_ms is the longest wait for an answer
// over both imports, from the command to the result shown.
//
// BM_ImportEndAndPassStart: Import Hosts of a file of N new hosts into a window holding none
// (the worker stopped, so only the benchmark starts a pass), then a pass begun over the whole
// list (every host marked as being checked) and the refresh tick that shows it. import_gui_ms is
// the GUI thread's CPU time from the command until the result is shown, the steps the import
// hands it included; pass_gui_ms the CPU time of the tick after the pass began and of the
// events it leaves until the window holds the pass; import_slowest_ms and pass_slowest_ms the
// longest wait for an answer from the GUI thread (asked as in BM_AnswerDuringImports) during
// each. Before that pass is taken the list's first sight by the hidden view is let
// happen, as the user switching pages would.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "Branchwork.Core.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "Corvane.X509.Chain.h"
#include "GUI.Commands.h"
#include "GUI.Main.h"
#include "GUI.MessageBox.h"
#include "GUI.Resources.h"
#include "GUI.CommonTree.h"
#include "GUI.TableView.h"
#include "GuiBenchHosts.h"
#include "GuiEventLoop.h"
#include "Quillon.SvgSetup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Home()
{
  static const fs::path home = fs::temp_directory_path() / ("wardlight-bench-lists-" + std::to_string(getpid()));
  return home;
}

void EnsureApp()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  guibench::UseProgramHome(Home());
  // The result boxes are answered at once.
  SetBoxTestHandler([](const TBoxSpec&) { return TBoxResult{0}; });
}

std::unique_ptr<TfmMain> form;  // closed before the application ends

// A window over the stored list, its worker stopped so that only the benchmark changes hosts.
TfmMain& OpenWindow()
{
  EnsureApp();
  form.reset();
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  options.Probe = [](TCertChecker&, TCertCheckResult& result, const std::string&, int32_t, int32_t) {
    result.Status = TCertStatus::csUnreachable;
  };
  form = std::make_unique<TfmMain>(options);
  form->tmRefresh->stop();
  HostManager().StopWorker();
  HostManager().EndPass();
  guibench::ShowPage(*form);
  guibench::Settle();
  form->tmRefreshTimer();
  guibench::Settle();
  return *form;
}

// The same over an empty list.
TfmMain& EmptyWindow()
{
  EnsureApp();
  form.reset();
  {
    THostManagerLock lock(HostManager());
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < HostManager().GetHostCount(); ++i)
      ids.push_back(HostManager().GetHost(i)->ID);
    HostManager().RemoveHosts(ids);
  }
  return OpenWindow();
}

// Runs the command with the file chosen in its dialog.
void RunWithFile(QAction* command, const fs::path& file)
{
  SetFileChooser([file](TFileDialogSpec& spec) {
    spec.FileName = file.string();
    return true;
  });
  command->trigger();
  SetFileChooser({});
}

// Asks the GUI thread for an answer every 10 ms from a thread of its own.
class TAnswerWatch {
public:
  TAnswerWatch()
  {
    thread_ = std::thread([this] {
      while (!stop_) {
        auto answered = std::make_shared<std::promise<void>>();
        std::future<void> done = answered->get_future();
        const auto sent = Clock::now();
        QMetaObject::invokeMethod(qApp, [answered] { answered->set_value(); }, Qt::QueuedConnection);
        done.wait();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        slowest_ = std::max(slowest_.load(), ms);
        ++answers_;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          spans_.push_back({sent, ms});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      exited_ = true;
    });
  }
  ~TAnswerWatch() { Stop(); }
  // The thread's last question, which may have waited for the step just timed, is answered by
  // the events run here: read Slowest after this.
  void Stop()
  {
    stop_ = true;
    while (!exited_)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (thread_.joinable())
      thread_.join();
  }
  double Slowest() const { return slowest_; }
  int64_t Answers() const { return answers_; }
  // The longest wait among the questions that were waiting at some moment of the span.
  double SlowestWithin(Clock::time_point from, Clock::time_point to)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    double slowest = 0;
    for (const auto& [sent, ms] : spans_)
      if (sent <= to && sent + std::chrono::microseconds(int64_t(ms * 1000)) >= from)
        slowest = std::max(slowest, ms);
    return slowest;
  }

private:
  std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, double>> spans_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> exited_{false};
  std::atomic<double> slowest_{0};
  std::atomic<int64_t> answers_{0};
};

fs::path WriteHostList(const fs::path& file, int hosts, int64_t fillerBytes)
{
  std::ofstream out(file, std::ios::binary);
  out << "Host,Port,Name\n";
  for (int i = 0; i < hosts; ++i)
    out << "host-" << i << ".example.net," << 443 + i % 3 << ",Service " << i << "\n";
  std::string block;
  for (int i = 0; i < 150; ++i)
    block += "host-0.example.net,443,Already listed\n";
  block += "# " + std::string(8000, '-') + "\n";
  while (out.tellp() < fillerBytes)
    out << block;
  return file;
}

// A configuration made by the program's own schema in another folder, its rows written by SQL.
fs::path WriteConfiguration(const fs::path& folder, int hosts, int history)
{
  fs::create_directories(folder);
  const fs::path file = folder / "Wardlight.db";
  TLightwardDB db(file.string());
  TSQLiteLock lock(db);
  db.Exec("BEGIN");
  db.Exec("DELETE FROM HOST");
  db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(hosts) +
          ") INSERT INTO HOST (ID, ADDRESS, PORT, ENABLED, SORT_ORDER) SELECT i, 'config-' || i || "
          "'.example.net', 443, 0, i FROM n");
  db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(history) +
          ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE, SUBJECT_CN, ISSUER, "
          "SERIAL_NUMBER, SANS, FINGERPRINT) SELECT 1 + i % 200, '2025-01-01 00:00:00', '2025-01-02 00:00:00', 0, "
          "'A', 'config.example.net', 'CN=Bench CA, O=Bench', printf('%032x', i), "
          "'DNS:config.example.net, DNS:www.config.example.net', printf('%064x', i) FROM n");
  db.Exec("COMMIT");
  return file;
}

void BM_AnswerDuringImports(benchmark::State& state)
{
  TfmMain& window = EmptyWindow();
  const fs::path list = WriteHostList(Home() / "answer-hosts.csv", 200, 100LL * 1024 * 1024);
  const fs::path config = WriteConfiguration(Home() / "answer-config", 10000, 200000);
  double slowest = 0;
  int64_t answers = 0;
  for (auto _ : state) {
    TAnswerWatch watch;
    RunWithFile(window.acImportHosts, list);
    RunWithFile(window.acImportConfig, config);
    watch.Stop();
    slowest = std::max(slowest, watch.Slowest());
    answers += watch.Answers();
  }
  {
    THostManagerLock lock(HostManager());
    if (HostManager().GetHostCount() != 10000)
      state.SkipWithError("the configuration's hosts did not come in");
  }
  fs::remove(list);
  fs::remove_all(config.parent_path());
  state.counters["slowest_ms"] = slowest;
  state.counters["answers"] = double(answers);
}
BENCHMARK(BM_AnswerDuringImports)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportEndAndPassStart(benchmark::State& state)
{
  const int hosts = int(state.range(0));
  TfmMain& window = EmptyWindow();
  const fs::path list = WriteHostList(Home() / "hosts.csv", hosts, 0);
  double importMs = 0, passMs = 0, importSlowest = 0, passSlowest = 0;
  // The pass is shown once the window holds every change the manager has made.
  auto passShown = [&] {
    uint64_t changeCount = 0, listChangedAt = 0;
    HostManager().GetChangeCounts(changeCount, listChangedAt);
    return window.HostsVersion() == changeCount;
  };
  for (auto _ : state) {
    {
      TAnswerWatch watch;
      importMs = guibench::ThreadMsOf([&] { RunWithFile(window.acImportHosts, list); });
      watch.Stop();
      importSlowest = watch.Slowest();
    }
    // The tiles page once, so that both views hold the list.
    window.SetView(1);
    window.SetView(0);
    guibench::Settle();
    HostManager().BeginPass(nullptr);
    TAnswerWatch watch;
    passMs = guibench::ThreadMsOf([&] {
      window.tmRefreshTimer();
      while (!passShown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      QCoreApplication::processEvents();
    });
    watch.Stop();
    passSlowest = watch.Slowest();
    HostManager().EndPass();
  }
  {
    THostManagerLock lock(HostManager());
    if (HostManager().GetHostCount() != hosts)
      state.SkipWithError("not every host came in");
  }
  fs::remove(list);
  state.counters["import_gui_ms"] = importMs;
  state.counters["pass_gui_ms"] = passMs;
  state.counters["import_slowest_ms"] = importSlowest;
  state.counters["pass_slowest_ms"] = passSlowest;
}
BENCHMARK(BM_ImportEndAndPassStart)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window as the program runs it: its worker started (each probe takes a millisecond and
// finds the host unreachable), its refresh timer ticking, the table shown. Import Hosts of a file
// of N new hosts, then the pass the import asks for, while the GUI thread is asked for answers as
// above. Each figure is the longest wait for an answer asked while the window was in that stage:
// reading_ms while the file is read, storing_ms while the hosts are stored and join the list
// (the progress dialog up), end_ms from the dialog's last sight until the command has shown its
// result, pass_ms from then until the window shows every host being checked and two refresh
// ticks after that. pass_began_s tells when the worker began the pass, in seconds after the
// command returned (below zero: while the import was still ending). import_gui_ms, end_gui_ms
// and pass_gui_ms are the GUI thread's CPU time while the file was read and stored, in the
// import's end and in the pass's start (as above, the ticks included).
void BM_ImportWithTheWorkerRunning(benchmark::State& state)
{
  const int hosts = int(state.range(0));
  EmptyWindow();
  form.reset();
  std::atomic<int64_t> firstProbe{0};
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  options.Probe = [&firstProbe](TCertChecker&, TCertCheckResult& result, const std::string&, int32_t, int32_t) {
    int64_t none = 0;
    firstProbe.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    result.Status = TCertStatus::csUnreachable;
    result.ErrorMessage = "refused";
  };
  form = std::make_unique<TfmMain>(options);
  TfmMain& window = *form;
  guibench::ShowPage(window);
  guibench::Settle();
  const fs::path list = WriteHostList(Home() / "worker-hosts.csv", hosts, 0);
  double reading = 0, storing = 0, ending = 0, passing = 0, began = 0, storingCpu = 0, endCpu = 0, passCpu = 0;
  for (auto _ : state) {
    Clock::time_point storingFrom{}, dialogSeen{}, resultShown{};
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* dialog = window.findChild<QDialog*>("dlgImportProgress");
      if (dialog == nullptr || !dialog->isVisible())
        return;
      dialogSeen = Clock::now();
      auto* label = dialog->findChild<QLabel*>("lblImportProgress");
      if (storingFrom == Clock::time_point{} && label != nullptr && label->text() != "Reading the file...")
        storingFrom = Clock::now();
    });
    look.start(5);
    SetBoxTestHandler([&](const TBoxSpec&) {
      resultShown = Clock::now();
      return TBoxResult{0};
    });
    TAnswerWatch watch;
    const auto asked = Clock::now();
    const double cpuAsked = guibench::ThreadMs();
    double cpuDialogSeen = cpuAsked;
    QTimer lookCpu;
    QObject::connect(&lookCpu, &QTimer::timeout, [&] {
      if (dialogSeen != Clock::time_point{})
        cpuDialogSeen = guibench::ThreadMs();
    });
    lookCpu.start(5);
    RunWithFile(window.acImportHosts, list);
    lookCpu.stop();
    const auto returned = Clock::now();
    const double cpuReturned = guibench::ThreadMs();
    look.stop();
    SetBoxTestHandler([](const TBoxSpec&) { return TBoxResult{0}; });
    // Until the window shows every host being checked: it holds the changes made once the pass
    // began.
    uint64_t passCount = 0;
    for (;;) {
      bool checking = false;
      int32_t done = 0, total = 0;
      TDateTime due = 0;
      HostManager().GetProgress(checking, done, total, due);
      if (passCount == 0 && checking && total == hosts) {
        uint64_t listChangedAt = 0;
        HostManager().GetChangeCounts(passCount, listChangedAt);
      }
      if (passCount != 0 && window.HostsVersion() >= passCount)
        break;
      QTimer::singleShot(10, [] {});
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const auto passShown = Clock::now();
    {
      QEventLoop ticks;
      QTimer::singleShot(4200, &ticks, &QEventLoop::quit);
      ticks.exec();
    }
    passCpu = guibench::ThreadMs() - cpuReturned;
    storingCpu = cpuDialogSeen - cpuAsked;
    endCpu = cpuReturned - cpuDialogSeen;
    watch.Stop();
    reading = watch.SlowestWithin(asked, storingFrom);
    storing = watch.SlowestWithin(storingFrom, dialogSeen);
    ending = watch.SlowestWithin(dialogSeen, resultShown);
    passing = watch.SlowestWithin(returned, passShown + std::chrono::milliseconds(4200));
    began = std::chrono::duration<double>(Clock::time_point(Clock::duration(firstProbe.load())) - returned).count();
  }
  HostManager().StopWorker();
  {
    THostManagerLock lock(HostManager());
    if (HostManager().GetHostCount() != hosts)
      state.SkipWithError("not every host came in");
  }
  form.reset();
  fs::remove(list);
  state.counters["reading_ms"] = reading;
  state.counters["storing_ms"] = storing;
  state.counters["end_ms"] = ending;
  state.counters["pass_ms"] = passing;
  state.counters["pass_began_s"] = began;
  state.counters["import_gui_ms"] = storingCpu;
  state.counters["end_gui_ms"] = endCpu;
  state.counters["pass_gui_ms"] = passCpu;
}
BENCHMARK(BM_ImportWithTheWorkerRunning)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// BM_RemoveSelectedHosts: N hosts with H history rows each (seen today, so that the purge after
// the worker's first pass keeps them), all selected in the table and removed through the Remove
// command (Yes to its question) while the GUI thread is asked for answers as above. gui_ms is the GUI thread's CPU time from the command until the list is shown
// without them, slowest_ms the longest wait for an answer.
void BM_RemoveSelectedHosts(benchmark::State& state)
{
  const int hosts = int(state.range(0));
  const int64_t rows = int64_t(hosts) * state.range(1);
  EmptyWindow();
  form.reset();
  {
    TSQLiteLock lock(DB());
    DB().Exec("BEGIN");
    DB().Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(hosts) +
              ") INSERT INTO HOST (ID, ADDRESS, PORT, ENABLED, SORT_ORDER) SELECT i, 'host-' || i || "
              "'.example.net', 443, 0, i FROM n");
    DB().Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
              ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE, SUBJECT_CN, SERIAL_NUMBER) "
              "SELECT 1 + i % " + std::to_string(hosts) +
              ", datetime('now', 'localtime'), datetime('now', 'localtime'), 0, 'A', 'host.example.net', "
              "printf('%032x', i) FROM n");
    DB().Exec("COMMIT");
  }
  HostManager().LoadHosts();
  TfmMain& window = OpenWindow();
  auto historyRows = [] {
    TSQLiteLock lock(DB());
    DB().Prepare("SELECT COUNT(*) FROM CHECK_HISTORY");
    DB().Step();
    const int64_t count = DB().ColumnInt64(0);
    DB().Finalize();
    return count;
  };
  if (historyRows() != rows)
    state.SkipWithError("the history rows are not all there");
  double guiMs = 0, slowest = 0;
  for (auto _ : state) {
    window.TableView()->Tree()->SelectAll(false);
    TAnswerWatch watch;
    guiMs = guibench::ThreadMsOf([&] { window.acHostRemove->trigger(); });
    watch.Stop();
    slowest = watch.Slowest();
  }
  {
    THostManagerLock lock(HostManager());
    if (HostManager().GetHostCount() != 0 || historyRows() != 0)
      state.SkipWithError("hosts are left");
  }
  state.counters["gui_ms"] = guiMs;
  state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_RemoveSelectedHosts)->Args({100000, 9})->Args({999, 1000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Settle(int ms);

// The program as a user runs it: the window over the stored list, its worker started (each
// probe takes a millisecond and finds the host unreachable), its refresh timer ticking, the
// table shown; the list settles (the first pass under way) before the step is timed.
TfmMain& RunningWindow()
{
  EnsureApp();
  form.reset();
  form = std::make_unique<TfmMain>(guibench::UnreachableHostsWorker());
  guibench::ShowPage(*form);
  Settle(5000);
  return *form;
}

// The window's own events for a while, its ticks among them.
void Settle(int ms)
{
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Rows written to the list by SQL, in the user's order: `names` as given, then `others`
// host-N.example.net, every SORT_ORDER its place.
void StoreRows(const std::vector<std::string>& names, int others)
{
  TSQLiteLock lock(DB());
  DB().Exec("BEGIN");
  DB().Exec("DELETE FROM HOST");
  DB().Exec("DELETE FROM CHECK_HISTORY");
  DB().Prepare("INSERT INTO HOST (ID, ADDRESS, PORT, ENABLED, SORT_ORDER) VALUES (:ID, :ADDRESS, 443, 1, :ID)");
  for (size_t i = 0; i < names.size(); ++i) {
    DB().BindInt("ID", int32_t(i + 1));
    DB().BindText("ADDRESS", names[i]);
    DB().ExecPrepared();
    DB().Reset();
  }
  DB().Finalize();
  if (others > 0)
    DB().Exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(names.size() + 1) + " UNION ALL SELECT i + 1 FROM n "
              "WHERE i < " + std::to_string(names.size() + size_t(others)) + ") INSERT INTO HOST (ID, ADDRESS, PORT, "
              "ENABLED, SORT_ORDER) SELECT i, 'host-' || i || '.example.net', 443, 1, i FROM n");
  DB().Exec("COMMIT");
}

// Hosts that read alike, all of one group: "opo" in ASCII, Cyrillic and Greek letters, then a
// label of "m" and "rn" runs (which read alike).
std::vector<std::string> OneLookalikeGroup(int count)
{
  const std::string words[3] = {"opo", "\u043E\u0440\u043E", "\u03BF\u03C1\u03BF"};
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string run;
    for (int bit = 0; bit < 16; ++bit)
      run += ((i / 3) >> bit & 1) != 0 ? "rn" : "m";
    names.push_back(words[i % 3] + "." + run + ".example");
  }
  return names;
}

// BM_ImportAndRemoveAllAsTheProgramRuns: the program as a user runs it (RunningWindow), a file
// of N new hosts imported through Import Hosts, then, once the pass it asks for runs, every row
// selected (Select All) and removed through Remove (Yes to its question), while the GUI thread is
// asked for an answer every 10 ms as above. import_end_ms is the longest wait for an answer from
// the import's progress dialog's last sight until its result is shown; remove_ms the longest wait
// from Remove until two refresh ticks after the command returned (the ticks ask the host manager
// for its counts, so they wait for whatever holds its lock); gui figures are the GUI thread's CPU
// time of each.
void BM_ImportAndRemoveAllAsTheProgramRuns(benchmark::State& state)
{
  const int hosts = int(state.range(0));
  EmptyWindow();
  TfmMain& window = RunningWindow();
  const fs::path list = WriteHostList(Home() / "running-hosts.csv", hosts, 0);
  double endWait = 0, importWait = 0, removeWait = 0, endGui = 0, removeGui = 0;
  for (auto _ : state) {
    Clock::time_point dialogSeen{}, resultShown{};
    double cpuDialogSeen = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* dialog = window.findChild<QDialog*>("dlgImportProgress");
      if (dialog != nullptr && dialog->isVisible()) {
        dialogSeen = Clock::now();
        cpuDialogSeen = guibench::ThreadMs();
      }
    });
    look.start(5);
    SetBoxTestHandler([&](const TBoxSpec&) {
      resultShown = Clock::now();
      return TBoxResult{0};
    });
    TAnswerWatch watch;
    const auto asked = Clock::now();
    RunWithFile(window.acImportHosts, list);
    const double cpuReturned = guibench::ThreadMs();
    look.stop();
    SetBoxTestHandler([](const TBoxSpec&) { return TBoxResult{0}; });
    Settle(6000);  // the pass begins and the window shows it
    window.TableView()->Tree()->SelectAll(false);
    const auto removing = Clock::now();
    removeGui = guibench::ThreadMsOf([&] { window.acHostRemove->trigger(); });
    const auto removed = Clock::now();
    Settle(4200);
    watch.Stop();
    endGui = cpuReturned - cpuDialogSeen;
    importWait = watch.SlowestWithin(asked, dialogSeen);
    endWait = watch.SlowestWithin(dialogSeen, resultShown);
    removeWait = watch.SlowestWithin(removing, removed + std::chrono::milliseconds(4200));
  }
  {
    THostManagerLock lock(HostManager());
    if (HostManager().GetHostCount() != 0)
      state.SkipWithError("hosts are left");
  }
  HostManager().StopWorker();
  form.reset();
  fs::remove(list);
  state.counters["import_ms"] = importWait;
  state.counters["import_end_ms"] = endWait;
  state.counters["import_end_gui_ms"] = endGui;
  state.counters["remove_ms"] = removeWait;
  state.counters["remove_gui_ms"] = removeGui;
}
BENCHMARK(BM_ImportAndRemoveAllAsTheProgramRuns)->Arg(100000)->Arg(400000)->Arg(1140000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// BM_RemoveALookalikeGroup: a list of G hosts that all read alike (a third ASCII, the others
// their Cyrillic and Greek look-alikes) before O other hosts, the program running
// (RunningWindow); the group's rows selected in the table and removed through Remove. slowest_ms
// is the longest wait for an answer from Remove until two refresh ticks after it returned.
void BM_RemoveALookalikeGroup(benchmark::State& state)
{
  const int group = int(state.range(0)), others = int(state.range(1));
  EmptyWindow();
  form.reset();
  StoreRows(OneLookalikeGroup(group), others);
  HostManager().LoadHosts();
  TfmMain& window = RunningWindow();
  double slowest = 0, gui = 0;
  for (auto _ : state) {
    auto* tree = window.TableView()->Tree();
    for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n))
      if (const THostSnapshot* s = window.TableView()->RowSnapshot(n); s != nullptr && s->ID <= group)
        tree->SetSelected(n, true);
    if (int(tree->SelectionCount()) != group)
      state.SkipWithError("the group's rows are not all selected");
    TAnswerWatch watch;
    const auto removing = Clock::now();
    gui = guibench::ThreadMsOf([&] { window.acHostRemove->trigger(); });
    const auto removed = Clock::now();
    Settle(4200);
    watch.Stop();
    slowest = watch.SlowestWithin(removing, removed + std::chrono::milliseconds(4200));
  }
  {
    THostManagerLock lock(HostManager());
    if (HostManager().GetHostCount() != others)
      state.SkipWithError("the group is not gone");
  }
  HostManager().StopWorker();
  form.reset();
  state.counters["slowest_ms"] = slowest;
  state.counters["gui_ms"] = gui;
}
BENCHMARK(BM_RemoveALookalikeGroup)
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({50000, 950000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// BM_DragOneRow: N hosts whose stored orders are their places (0, 1, 2 ...: no room between two),
// the program running (RunningWindow); the row at place `from` dropped above the row at place
// `to` in the table (the drop of a drag, through the tree's own drag handling), then two refresh
// ticks; with `filtered` 1 the table's filter is on ("host-", which every row passes, so the same
// rows take part). slowest_ms is the longest wait for an answer from the drop until then,
// drop_gui_ms the GUI thread's CPU time of the drop itself, ticks_gui_ms that of the two ticks
// and what they set off.
void BM_DragOneRow(benchmark::State& state)
{
  const int hosts = int(state.range(0));
  const int from = int(state.range(1)), to = int(state.range(2));
  const bool filtered = state.range(3) != 0;
  EmptyWindow();
  form.reset();
  StoreRows({}, hosts);
  HostManager().LoadHosts();
  TfmMain& window = RunningWindow();
  if (filtered) {
    window.FTableFilter->setText("host-");
    Settle(2500);
  }
  auto* tree = window.TableView()->Tree();
  auto row = [&](int place) {
    PBrambleNode n = tree->GetFirst();
    for (int i = 0; i < place && n != nullptr; ++i)
      n = tree->GetNextSibling(n);
    return n;
  };
  double slowest = 0, gui = 0, ticks = 0;
  int32_t movedID = 0;
  for (auto _ : state) {
    PBrambleNode source = row(from), target = row(to);
    movedID = window.TableView()->RowSnapshot(source)->ID;
    tree->ClearSelection();
    tree->SetSelected(source, true);
    tree->ScrollIntoView(target, true);
    guibench::Settle();
    // Right of the Expires text, in the row's upper quarter: above the row, not on it.
    const TRect rect = tree->GetDisplayRect(target, 3, false);
    const TPoint pt{rect.Right - 8, rect.Top + int(tree->NodeHeight(target)) / 4};
    TAnswerWatch watch;
    const auto dropping = Clock::now();
    gui = guibench::ThreadMsOf([&] {
      tree->DragOverTree(tree, 0, TDragState::dsDragEnter, pt);
      tree->DropAt(tree, 0, pt);
    });
    const auto dropped = Clock::now();
    ticks = guibench::ThreadMsOf([] { Settle(4200); });
    watch.Stop();
    slowest = watch.SlowestWithin(dropping, dropped + std::chrono::milliseconds(4200));
  }
  {
    THostManagerLock lock(HostManager());
    const int32_t place = from < to ? to - 1 : to;
    if (HostManager().GetHost(place)->ID != movedID)
      state.SkipWithError("the row did not move");
  }
  HostManager().StopWorker();
  form.reset();
  state.counters["slowest_ms"] = slowest;
  state.counters["drop_gui_ms"] = gui;
  state.counters["ticks_gui_ms"] = ticks;
}
BENCHMARK(BM_DragOneRow)
    ->Args({100000, 50000, 50010, 0})
    ->Args({1000000, 500000, 500010, 0})
    ->Args({1000000, 500000, 501000, 0})
    ->Args({1000000, 500000, 0, 0})
    ->Args({1000000, 10, 500010, 0})
    ->Args({1000000, 500000, 500010, 1})
    ->Args({1000000, 500000, 501000, 1})
    ->Args({1000000, 500000, 0, 1})
    ->Args({1000000, 10, 500010, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
  return guibench::RunInApplication(argc, argv, [] {
    form.reset();
    SetBoxTestHandler({});
    std::error_code ignored;
    fs::remove_all(Home(), ignored);
  });
}
