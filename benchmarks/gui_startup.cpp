// The main window with 1,000 hosts in its database, from a running application to the end of its
// first paint (the form built, the hosts loaded, the views, the status line and the detail pane
// laid out and painted), against a QMainWindow with a QTableView of the same rows (model filled,
// shown, painted), same run. The worker runs as in the program; its probe waits instead of going
// on the network, so no check ends while the window starts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common.Types.h"
#include "Core.CertWorker.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Snapshot.h"
#include "Core.Storage.h"
#include "GUI.Commands.h"
#include "GUI.Main.h"
#include "GUI.Resources.h"
#include "Quillon.SvgSetup.h"

namespace {

constexpr int Hosts = 1000;

// A data folder of the benchmark's own, with the hosts stored once.
void EnsureApp()
{
  static int argc = 1;
  static char name[] = "bench_gui_startup";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() != nullptr)
    return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("wardlight-bench-startup-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wardlight-bench-bus", 1);
  new TGuardedApplication(argc, argv);
  SetUpSvgEngine();
  RegisterGuiResources();
  Settings().SetBool("AUTO_UPDATE", false);  // no update check on the network
  Settings().Save();
  std::vector<std::string> lines;
  for (int i = 0; i < Hosts; ++i)
    lines.push_back("host-" + std::to_string(i) + ".example.net:443,Service " + std::to_string(i));
  ImportHostLines(HostManager(), DB(), lines);
  HostManager().StopWorker();
}

// Notes that a widget's window got its paint: the paint of the top-level widget starts the
// window's paint, and the call of processEvents that delivered it returns once every child has
// painted too.
class TFirstPaint : public QObject {
public:
  QWidget* Window = nullptr;
  bool Painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::Paint && watched == Window)
      Painted = true;
    return false;
  }
};

void WaitForPaint(TFirstPaint& watch)
{
  while (!watch.Painted)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_MainWindowFirstPaint(benchmark::State& state)
{
  EnsureApp();
  TCheckWorkerOptions options;
  options.Probe = [](TCertChecker&, TCertCheckResult&, const std::string&, int32_t, int32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  TFirstPaint watch;
  qApp->installEventFilter(&watch);
  for (auto _ : state) {
    watch.Painted = false;
    auto form = std::make_unique<TfmMain>(options);
    watch.Window = form.get();
    form->show();
    WaitForPaint(watch);
    state.PauseTiming();
    form.reset();  // stops the worker
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  qApp->removeEventFilter(&watch);
}
BENCHMARK(BM_MainWindowFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_QTableViewFirstPaint(benchmark::State& state)
{
  EnsureApp();
  const std::vector<THostSnapshot> snapshots = HostManager().GetSnapshots();
  TFirstPaint watch;
  qApp->installEventFilter(&watch);
  for (auto _ : state) {
    watch.Painted = false;
    auto window = std::make_unique<QMainWindow>();
    window->resize(1000, 680);
    auto* model = new QStandardItemModel(static_cast<int>(snapshots.size()), 5, window.get());
    model->setHorizontalHeaderLabels({"Name", "Host", "Grade", "Expires", "Status"});
    for (int row = 0; row < static_cast<int>(snapshots.size()); ++row) {
      const THostSnapshot& s = snapshots[static_cast<size_t>(row)];
      model->setItem(row, 0, new QStandardItem(QString::fromStdString(s.DisplayText())));
      model->setItem(row, 1, new QStandardItem(QString::fromStdString(s.AddressText())));
      model->setItem(row, 2, new QStandardItem(QString(QChar(s.Grade))));
      model->setItem(row, 3, new QStandardItem(QString::fromStdString(s.ExpiryText())));
      model->setItem(row, 4, new QStandardItem(QString::fromStdString(StatusText(s.Status))));
    }
    auto* table = new QTableView;
    table->setModel(model);
    table->horizontalHeader()->setStretchLastSection(true);
    window->setCentralWidget(table);
    watch.Window = window.get();
    window->show();
    WaitForPaint(watch);
    state.PauseTiming();
    window.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  qApp->removeEventFilter(&watch);
}
BENCHMARK(BM_QTableViewFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
