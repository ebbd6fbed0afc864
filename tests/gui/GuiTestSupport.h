// What the GUI tests share: one widget application for the process, and a host list as text.
#pragma once

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "Corvane.X509.Chain.h"
#include "GUI.Main.h"

namespace guitest {

inline void EnsureApp()
{
  static int argc = 1;
  static char name[] = "tests_gui";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr)
    new QApplication(argc, argv);  // lives until the process ends
}

// "address:port=display name" for each host of the manager, in list order.
inline std::vector<std::string> HostsText(THostManager& manager)
{
  THostManagerLock lock(manager);
  std::vector<std::string> out;
  for (int32_t i = 0; i < manager.GetHostCount(); ++i) {
    const THost* h = manager.GetHost(i);
    out.push_back(h->Address + ":" + std::to_string(h->Port) + "=" + h->DisplayName);
  }
  return out;
}

// The hosts the database holds, read by a fresh manager.
inline std::vector<std::string> StoredHostsText(TLightwardDB& db, TSettingsManager& settings)
{
  THostManager fresh(db, settings);
  fresh.LoadHosts();
  return HostsText(fresh);
}

// Empties the manager's list, and so the database's: the manager is one for the process, and
// the cases that run after a case in the same process must not meet its hosts.
inline void RemoveAllHosts(THostManager& manager)
{
  std::vector<int32_t> ids;
  {
    THostManagerLock lock(manager);
    for (int32_t i = 0; i < manager.GetHostCount(); ++i)
      ids.push_back(manager.GetHost(i)->ID);
  }
  for (int32_t id : ids)
    manager.RemoveHostByID(id);
}

// The program's start-up function finds every host unreachable: no network is needed.
inline void UseQuietProbe()
{
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  options.Probe = [](TCertChecker&, TCertCheckResult& result, const std::string&, int32_t, int32_t) {
    result.Status = TCertStatus::csUnreachable;
    result.ErrorMessage = "refused";
  };
  SetStartupWorkerOptions(options);
}

}  // namespace guitest
