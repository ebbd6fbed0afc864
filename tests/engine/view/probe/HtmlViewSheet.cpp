// An HTML view in a real window, scrolled down by one wheel notch with its overlay bar showing,
// saved as a screenshot of the screen. Run by hand under a virtual display:
//   xvfb-run -a -s "-screen 0 640x420x24" build-test/tests/engine/view/htmlview_sheet OUT.png
#include "Quillon.HtmlView.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdio>

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: htmlview_sheet OUT.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("HTML view");
  auto* layout = new QVBoxLayout(&window);
  auto* view = new TQuillonHtmlView(&window);
  view->setMinimumSize(600, 380);
  layout->addWidget(view);
  view->SetHtml(
      "<!DOCTYPE html><html><head><style>"
      "body{margin:16px;background:#f4f6f8}"
      ".card{margin:0 0 12px 0;height:70px;border:2px solid #4a6fa5;border-radius:8px;background:#fff}"
      ".ok{height:24px;margin-bottom:12px;background:linear-gradient(to right,#2e7d32,#c8e6c9)}"
      ".warn{height:40px;margin-bottom:12px;border-left:6px solid #e65100;background:#fff3e0}"
      "</style></head><body>"
      "<div class=card></div><div class=ok></div><div class=warn></div><div class=card></div>"
      "<div class=ok></div><div class=card></div><div class=warn></div><div class=card></div>"
      "<div class=card></div></body></html>");
  window.move(0, 0);
  window.show();
  QTimer::singleShot(300, [&] {
    const QPoint at = view->rect().center();
    QWheelEvent wheel(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    view->repaint();
  });
  QTimer::singleShot(700, [&] {
    const QPixmap shot = window.screen()->grabWindow(0, 0, 0, window.frameGeometry().width(),
                                                     window.frameGeometry().height());
    shot.save(QString::fromLocal8Bit(argv[1]));
    app.quit();
  });
  return app.exec();
}
