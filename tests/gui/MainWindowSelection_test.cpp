// The host table of the main window under the user's mouse and keys: the detail panel keeps the
// tab the user chose while the selection moves from host to host, and each right click on a host
// row opens the host menu, also right after a command of that menu. The events come through the
// window as the platform delivers them (the menu opened at the press, its release taken by the
// menu).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Corvane.X509.Chain.h"
#include "General.Lang.h"
#include "GUI.CommonTree.h"
#include "GUI.DetailPanel.h"
#include "GUI.Main.h"
#include "GUI.MessageBox.h"
#include "GUI.Resources.h"
#include "GUI.TableView.h"
#include "GuiTestSupport.h"
#include "Quillon.Document.h"
#include "Quillon.HtmlView.h"

namespace {

class MainWindowSelection : public ::testing::Test {
protected:
  void SetUp() override
  {
    guitest::EnsureApp();
    RegisterGuiResources();
    Settings().SetBool("AUTO_UPDATE", false);
    Settings().SetBool("MINIMISE_TO_TRAY", false);
    Settings().SetBool("ALERT_NOTIFICATIONS", false);
    Settings().Save();
    Language().SelectLanguage("English");
    guitest::RemoveAllHosts(HostManager());
    {
      THostManagerLock lock(HostManager());
      for (const char* address : {"alpha.test", "beta.test", "gamma.test", "delta.test"})
        HostManager().AddHost(address, 443, "");
    }
    TCheckWorkerOptions options;
    options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
    options.Probe = [this](TCertChecker&, TCertCheckResult& result, const std::string&, int32_t, int32_t) {
      result.Status = TCertStatus::csUnreachable;
      result.ErrorMessage = "refused";
      ++probes;
    };
    form = std::make_unique<TfmMain>(options);
    form->tmRefresh->stop();  // the test makes the ticks
    form->resize(900, 700);
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(guitest::WaitUntil([&] {
      bool checking = false;
      int32_t done = 0, total = 0;
      TDateTime due = 0;
      HostManager().GetProgress(checking, done, total, due);
      return probes >= 4 && !checking;
    }));
    form->tmRefreshTimer();
    tree = form->TableView()->Tree();
    ASSERT_EQ(tree->RootNodeCount(), 4u);
  }

  void TearDown() override
  {
    form.reset();
    guitest::RemoveAllHosts(HostManager());
  }

  PBrambleNode Row(int i)
  {
    PBrambleNode n = tree->GetFirst();
    while (i-- > 0 && n != nullptr)
      n = tree->GetNext(n);
    return n;
  }
  // The middle of a row's host name, in the tree's viewport and in the window.
  QPoint RowPoint(int i)
  {
    const TRect r = tree->GetDisplayRect(Row(i), 0, false);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  QPoint InWindow(int i) { return tree->viewport()->mapTo(form.get(), RowPoint(i)); }
  std::string Shown()
  {
    const THostSnapshot* s = form->DetailPanel()->Snapshot();
    return s != nullptr ? s->Address : "";
  }
  bool HistoryTabActive()
  {
    TQuillonDocument* doc = form->DetailPanel()->View()->GetDocument();
    TQuillonElement* tab = doc != nullptr ? doc->GetElementById("tab-history") : nullptr;
    return form->DetailPanel()->ActiveTab == 1 && tab != nullptr && tab->GetAttr("class", "") == "tab active";
  }

  std::atomic<int> probes{0};
  std::unique_ptr<TfmMain> form;
  GUI::TBrambleStringTree* tree = nullptr;
};

TEST_F(MainWindowSelection, TheHistoryTabStaysWhileTheSelectionMovesByMouseAndKeys)
{
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, RowPoint(0));
  ASSERT_EQ(Shown(), "alpha.test");
  TDetailPanelHelper& panel = *form->DetailPanel();
  panel.ElementClick(nullptr, panel.View()->GetDocument()->GetElementById("tab-history"));
  ASSERT_TRUE(HistoryTabActive());
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* shown;
  };
  auto click = [&](int row) { return [&, row] { QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, RowPoint(row)); }; };
  auto key = [&](Qt::Key k) { return [&, k] { QTest::keyClick(tree, k); }; };
  const Step steps[] = {
      {"a click on another host", click(2), "gamma.test"},
      {"a click on the host shown", click(2), "gamma.test"},
      {"Down", key(Qt::Key_Down), "delta.test"},
      {"Up", key(Qt::Key_Up), "gamma.test"},
      {"Up again", key(Qt::Key_Up), "beta.test"},
      {"a click on the first host", click(0), "alpha.test"},
      {"a tick", [&] { form->tmRefreshTimer(); }, "alpha.test"},
  };
  for (const Step& step : steps) {
    step.act();
    QApplication::processEvents();
    EXPECT_EQ(Shown(), step.shown) << step.name;
    EXPECT_TRUE(HistoryTabActive()) << step.name;
  }
  // Nothing selected any more: the panel starts over on the certificate tab.
  tree->ClearSelection();
  EXPECT_EQ(Shown(), "");
  EXPECT_EQ(panel.ActiveTab, 0);
}

