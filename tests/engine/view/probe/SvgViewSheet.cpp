// The spinner in three SVG views of one real window, at 0, 0.4 and 0.8 s, saved as a screenshot
// of the screen. Run by hand under a virtual display:
//   xvfb-run -a -s "-screen 0 640x300x24" build-test/tests/engine/view/svgview_sheet OUT.png
#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Quillon.SvgView.h"

namespace {

uint64_t g_now = 1000000;
uint64_t Now() { return g_now; }

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: svgview_sheet PICTURE.svg OUT.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();

  QWidget window;
  window.setWindowTitle("SVG views");
  auto* layout = new QHBoxLayout(&window);
  TQuillonSvgView* views[3];
  for (int i = 0; i < 3; ++i) {
    views[i] = new TQuillonSvgView(&window);
    views[i]->Player().Now = Now;
    views[i]->setMinimumSize(180, 180);
    views[i]->SetColorInner(clWhite);
    views[i]->SetColorInnerBorder(clGray);
    views[i]->SetBorderStyle(TBorderStyle::bsSingle);
    views[i]->Lines().SetText(text.str());
    layout->addWidget(views[i]);
  }
  window.move(0, 0);
  window.show();
  // Each view loads at its first paint; then its own clock is moved on by 0.4 s per view.
  QTimer::singleShot(300, [&] {
    for (int i = 0; i < 3; ++i) {
      views[i]->Player().SetPaused(true);
      views[i]->Player().Cursor->ElapsedMs = 400.0 * i;
      views[i]->repaint();
    }
  });
  QTimer::singleShot(800, [&] {
    const QPixmap shot = window.screen()->grabWindow(0, 0, 0, window.frameGeometry().width(),
                                                     window.frameGeometry().height());
    shot.save(QString::fromLocal8Bit(argv[2]));
    app.quit();
  });
  return app.exec();
}
