// Every step a user takes in the History tab of a long history, in the main window as the program
// runs it (its worker started, each probe finding a host unreachable after a millisecond; 1,000
// hosts in the table; the German interface), the host with N stored checks selected and the
// detail panel shown. The rows are those of a host behind a balancer: two certificates in turn,
// a failure now and then with texts of different lengths, over two years of dates. An event-loop
// meter, a 1 ms timer on the GUI thread, records the longest gap between its ticks over each
// step, in milliseconds:
//   fill_card_pointer_ms  the click on "Geschichte"/"History" until every row is in, a card
//                         opened and the pointer moved over ten rows while the rows still come
//   card_open_ms, card_close_ms   a click on a row opens its card, a second closes it
//   pointer_ms            the pointer over ten rows, one after another
//   wheel_ms              ten turns of the wheel down and ten up
//   resize_ms             the window made 100 pixels narrower and, 300 ms later, as wide again:
//                         every row laid out at the new widths (resize_us_per_row: that divided
//                         by the rows, the figure to set beside the engine's own benchmark of it)
//   other_host_ms         another host selected and this one again, until its rows are in
//   cert_tab_ms           the Certificate tab and back, until the rows are in
//   check_ms              a check result for the shown host that continues its newest row, and
//                         one that starts a row of its own, each stored by a thread of its own as
//                         the worker stores it and shown by the window's tick
//   status_*_ms           Check Now on the shown host (its menu's command, with the host enabled
//                         for it), until the result is shown: its status becomes "checking" and
//                         back, with a result that continues the newest row (status_continue_ms),
//                         then one that adds a row (status_add_ms); status_first_ms the first,
//                         whose failure after a success adds a row as well
//   click_card_*_ms       a click on row 20 opening its card with row 2's open, and a second
//                         closing it, no pass running: the view's press and release with the card
//   moved_card_*_ms       after those checks, the card of row 20 (now another row's) opened and
//                         closed beside row 2's by the panel: the card the clicks below open
//   window_*_ms           the steps as the window takes them, with a check pass over the 998 other
//                         hosts started with each (the window's ticks, the table beside the panel
//                         and the status line's "checking" count all running): a click on row 20
//                         opening its card with row 2's open and a second click closing it
//                         (window_card_open_ms, window_card_close_ms), a click on row 2 opening
//                         and closing the only card (window_only_card_open_ms, _close_ms), the
//                         window 100 pixels narrower and as wide again (window_resize_ms), and
//                         maximised and back (window_maximise_ms, window_maximise_px the width
//                         the panel gained)
//   import_ms             Import Hosts of 200,000 started while the rows still come, until it ends
//   rows_after_import_ms  the rows that waited for the import, until they are in (the window's
//                         ticks now refresh 200,000 more hosts, which the worker checks)
// fill_s is how long the rows took to come in all.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "General.Lang.h"
#include "GUI.Commands.h"
#include "GUI.CommonTree.h"
#include "GUI.DetailPanel.h"
#include "GUI.Main.h"
#include "GUI.MessageBox.h"
#include "GUI.TableView.h"
#include "GuiBenchHosts.h"
#include "GuiEventLoop.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.HtmlView.h"
#include "Quillon.RenderBox.h"