TEST_F(MainWindowSelection, EveryRightClickOnAHostRowOpensTheHostMenu)
{
  QWindow* window = form->windowHandle();
  ASSERT_NE(window, nullptr);
  int opened = 0;
  bool command = false;  // the next menu is answered with its first command, not Escape
  QPoint at;
  bool released = false;
  QObject::connect(form->pmHost, &QMenu::aboutToShow, [&] {
    ++opened;
    // As the user's hand does it: the button comes up over the open menu, then a key closes it.
    QTimer::singleShot(0, form->pmHost, [&] {
      QTest::mouseRelease(window, Qt::RightButton, {}, at);
      released = true;
      if (command) {
        QTest::keyClick(form->pmHost, Qt::Key_Down);
        QTest::keyClick(form->pmHost, Qt::Key_Return);
      } else {
        QTest::keyClick(form->pmHost, Qt::Key_Escape);
      }
    });
  });
  int commands = 0;
  QObject::connect(form->acHostRefresh, &QAction::triggered, [&] { ++commands; });
  auto rightClick = [&](int row) {
    at = InWindow(row);
    released = false;
    QTest::mousePress(window, Qt::RightButton, {}, at);
    QApplication::processEvents();
    // No menu took the release: it goes to the table.
    if (!released)
      QTest::mouseRelease(window, Qt::RightButton, {}, at);
  };
  for (int i = 0; i < 8; ++i) {
    rightClick(0);
    EXPECT_EQ(opened, i + 1) << "right click " << i + 1;
  }
  // Check Now chosen from the menu, then eight more.
  command = true;
  rightClick(1);
  command = false;
  ASSERT_EQ(opened, 9);
  EXPECT_EQ(commands, 1);
  for (int i = 0; i < 8; ++i) {
    rightClick(i % 2);
    EXPECT_EQ(opened, 10 + i) << "right click " << i + 1 << " after the command";
  }
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// Remove chosen from the host menu of a right click frees the clicked host's row while the menu
// is open: the table, the menu and the detail panel go on without it (the sanitizer's build
// tells any use of the freed row), and each right click after it opens the menu on the host
// clicked.
TEST_F(MainWindowSelection, RemoveFromTheHostMenuLeavesNoRowOfTheRemovedHostInUse)
{
  QWindow* window = form->windowHandle();
  ASSERT_NE(window, nullptr);
  std::vector<std::string> asked;
  SetBoxTestHandler([&](const TBoxSpec& spec) {
    asked.push_back(spec.Title);
    TBoxResult yes;
    yes.Button = 0;
    return yes;
  });
  struct TCleanUp {
    ~TCleanUp() { SetBoxTestHandler({}); }
  } cleanUp;
  QAction* remove = form->pmHost->findChild<QAction*>("pmiRemove");
  ASSERT_NE(remove, nullptr);
  int opened = 0;
  bool removing = false;
  QPoint at;
  bool released = false;
  std::vector<std::string> selectedAtMenu;
  QObject::connect(form->pmHost, &QMenu::aboutToShow, [&] {
    ++opened;
    const PBrambleNode selected = tree->GetFirstSelected();
    selectedAtMenu.push_back(selected != nullptr ? tree->GetText(selected, 0) : "");
    QTimer::singleShot(0, form->pmHost, [&] {
      QTest::mouseRelease(window, Qt::RightButton, {}, at);
      released = true;
      if (removing) {
        form->pmHost->setActiveAction(remove);
        QTest::keyClick(form->pmHost, Qt::Key_Return);
      } else {
        QTest::keyClick(form->pmHost, Qt::Key_Escape);
      }
    });
  });
  auto rightClick = [&](int row) {
    at = InWindow(row);
    released = false;
    QTest::mousePress(window, Qt::RightButton, {}, at);
    QApplication::processEvents();
    if (!released)
      QTest::mouseRelease(window, Qt::RightButton, {}, at);
  };
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, RowPoint(1));
  ASSERT_EQ(Shown(), "beta.test");
  removing = true;
  rightClick(1);
  removing = false;
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(selectedAtMenu[0], "beta.test");
  EXPECT_EQ(asked, std::vector<std::string>{"Remove Host"});
  ASSERT_TRUE(guitest::WaitUntil([&] { return tree->RootNodeCount() == 3u; }));
  QApplication::processEvents();
  EXPECT_EQ(tree->GetText(Row(1), 0), "gamma.test");
  EXPECT_NE(Shown(), "beta.test");
  for (int i = 0; i < 3; ++i) {
    rightClick(i);
    ASSERT_EQ(opened, 2 + i) << "right click " << i + 1 << " after the removal";
    EXPECT_EQ(selectedAtMenu.back(), tree->GetText(Row(i), 0)) << "right click " << i + 1 << " after the removal";
  }
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_FALSE(tree->InState(TBrambleTreeState::tsPopupMenuShown));
}

}  // namespace
