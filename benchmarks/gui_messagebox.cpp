// The message box with a 20-line body from ShowBox until its body's first paint has run (the box
// laid out, the body rendered up to three times, the window shown in its modal loop), against a
// QMessageBox with the same text until its text label's first paint, in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>

#include <string>

#include "GUI.MessageBox.h"
#include "GUI.Resources.h"
#include "Quillon.SvgSetup.h"

namespace {

void EnsureApp()
{
  static int argc = 1;
  static char name[] = "bench_gui_messagebox";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(argc, argv);
    SetUpSvgEngine();
    RegisterGuiResources();
  }
}

std::string Line(int i)
{
  return "Line " + std::to_string(i) + ": the certificate of host-" + std::to_string(i) +
         ".example.com expires on 2027-03-15 and was issued by Example Issuing CA G2";
}

// Ends the modal loop that shows a widget once the watched widget's paint has run: the paint
// event comes to the filter first, the close is queued behind it.
class TFirstPaint : public QObject {
public:
  QObject* Target = nullptr;     // a widget, or null for any widget named like TargetName
  const char* TargetName = nullptr;
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::Paint &&
        (watched == Target || (TargetName != nullptr && watched->objectName() == TargetName))) {
      auto* dialog = qobject_cast<QDialog*>(static_cast<QWidget*>(watched)->window());
      QMetaObject::invokeMethod(dialog, [dialog] { dialog->done(0); }, Qt::QueuedConnection);
    }
    return false;
  }
};

void BM_ShowBox(benchmark::State& state)
{
  EnsureApp();
  std::string html;
  for (int i = 1; i <= 20; ++i)
    html += Line(i) + "<br>";
  TFirstPaint watch;
  watch.TargetName = "hvBody";
  qApp->installEventFilter(&watch);
  for (auto _ : state) {
    const TBoxResult r = ShowBox(InitBoxSpec(bkInformation, "Certificates", html));
    benchmark::DoNotOptimize(r.Button);
  }
  qApp->removeEventFilter(&watch);
}

void BM_QMessageBox(benchmark::State& state)
{
  EnsureApp();
  std::string text;
  for (int i = 1; i <= 20; ++i)
    text += Line(i) + "\n";
  TFirstPaint watch;
  qApp->installEventFilter(&watch);
  for (auto _ : state) {
    QMessageBox box(QMessageBox::Information, "Certificates", QString::fromStdString(text), QMessageBox::Ok);
    watch.Target = box.findChild<QLabel*>("qt_msgbox_label");
    benchmark::DoNotOptimize(box.exec());
  }
  qApp->removeEventFilter(&watch);
}

BENCHMARK(BM_ShowBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QMessageBox)->Unit(benchmark::kMillisecond);

}  // namespace