namespace {

namespace fs = std::filesystem;
using guibench::Clock;
using guibench::MsSince;
using guibench::TEventLoopMeter;
using guibench::RunFor;

// What the worker's probe answers for the host shown (host-1.example.net, enabled only for the
// steps that check it); every other host is unreachable after a millisecond.
std::atomic<TCertStatus> HostAnswer{TCertStatus::csUnreachable};
std::atomic<const char*> HostError{"refused"};

TCheckWorkerOptions Worker()
{
  TCheckWorkerOptions options = guibench::UnreachableHostsWorker();
  options.Probe = [](TCertChecker&, TCertCheckResult& result, const std::string& address, int32_t, int32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (address == "host-1.example.net") {
      result.Status = HostAnswer.load();
      result.ErrorMessage = HostError.load();
    } else {
      result.Status = TCertStatus::csUnreachable;
      result.ErrorMessage = "refused";
    }
  };
  return options;
}

// The parts of a step still to come: a step schedules its later parts with Later, and is over
// only when every one of them has run.
int PartsToCome = 0;

template <class Part>
void Later(int ms, Part&& part)
{
  ++PartsToCome;
  QTimer::singleShot(ms, [part = std::forward<Part>(part)]() mutable {
    part();
    --PartsToCome;
  });
}

// Stores on a thread of its own, as the worker does, and runs `then` on the event loop once the
// store has ended: the store's own wait for the disk is no wait of the window's.
template <class Then>
void WhenStored(std::shared_ptr<std::thread> thread, std::shared_ptr<std::atomic<bool>> stored, Then then)
{
  Later(5, [thread, stored, then]() mutable {
    if (!stored->load()) {
      WhenStored(thread, stored, then);
      return;
    }
    thread->join();
    then();
  });
}

template <class Store, class Then>
void StoreAside(Store store, Then then)
{
  auto stored = std::make_shared<std::atomic<bool>>(false);
  auto thread = std::make_shared<std::thread>([store, stored]() mutable {
    store();
    *stored = true;
  });
  WhenStored(thread, stored, then);
}

// Runs the step on the event loop, then lets the loop run until its later parts have run and
// done() holds (and at least `settle` ms; at most two minutes); answers the longest wait over
// it all.
template <class Step, class Done>
double Measure(Step&& step, Done&& done, int settle = 300)
{
  TEventLoopMeter meter;
  Later(0, step);
  const auto start = Clock::now();
  while ((PartsToCome > 0 || !done() || MsSince(start) < settle) && MsSince(start) < 120000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return meter.Longest();
}

// 1,000 hosts, the first two disabled (no check adds to their history while they are timed):
// the first with `rows` stored checks of a balancer serving two certificates in turn, every
// seventh a failure with an error text of its own length, spread over two years back from now;
// the second with five.
void StoreHosts(int rows)
{
  TSQLiteLock lock(DB());
  DB().Exec("BEGIN");
  DB().Exec("DELETE FROM HOST");
  DB().Exec("DELETE FROM CHECK_HISTORY");
  DB().Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) INSERT INTO HOST (ID, "
            "ADDRESS, PORT, ENABLED, SORT_ORDER) SELECT i, 'host-' || i || '.example.net', 443, i > 2, i FROM n");
  const std::string minutes = std::to_string(std::max(1, 730 * 1440 / rows));
  for (const auto& [host, count] : {std::pair{1, rows}, std::pair{2, 5}})
    DB().Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
              ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, SUBJECT_CN, "
              "ISSUER, SERIAL_NUMBER, SANS, FINGERPRINT, NOT_BEFORE, NOT_AFTER, KEY_ALGORITHM, KEY_SIZE, "
              "SIGNATURE_ALGORITHM, TLS_VERSION, CIPHER_SUITE, ERROR_MESSAGE) SELECT " + std::to_string(host) +
              ", datetime('now', 'localtime', '-' || (i * " + minutes + " + 30) || ' minutes'), datetime('now', "
              "'localtime', '-' || (i * " + minutes + ") || ' minutes'), 1 + i % 5, CASE WHEN i % 7 = 0 THEN 5 + i % 2 "
              "ELSE 0 END, CASE WHEN i % 7 = 0 THEN '-' ELSE 'A' END, CASE WHEN i % 7 = 0 THEN NULL WHEN i % 2 = 0 "
              "THEN 'www.example.com' ELSE 'lb-b.example.com' END, 'CN=Bench CA, O=Bench', printf('%032x', i % 2), "
              "'DNS:www.example.com', printf('%064x', i % 2), datetime('now', '-200 days'), datetime('now', "
              "'+165 days'), 'RSA', 2048, 'sha256WithRSAEncryption', 'TLS 1.3', 'TLS_AES_128_GCM_SHA256', CASE WHEN i "
              "% 7 = 0 THEN substr('Connection timed out while the handshake was waiting for the server hello after "
              "the client hello had been sent twice', 1, 12 + (i * 37) % 100) ELSE NULL END FROM n");
  DB().Exec("COMMIT");
}

