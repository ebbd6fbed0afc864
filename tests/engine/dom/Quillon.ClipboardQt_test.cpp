// Copy, cut and paste of the text controls through a clipboard on the desktop clipboard
// (QClipboard in its Clipboard mode, never the selection), non-ASCII text included.
#include <QClipboard>
#include <QGuiApplication>

#include "ControlFixture.h"
#include "PixelCanvas.h"
#include "Quillon.Clipboard.h"
#include "Quillon.ElTextInput.h"
#include "Quillon.KeyCodes.h"

using namespace domtest;

namespace {

class QtClipboard : public TQuillonClipboard {
public:
  std::string GetText() override
  {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard).toStdString();
  }
  void SetText(std::string_view text) override
  {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                                          QClipboard::Clipboard);
  }
};

class ClipboardQt : public ControlFixture {
protected:
  void SetUp() override
  {
    FreePixelCanvas(CreatePixelCanvas());  // makes sure the application exists
    SetClipboard(&board);
  }
  void TearDown() override { SetClipboard(nullptr); }
  QtClipboard board;
};

}  // namespace

TEST_F(ClipboardQt, CopyCutAndPasteRoundTrip)
{
  Load("<input id=a value='Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x94\x92'><textarea id=b></textarea>"
       "<input id=p type=password value=secret>");
  auto* a = Get<TQuillonElTextBase>("a");
  auto* b = Get<TQuillonElTextBase>("b");
  a->OnKeyDown(qkA, qsCtrl);
  ASSERT_TRUE(a->OnKeyDown(qkC, qsCtrl));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x94\x92"));
  ASSERT_TRUE(b->OnKeyDown(qkV, qsCtrl));
  EXPECT_EQ(b->Value, a->Value);
  // Cut the euro sign and the lock, paste them in front.
  a->SelAnchor = 8;
  a->SelEnd = static_cast<int32_t>(a->Value.size());
  a->Caret = a->SelEnd;
  ASSERT_TRUE(a->OnKeyDown(qkX, qsCtrl));
  EXPECT_EQ(a->Value, "Gr\xC3\xBC\xC3\x9F" "e ");
  a->Caret = 0;
  ASSERT_TRUE(a->OnKeyDown(qkV, qsCtrl));
  EXPECT_EQ(a->Value, "\xE2\x82\xAC \xF0\x9F\x94\x92Gr\xC3\xBC\xC3\x9F" "e ");
  // Lines come back as they went in.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("one\r\ntwo"));
  b->Value.clear();
  b->Caret = 0;
  b->OnKeyDown(qkV, qsCtrl);
  EXPECT_EQ(b->Value, "one\ntwo");
  // A password field refuses copy and cut.
  auto* p = Get<TQuillonElTextBase>("p");
  p->OnKeyDown(qkA, qsCtrl);
  EXPECT_FALSE(p->OnKeyDown(qkC, qsCtrl));
  EXPECT_FALSE(p->OnKeyDown(qkX, qsCtrl));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("one\r\ntwo"));
  EXPECT_EQ(p->Value, "secret");
}

TEST(Clipboard, TheDefaultKeepsTextInMemory)
{
  SetClipboard(nullptr);
  Clipboard().SetText("caf\xC3\xA9");
  EXPECT_EQ(Clipboard().GetText(), "caf\xC3\xA9");
}
