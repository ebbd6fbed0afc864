/*
 * Gives the layout tests real text by measuring and drawing it on a canvas that each RealText owns
 * behind impl_. A font leaves GetFont as a void* that holds the canvas's handle, and Handle turns
 * it back before TextWidth or DrawPicture passes it on. EnsureGuiApp makes the QGuiApplication
 * that Qt needs for fonts, so it has to run before text is measured or drawn.
 */
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <filesystem>

#include "Quillon.Canvas.D2D.h"

namespace layouttest {

// RealTextContainer.h declares the same class and is not included here, so a member changed in one
// place has to change in the other, in the same order.
class RealText {
public:
  RealText();
  ~RealText();
  TQuillonCanvas* Canvas();
  void* GetFont(const TQuillonFontDescription& d, TQuillonFontMetrics& m);
  float TextWidth(const std::string& text, void* font);
  struct Placed {
    std::string Text;
    void* Font = nullptr;
    TQuillonPosition Rect;
  };
  void DrawPicture(const std::vector<Placed>& words, const std::vector<TQuillonPosition>& outlines,
                   const std::string& path);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct RealText::Impl {
  TQuillonD2DCanvas Canvas;
};

namespace {

TQuillonFontHandle Handle(void* font) { return static_cast<TQuillonFontHandle>(reinterpret_cast<uintptr_t>(font)); }

}  // namespace

RealText::RealText() : impl_(std::make_unique<Impl>()) {}

RealText::~RealText() = default;

TQuillonCanvas* RealText::Canvas() { return &impl_->Canvas; }

void* RealText::GetFont(const TQuillonFontDescription& d, TQuillonFontMetrics& m)
{
  return reinterpret_cast<void*>(static_cast<uintptr_t>(impl_->Canvas.GetFont(d, m)));
}

float RealText::TextWidth(const std::string& text, void* font) { return impl_->Canvas.TextWidth(text, Handle(font)); }

void RealText::DrawPicture(const std::vector<Placed>& words, const std::vector<TQuillonPosition>& outlines,
                           const std::string& path)
{
  QImage img(800, 760, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter painter(&img);
  impl_->Canvas.BeginPaint(&painter);
  for (const Placed& w : words)
    impl_->Canvas.DrawText(w.Text, Handle(w.Font), TQuillonWebColor::Black(), w.Rect.X, w.Rect.Y,
                           w.Rect.Width + 8, w.Rect.Height);
  // The canvas must let go of the painter before the outlines are drawn with it directly.
  impl_->Canvas.EndPaint();
  painter.setPen(QColor(220, 0, 0));
  for (const TQuillonPosition& r : outlines)
    painter.drawRect(QRectF(r.X, r.Y, r.Width, r.Height));
  painter.end();
  // QImage::save does not create missing folders.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  img.save(QString::fromStdString(path));
}

void EnsureGuiApp()
{
  // QGuiApplication keeps references to argc and argv, so they are static to live as long as it
  // does.
  static int argc = 1;
  static char name[] = "tests_layout";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr)
    new QGuiApplication(argc, argv);  // lives until the process ends
}

}  // namespace layouttest

// Fontconfig keeps a few allocations of its configuration for the life of the process and never
// frees them (the font database is never finalised): not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}