void BM_HistorySteps(benchmark::State& state)
{
  const int rows = int(state.range(0));
  static const fs::path home = [] {
    const fs::path at = fs::temp_directory_path() / ("wardlight-bench-steps-" + std::to_string(getpid()));
    guibench::UseProgramHome(at);
    Language().LoadFromResource();
    Language().SelectLanguage("German");
    // History kept "Forever", so that the pass's purge leaves the two years of rows.
    Settings().SetInt("DATA_RETENTION_DAYS", 0);
    Settings().Save();
    return at;
  }();
  StoreHosts(rows);
  {
    std::ofstream out(home / "import.csv", std::ios::binary);
    for (int i = 0; i < 200000; ++i)
      out << "import-" << i << ".example.org\n";
  }
  HostManager().LoadHosts();
  auto form = std::make_unique<TfmMain>(Worker());
  guibench::ShowPage(*form);
  RunFor(3000);
  auto* tree = form->TableView()->Tree();
  tree->SetSelected(tree->GetFirst(), true);
  RunFor(500);
  TDetailPanelHelper& panel = *form->DetailPanel();
  TQuillonHtmlView* view = panel.View();
  // The rows the host has: the stored ones and those the steps' checks added.
  int storedRows = rows;
  auto click = [&](const char* id) {
    panel.ElementClick(nullptr, view->GetDocument()->GetElementById(id));
  };
  // Every row in: the host's whole history shown on the History tab, its oldest row last in the
  // table. Read from the table's end, so that the wait between two turns of the event loop is
  // not a search of the page's elements.
  auto filled = [&] {
    TQuillonDocument* doc = view->GetDocument();
    if (panel.PendingHistoryRows() != 0 || doc == nullptr || doc->RootElement == nullptr)
      return false;
    const std::string last = "hist-" + std::to_string(storedRows - 1);
    for (TQuillonElement* body : doc->RootElement->GetChildren())
      if (body->GetTagName() == "body")
        for (TQuillonElement* table : body->GetChildren())
          if (table->GetAttr("class", "") == "history")
            for (TQuillonElement* group : table->GetChildren()) {
              const auto& children = group->GetChildren();
              // The oldest row, or the row before its open card.
              for (size_t i = children.size(); i-- > 0 && i + 3 > children.size();)
                if (children[i]->GetAttr("id", "") == last)
                  return true;
            }
    return false;
  };
  // Where row n lies in the view, in the view's pixels; -1 when it is not laid out.
  auto rowAt = [&](int n) {
    TQuillonDocument* doc = view->GetDocument();
    TQuillonElement* row = doc != nullptr ? doc->GetElementById("hist-" + std::to_string(n)) : nullptr;
    if (row == nullptr || row->GetFirstRenderItem() == nullptr)
      return QPointF(-1, -1);
    TQuillonPosition pos;
    row->GetFirstRenderItem()->GetAbsolutePosition(pos);
    return QPointF(pos.X + 40, pos.Y + pos.Height / 2 - view->Core().ScrollY);
  };
  auto pointerOver = [&](int first) {
    for (int n = first; n < first + 10; ++n) {
      const QPointF at = rowAt(n);
      QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(view, &move);
      RunFor(40);
    }
  };
  double fill = 0, fillS = 0, open = 0, close = 0, lastClose = 0, firstOpen = 0, pointer = 0, wheel = 0, resize = 0, other = 0, certTab = 0,
         check = 0, import = 0, afterImport = 0, statusFirst = 0, statusContinue = 0, statusAdd = 0,
         windowOnlyOpen = 0, windowOnlyClose = 0, windowCardOpen = 0, windowCardClose = 0, windowResize = 0,
         windowMaximise = 0, clickOpen = 0, clickClose = 0, movedOpen = 0, movedClose = 0;
  int narrowed = 0, maximisedBy = 0;
  for (auto _ : state) {
    // The tab opened; a card and the pointer while the rows come.
    const auto clicked = Clock::now();
    fill = Measure(
        [&] {
          click("tab-history");
          Later(50, [&] {
            panel.ToggleHistoryRow(2);
            pointerOver(3);
          });
        },
        filled, 1000);
    fillS = MsSince(clicked) / 1000;
    if (view->GetDocument()->GetElementById("hist-" + std::to_string(rows - 1)) == nullptr)
      state.SkipWithError("not every stored check is shown");
    RunFor(300);
    open = Measure([&] { panel.ToggleHistoryRow(20); }, [] { return true; });
    close = Measure([&] { panel.ToggleHistoryRow(20); }, [] { return true; });
    // The only card closed, then opened again: at widths where the card asks more of the columns
    // than their own cells do, the columns' widths change and every row is laid out anew.
    lastClose = Measure([&] { panel.ToggleHistoryRow(2); }, [] { return true; });
    firstOpen = Measure([&] { panel.ToggleHistoryRow(2); }, [] { return true; });
    panel.ToggleHistoryRow(2);
    RunFor(300);
    pointer = Measure([&] { pointerOver(10); }, [] { return true; }, 600);
    wheel = Measure(
        [&] {
          for (int i = 0; i < 20; ++i) {
            const QPointF at(200, 200);
            QWheelEvent turn(at, view->mapToGlobal(at), QPoint(), QPoint(0, i < 10 ? -120 : 120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &turn);
            RunFor(30);
          }
        },
        [] { return true; }, 700);
    const int wide = view->width();
    resize = Measure(
        [&] {
          form->resize(form->width() - 100, form->height());
          Later(150, [&] { narrowed = wide - view->width(); });
          Later(300, [&] { form->resize(form->width() + 100, form->height()); });
        },
        [] { return true; }, 800);
    other = Measure(
        [&] {
          tree->SetSelected(tree->GetNext(tree->GetFirst()), true);
          Later(200, [&] { tree->SetSelected(tree->GetFirst(), true); });
        },
        filled, 1000);
    certTab = Measure(
        [&] {
          click("tab-cert");
          Later(200, [&] { click("tab-history"); });
        },
        filled, 1000);
    check = Measure(
        [&] {
          // The newest row continued, stored as the worker stores it and shown by the window's
          // tick; then a row of its own.
          StoreAside(
              [] {
                THistoryCursor cursor;
                const std::vector<TCheckHistoryRecord> newest = HostManager().GetHistory(1, cursor, 1);
                if (newest.empty())
                  return;
                TCertificateInfo info;
                info.SubjectCN = newest[0].SubjectCN;
                info.Fingerprint = newest[0].Fingerprint;
                HostManager().SaveHistory(1, Now(), newest[0].Status, newest[0].Grade, info, newest[0].ErrorMessage);
              },
              [&] {
                form->tmRefreshTimer();
                Later(300, [&] {
                  StoreAside(
                      [] {
                        TCertificateInfo renewed;
                        renewed.SubjectCN = "www.example.com";
                        renewed.Fingerprint = "renewed";
                        HostManager().SaveHistory(1, Now(), TCertStatus::csOK, 'A', renewed, "");
                      },
                      [&] { form->tmRefreshTimer(); });
                });
              });
        },
        [] { return true; }, 800);
    ++storedRows;  // the renewed certificate's row
    // Check Now on the shown host, as its menu runs it: the worker probes it (with the answer
    // the step sets) and stores the result; the window shows "checking" and then the result.
    auto setEnabled = [&](bool enabled) {
      THostManagerLock lock(HostManager());
      THost* host = HostManager().FindByID(1);
      THost values = *host;
      values.Enabled = enabled;
      HostManager().UpdateHost(host, values);
    };
    setEnabled(true);
    auto checkNow = [&](TCertStatus answer, const char* error) {
      HostAnswer = answer;
      HostError = error;
      const std::deque<TCheckHistoryRecord>* history = panel.History();
      const size_t size = history != nullptr ? history->size() : 0;
      const int32_t count = size > 0 ? history->front().CheckCount : 0;
      const double result = Measure(
          [&] {
            form->acHostRefresh->trigger();
          },
          [&] {
            const THostSnapshot* shown = panel.Snapshot();
            const std::deque<TCheckHistoryRecord>* now = panel.History();
            return shown != nullptr && shown->Status != TCertStatus::csChecking && now != nullptr &&
                   (now->size() != size || (size > 0 && now->front().CheckCount != count)) &&
                   panel.PendingHistoryRows() == 0;
          },
          300);
      if (panel.History() != nullptr && panel.History()->size() != size)
        ++storedRows;
      return result;
    };
    statusFirst = checkNow(TCertStatus::csUnreachable, "refused");
    RunFor(300);
    statusContinue = checkNow(TCertStatus::csUnreachable, "refused");
    RunFor(300);
    statusAdd = checkNow(TCertStatus::csTLSError, "handshake failed");
    RunFor(300);
    setEnabled(false);
    if (view->GetDocument()->GetElementById("hist-" + std::to_string(storedRows - 1)) == nullptr)
      state.SkipWithError("a check's row is not where it belongs");
    // The window's own steps: clicks in the view, the window resized and maximised, each with a
    // check pass over the other hosts started with it.
    // A click on row n where the view shows it: the view laid out as its next paint would, and
    // scrolled (as the wheel would) when the row lies outside it. The card must come or go.
    int clickedRow = -1;
    bool clickedOpen = false;
    auto clickRow = [&](int n) {
      view->Core().LayoutIfNeeded();
      QPointF at = rowAt(n);
      if (at.y() < 0 || at.y() >= view->Core().GetViewHeight()) {
        view->Core().SetScrollY(std::max(0.0f, view->Core().ScrollY + float(at.y()) - 100));
        view->Core().LayoutIfNeeded();
        at = rowAt(n);
      }
      if (at.y() < 0 || at.y() >= view->Core().GetViewHeight()) {
        state.SkipWithError("a row to click is not in the view");
        return;
      }
      clickedRow = n;
      clickedOpen = view->GetDocument()->GetElementById("detail-" + std::to_string(n)) != nullptr;
      for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
      }
    };
    // Read once the step is over: the click opened or closed its card.
    auto clickLanded = [&](double figure) {
      if ((view->GetDocument()->GetElementById("detail-" + std::to_string(clickedRow)) != nullptr) == clickedOpen)
        state.SkipWithError("a click on a row did not open or close its card");
      return figure;
    };
    auto withPass = [&](auto step) {
      return [step]() mutable {
        HostManager().RequestFullCheck();
        step();
      };
    };
    auto passOver = [] {
      bool checking = false;
      int32_t done = 0, total = 0;
      TDateTime due = 0;
      HostManager().GetProgress(checking, done, total, due);
      return !checking;
    };
    RunFor(300);
    // The card of row 20 opened and closed beside row 2's by the panel, as the clicks below open
    // it: the rows are those the checks above moved down, so this card is another row's than at
    // the start.
    movedOpen = Measure([&] { panel.ToggleHistoryRow(20); }, [] { return true; });
    movedClose = Measure([&] { panel.ToggleHistoryRow(20); }, [] { return true; });
    RunFor(300);
    windowOnlyOpen = clickLanded(Measure(withPass([&] { clickRow(2); }), passOver));
    windowCardOpen = clickLanded(Measure(withPass([&] { clickRow(20); }), passOver));
    windowCardClose = clickLanded(Measure(withPass([&] { clickRow(20); }), passOver));
    // The same clicks with no pass running: what the view's press and release cost beside the
    // card itself.
    clickOpen = clickLanded(Measure([&] { clickRow(20); }, [] { return true; }));
    clickClose = clickLanded(Measure([&] { clickRow(20); }, [] { return true; }));
    windowOnlyClose = clickLanded(Measure(withPass([&] { clickRow(2); }), passOver));
    if (view->GetDocument()->GetElementById("detail-2") != nullptr ||
        view->GetDocument()->GetElementById("detail-20") != nullptr)
      state.SkipWithError("a click on a row did not close its card");
    clickRow(2);
    RunFor(300);
    windowResize = Measure(withPass([&] {
                             form->resize(form->width() - 100, form->height());
                             Later(300, [&] { form->resize(form->width() + 100, form->height()); });
                           }),
                           passOver, 800);
    const int normal = view->width();
    windowMaximise = Measure(withPass([&] {
                               form->showMaximized();
                               Later(150, [&] { maximisedBy = view->width() - normal; });
                               Later(300, [&] { form->showNormal(); });
                             }),
                             passOver, 800);
    clickRow(2);
    RunFor(300);
    // Import Hosts started while the rows come (the tab shown anew).
    bool imported = false;
    SetFileChooser([&](TFileDialogSpec& spec) {
      spec.FileName = (home / "import.csv").string();
      return true;
    });
    SetBoxTestHandler([](const TBoxSpec&) { return TBoxResult{}; });
    import = Measure(
        [&] {
          click("tab-cert");
          click("tab-history");
          Later(20, [&] {
            form->acImportHosts->trigger();
            imported = true;
          });
        },
        [&] { return imported; }, 0);
    // The rows that waited for the import, with the window now holding 200,000 more hosts that
    // the worker checks.
    afterImport = Measure([] {}, filled, 0);
    SetBoxTestHandler({});
    SetFileChooser({});
  }
  HostManager().StopWorker();
  form.reset();
  state.counters["fill_card_pointer_ms"] = fill;
  state.counters["fill_s"] = fillS;
  state.counters["card_open_ms"] = open;
  state.counters["card_close_ms"] = close;
  state.counters["only_card_close_ms"] = lastClose;
  state.counters["only_card_open_ms"] = firstOpen;
  state.counters["only_card_us_per_row"] = std::max(lastClose, firstOpen) * 1000 / rows;
  state.counters["pointer_ms"] = pointer;
  state.counters["wheel_ms"] = wheel;
  state.counters["resize_ms"] = resize;
  state.counters["resize_us_per_row"] = resize * 1000 / rows;
  state.counters["resize_narrowed_px"] = narrowed;
  state.counters["other_host_ms"] = other;
  state.counters["cert_tab_ms"] = certTab;
  state.counters["check_ms"] = check;
  state.counters["status_first_ms"] = statusFirst;
  state.counters["status_continue_ms"] = statusContinue;
  state.counters["status_add_ms"] = statusAdd;
  state.counters["moved_card_open_ms"] = movedOpen;
  state.counters["moved_card_close_ms"] = movedClose;
  state.counters["click_card_open_ms"] = clickOpen;
  state.counters["click_card_close_ms"] = clickClose;
  state.counters["window_card_open_ms"] = windowCardOpen;
  state.counters["window_card_close_ms"] = windowCardClose;
  state.counters["window_only_card_open_ms"] = windowOnlyOpen;
  state.counters["window_only_card_close_ms"] = windowOnlyClose;
  state.counters["window_resize_ms"] = windowResize;
  state.counters["window_maximise_ms"] = windowMaximise;
  state.counters["window_maximise_px"] = maximisedBy;
  state.counters["import_ms"] = import;
  state.counters["rows_after_import_ms"] = afterImport;
}
BENCHMARK(BM_HistorySteps)->Arg(300)->Arg(3000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
  // A screen of 1920 by 1080, so that a maximised window is larger than the window it was.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    const fs::path config = fs::temp_directory_path() / ("wardlight-bench-screen-" + std::to_string(getpid()) + ".json");
    std::ofstream(config) << R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                             R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(config.string()));
  }
  return guibench::RunInApplication(argc, argv);
}
