// From a running application to the main window's first finished paint with 1,000 hosts (the
// hosts loaded from the database, the worker started, both views filled, the status line laid
// out, the window shown and its first frame painted up to the status pane), against a
// QMainWindow with a QTableView of the same rows until its first frame, in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "Corvane.X509.Chain.h"
#include "GUI.CommonTree.h"
#include "GUI.FormHtmlView.h"
#include "GUI.Main.h"
#include "GUI.Resources.h"
#include "GUI.TableView.h"
#include "GuiBenchHosts.h"
#include "Quillon.SvgSetup.h"

namespace {

constexpr int HostCount = 1000;

void EnsureApp()
{
  static int argc = 1;
  static char name[] = "bench_gui_mainwindow";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() != nullptr)
    return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("wardlight-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wardlight-bench-bus", 1);
  new QApplication(argc, argv);
  SetUpSvgEngine();
  RegisterGuiResources();
  Settings().SetBool("AUTO_UPDATE", false);
  Settings().SetInt("DARK_MODE", 0);
  Settings().Save();
  guibench::StoreHostsUpTo(HostCount, [](int place) {
    const int i = HostCount - place;
    return THostManager::TNewHost{"host-" + std::to_string(i) + ".example.com", 443,
                                  i % 3 == 0 ? "Site " + std::to_string(i) : ""};
  });
}

// Quits the loop once every watched widget has had its paint: the quit is queued behind the
// last of them, so the frame is finished.
class TFirstPaint : public QObject {
public:
  std::vector<QObject*> Targets;
  QEventLoop* Loop = nullptr;
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::Paint) {
      std::erase(Targets, watched);
      if (Targets.empty() && Loop != nullptr)
        QMetaObject::invokeMethod(Loop, [loop = Loop] { loop->quit(); }, Qt::QueuedConnection);
    }
    return false;
  }
};

void WaitForFrame(std::vector<QObject*> targets)
{
  QEventLoop loop;
  TFirstPaint watch;
  watch.Targets = std::move(targets);
  watch.Loop = &loop;
  qApp->installEventFilter(&watch);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // never hang
  loop.exec();
  qApp->removeEventFilter(&watch);
}

void BM_MainWindowFirstPaint(benchmark::State& state)
{
  EnsureApp();
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  // The worker stays quiet: each probe waits a while and finds the host unreachable.
  options.Probe = [](TCertChecker&, TCertCheckResult& result, const std::string&, int32_t, int32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    result.Status = TCertStatus::csUnreachable;
  };
  for (auto _ : state) {
    auto form = std::make_unique<TfmMain>(options);
    form->show();
    WaitForFrame({form->TableView()->Tree(), form->hvStatus});
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
}

void BM_QTableViewFirstPaint(benchmark::State& state)
{
  EnsureApp();
  for (auto _ : state) {
    const std::vector<THostSnapshot> snapshots = HostManager().GetSnapshots();
    auto window = std::make_unique<QMainWindow>();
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
    auto* table = new QTableView(window.get());
    table->setModel(model);
    window->setCentralWidget(table);
    window->resize(1000, 680);
    window->show();
    WaitForFrame({table->viewport()});
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_MainWindowFirstPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_QTableViewFirstPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
