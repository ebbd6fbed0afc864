// What the host-view benchmarks share: the hosts they show (every status, grade and expiry a user
// meets, a display name on every third), the page they show them on, the GUI thread's CPU clock,
// a data folder of the program's own with its settings for a benchmark, and the start of a
// benchmark program inside an application (offscreen unless the caller chose a platform).
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Base.DateUtils.h"
#include "Common.Types.h"
#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "GUI.Resources.h"
#include "Quillon.SvgSetup.h"

namespace guibench {

// The program's folders in home (no desktop bus), its engine and resources set up, and the
// settings a benchmark wants: no update check, the light look.
inline void UseProgramHome(const std::filesystem::path& home)
{
  std::filesystem::create_directories(home);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wardlight-bench-bus", 1);
  SetUpSvgEngine();
  RegisterGuiResources();
  Settings().SetBool("AUTO_UPDATE", false);
  Settings().SetInt("DARK_MODE", 0);
  Settings().Save();
}

// The stored hosts grow to `count`, each new one made by `make` from its place in the list. They
// are stored in one transaction, as an import stores them (a host added alone is a transaction
// of its own).
inline void StoreHostsUpTo(int count, const std::function<THostManager::TNewHost(int)>& make)
{
  int listed = 0;
  int64_t firstSortOrder = 0;
  {
    THostManagerLock lock(HostManager());
    listed = HostManager().GetHostCount();
    firstSortOrder = HostManager().NextSortOrder();
  }
  std::vector<THostManager::TNewHost> hosts;
  for (int i = listed; i < count; ++i)
    hosts.push_back(make(i));
  HostManager().AdoptHosts(HostManager().StoreNewHosts(hosts, firstSortOrder));
}

// The size of the page the views fill.
constexpr int PageWidth = 1280, PageHeight = 800;

// Snapshots of the hosts host-00000.example.net onwards, as the worker hands them to the views.
inline std::vector<THostSnapshot> MakeSnapshots(int hosts)
{
  const TCertStatus statuses[5] = {TCertStatus::csOK, TCertStatus::csOK, TCertStatus::csExpiring,
                                   TCertStatus::csExpired, TCertStatus::csUnreachable};
  const char grades[5] = {'A', 'B', 'C', 'F', '-'};
  std::vector<THostSnapshot> out;
  out.reserve(size_t(hosts));
  const TDateTime now = NowUTC();
  for (int i = 0; i < hosts; ++i) {
    THost host;
    host.ID = i + 1;
    char name[64];
    std::snprintf(name, sizeof name, "host-%05d.example.net", i);
    host.Address = name;
    if (i % 3 == 0)
      host.DisplayName = "Service " + std::to_string(i);
    host.SortOrder = i;
    THostSnapshot s(host);
    s.Status = s.LastStatus = statuses[i % 5];
    s.Grade = grades[i % 5];
    if (s.Status != TCertStatus::csUnreachable) {
      s.CertInfo.NotAfter = now + (i % 120) - 5 + 0.5;
      s.CertInfo.NotBefore = s.CertInfo.NotAfter - 90;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Shows a widget at the page's size.
inline void ShowPage(QWidget& widget)
{
  widget.resize(PageWidth, PageHeight);
  widget.show();
}

// Lets the shown widgets lay themselves out and paint their first frame.
inline void Settle()
{
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
}

// The GUI thread's CPU time in milliseconds.
inline double ThreadMs()
{
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// What one step costs the GUI thread, in milliseconds.
template <class Step>
double ThreadMsOf(Step&& step)
{
  const double start = ThreadMs();
  step();
  return ThreadMs() - start;
}

// The benchmark program's main: its benchmarks run inside a QApplication. atEnd runs after
// them while the application still exists, to close what needs it.
inline int RunInApplication(int argc, char** argv, const std::function<void()>& atEnd = {})
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (atEnd)
    atEnd();
  return 0;
}

}  // namespace guibench
