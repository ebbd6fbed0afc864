// Paints the check-box and radio-button images of the dark look: CHECK_ON_n, CHECK_OFF_n,
// RADIO_ON_n and RADIO_OFF_n for n = 16, 20, 24, 28 and 32, as PNG files in the given folder.
// Built and run by scripts/make-check-images; the results are committed in resources/.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace {

// Face and outline paint the unchecked state, the two accent colours the checked one; the mark is
// drawn over the accent.
const QColor kFace(42, 42, 42);
const QColor kOutline(170, 170, 170);
const QColor kAccent(42, 130, 218);
const QColor kAccentEdge(74, 153, 232);
const QColor kMark(255, 255, 255);

QImage Blank(int size)
{
  QImage image(size, size, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it must be cleared before painting; the alpha channel
  // keeps the surroundings of the shape transparent.
  image.fill(Qt::transparent);
  return image;
}

// The box or circle fills the middle 13/16 of the image, like the small controls it stands for.
QRectF Frame(int size, qreal pen)
{
  // The stroke is centred on the rectangle's edge, so half a pen is taken off each side. For size
  // 16 and pen 1 the box is 13 and the offset 1.5: the rectangle runs from 2 to 14, and the
  // stroke's outer edge from 1.5 to 14.5.
  const qreal box = size * 13.0 / 16.0;
  const qreal off = (size - box) / 2.0;
  return QRectF(off + pen / 2, off + pen / 2, box - pen, box - pen);
}

QImage CheckBox(int size, bool on)
{
  QImage image = Blank(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal pen = size / 16.0;
  const QRectF r = Frame(size, pen);
  const qreal radius = size / 8.0;
  p.setPen(QPen(on ? kAccentEdge : kOutline, pen));
  p.setBrush(on ? kAccent : kFace);
  p.drawRoundedRect(r, radius, radius);
  if (on) {
    QPainterPath mark;
    // The tick's points are fractions of the frame, so it scales with the image. At size 16 they
    // are (4.64, 8.24), (7.04, 10.64) and (11.36, 5.6).
    mark.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
    mark.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.72);
    mark.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
    p.setPen(QPen(kMark, size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath would otherwise also fill the open tick with the current brush.
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
  }
  return image;
}

QImage RadioButton(int size, bool on)
{
  QImage image = Blank(size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal pen = size / 16.0;
  const QRectF r = Frame(size, pen);
  p.setPen(QPen(on ? kAccentEdge : kOutline, pen));
  p.setBrush(on ? kAccent : kFace);
  p.drawEllipse(r);
  if (on) {
    // At size 16 the frame is 12 wide and the dot 4.56, centred on (8, 8).
    const qreal dot = r.width() * 0.38;
    p.setPen(Qt::NoPen);
    p.setBrush(kMark);
    p.drawEllipse(QRectF(r.center().x() - dot / 2, r.center().y() - dot / 2, dot, dot));
  }
  return image;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int size : {16, 20, 24, 28, 32}) {
    const QString n = QString::number(size);
    // The first failed save skips the rest of its size and ends the program with 1; images already
    // written stay in the folder.
    const bool ok = CheckBox(size, true).save(folder + "/CHECK_ON_" + n + ".png") &&
                    CheckBox(size, false).save(folder + "/CHECK_OFF_" + n + ".png") &&
                    RadioButton(size, true).save(folder + "/RADIO_ON_" + n + ".png") &&
                    RadioButton(size, false).save(folder + "/RADIO_OFF_" + n + ".png");
    if (!ok) {
      std::fprintf(stderr, "cannot write the images of size %d\n", size);
      return 1;
    }
  }
  return 0;
}
