// Pictures of the main window for people: the table and the tiles with a selected host in the
// detail panel, and the table's host on its History tab, in the light look and (in a process of
// its own, since the dark look stays once applied) the dark look. Written to screenshots/ in the
// build folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QtTest/QTest>

#include <filesystem>
#include <mutex>

#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Corvane.X509.Chain.h"
#include "General.Lang.h"
#include "GUI.CommonTree.h"
#include "GUI.DetailPanel.h"
#include "GUI.Main.h"
#include "GUI.Resources.h"
#include "GUI.TableView.h"
#include "GUI.TilesView.h"
#include "GuiTestSupport.h"

namespace {

// One host to add and the answer its fake probe gives. The probe finds the row again by address,
// so no two rows may share one.
struct THostCase {
  const char* address;
  const char* name;
  TCertStatus status;
  // Days from now to the end of the certificate, negative once that has passed. Zero also marks a
  // failed check, as the probe derives Success from it.
  double daysLeft;
};

const THostCase Hosts[] = {
    {"shop.example.com", "Shop", TCertStatus::csOK, 210},
    {"mail.example.org", "Mail", TCertStatus::csExpiring, 9},
    {"old.example.net", "", TCertStatus::csExpired, -3},
    {"intranet.example.lan", "Intranet", TCertStatus::csChainError, 120},
    {"vpn.example.com", "VPN gateway", TCertStatus::csUnreachable, 0},
    {"legacy.example.com", "", TCertStatus::csTLSError, 0},
    {"new.example.com", "New site", TCertStatus::csOK, 88},
};

// Saves three pictures whose names end in look; a look other than "dark" is drawn with the light
// setting. The settings are stored before the form is built.
void TakePictures(const std::string& look)
{
  guitest::EnsureApp();
  RegisterGuiResources();
  Language().SelectLanguage("English");
  Settings().SetBool("AUTO_UPDATE", false);
  Settings().SetInt("DARK_MODE", look == "dark" ? 1 : 0);
  Settings().Save();
  {
    // The lock spans both the search and the adding. A host already in the list is left alone, so
    // a repeated call makes no second entry.
    THostManagerLock lock(HostManager());
    for (const THostCase& h : Hosts)
      if (HostManager().FindByAddressPort(h.address, 443) == nullptr)
        HostManager().AddHost(h.address, 443, h.name);
  }
  // Declared before the form and so destroyed after it, since the probe counts in it by reference.
  std::atomic<int> probes{0};
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  options.Probe = [&](TCertChecker&, TCertCheckResult& result, const std::string& address, int32_t, int32_t) {
    for (const THostCase& h : Hosts)
      if (address == h.address) {
        result.Status = h.status;
        // An expired certificate is still a completed check: -3 gives success. The two hosts with
        // 0 get the error message instead.
        result.Success = h.daysLeft != 0;
        result.CertInfo.SubjectCN = address;
        result.CertInfo.Issuer = "CN=Example Issuing CA, O=Example";
        result.CertInfo.TLSVersion = "TLS 1.3";
        result.CertInfo.KeyAlgorithm = "EC";
        result.CertInfo.KeySize = 256;
        result.CertInfo.NotBefore = NowUTC() - 90;
        result.CertInfo.NotAfter = NowUTC() + h.daysLeft;
        if (!result.Success)
          result.ErrorMessage = "Connection refused";
      }
    // Counted after the result is filled in, so the wait below does not end while the last probe
    // is still writing its fields.
    ++probes;
  };
  TfmMain form(options);
  form.tmRefresh->stop();
  form.show();
  guitest::WaitUntil([&] { return probes >= int(std::size(Hosts)); });
  // The count is complete inside the last probe, before its caller has the result; the pause
  // leaves time for that ahead of the tick.
  QTest::qWait(100);
  form.tmRefreshTimer();
  GUI::TBrambleStringTree* tree = form.TableView()->Tree();
  tree->SetSelected(tree->GetFirst(), true);
  tree->SetFocusedNode(tree->GetFirst());
  form.UpdateDetailPanel();
  QCoreApplication::processEvents();
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(form.grab().save(QString::fromStdString("screenshots/mainwindow-table-" + look + ".png")));
  // The same host's History tab, with the card of its check opened.
  TDetailPanelHelper& panel = *form.DetailPanel();
  panel.ActiveTab = 1;
  form.UpdateDetailPanel();
  // Row 0 can be opened only once the pending rows are in.
  guitest::WaitUntil([&] { return panel.PendingHistoryRows() == 0; });
  panel.ToggleHistoryRow(0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.grab().save(QString::fromStdString("screenshots/mainwindow-history-" + look + ".png")));
  panel.ActiveTab = 0;
  form.UpdateDetailPanel();
  form.SetView(1);
  QTest::mouseClick(form.TilesView()->Panel(), Qt::LeftButton, {}, form.TilesView()->TileRect(1).topLeft() + QPoint(10, 10));
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.grab().save(QString::fromStdString("screenshots/mainwindow-tiles-" + look + ".png")));
  Settings().SetInt("DARK_MODE", 2);
  Settings().Save();
}

TEST(MainWindowPicture, Light)
{
  TakePictures("light");
}

TEST(MainWindowPicture, Dark)
{
  if (!guitest::RunsInANewProcess())
    return;
  TakePictures("dark");
}

}  // namespace
