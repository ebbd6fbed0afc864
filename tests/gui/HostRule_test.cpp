// The host rule through every path a host comes in by: the rows of the database at start, a
// configuration imported, a host list imported and the host dialog. One table of cases, each
// refused with its line on every path or taken with the address as typed and probed as its
// lookup name; and on no path does the list show two hosts whose texts read alike (ICU's
// confusable skeletons tell).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest/QTest>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "Corvane.X509.Chain.h"
#include "General.Lang.h"
#include "GUI.Commands.h"
#include "GUI.HostDialog.h"
#include "GUI.Main.h"
#include "GUI.MessageBox.h"
#include "GUI.Resources.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

namespace {

const char* const Mixed = "The address mixes scripts, digits or marks so that it can pass for another name.";
const char* const Disallowed = "The address holds characters that internationalised host names do not allow.";
const char* const Numeric =
    "A numeric address must be four numbers from 0 to 255 without leading zeros.";
const char* const TooLong =
    "The address or one of its labels is too long in its ASCII form (253 and 63 characters at most).";
const char* const NameControl = "The display name holds a control character.";
const char* const NameInvisible = "The display name holds an invisible or text-direction character.";
const char* const NameUnassigned = "The display name holds a private-use, unassigned or non-character code point.";
const char* const Unspecified = "The address 0.0.0.0 or :: names no host.";
const char* const ReadsAsApple = "The address reads as apple.example, a host already in the list.";
const char* const ReadsAsScope = "The address reads as scope.example, a host already in the list.";
const char* const ReadsAsGoogle = "The address reads as google.com, a host already in the list.";
const char* const ReadsAsI = "The address reads as i.com, a host already in the list.";
const char* const ReadsAsPaypal = "The address reads as paypal.com, a host already in the list.";
const char* const ReadsAsMyBank = "The address reads as my-bank.com, a host already in the list.";
const char* const ReadsAsWwwPaypal = "The address reads as www.paypal.com.example, a host already in the list.";
const char* const ReadsAsKot = "The address reads as kot.com, a host already in the list.";
const char* const ReadsAsJohn = "The address reads as john.com, a host already in the list.";
const char* const ReadsAsTaxi = "The address reads as \u03C4\u03B1\u03C7\u03B9.example, a host already in the list.";

struct PathCase {
  std::string typed;    // what the dialog's field or the import line's host field holds
  std::string name;     // the display name
  std::string address;  // the address as stored (the host of a URL, without its port)
  int32_t port;
  const char* problem;  // "" when the host is taken
  const char* lookup;   // the name it is probed as, when taken
  std::string shown;    // what every view shows, when not as typed (refused: VisibleHostAddress)
};

const std::vector<PathCase>& Cases()
{
  static const std::vector<PathCase> cases = {
      {"bücher.example", "Bücher", "bücher.example", 443, "", "xn--bcher-kva.example"},
      {"Straße.example", "", "Straße.example", 443, "", "xn--strae-oqa.example", "straße.example"},
      {"https://faß.de:8443/path", "", "faß.de", 8443, "", "xn--fa-hia.de"},
      {"shop.example/redir?to=https://other.example:25/", "", "shop.example", 443, "", "shop.example"},
      {"пример.испытание", "", "пример.испытание", 443, "", "xn--e1afmkfd.xn--80akhbyknj4f"},
      {"paypal.com", "", "paypal.com", 443, "", "paypal.com"},
      // Typed as its A-label, a name reads as the name it stands for: "pаypal" beside "paypal".
      {"xn--pypal-4ve.com", "", "xn--pypal-4ve.com", 443, ReadsAsPaypal, "", "xn--pypal-4ve.com"},
      {"example.com", "", "example.com", 443, "", "example.com"},
      {"a.example", "", "a.example", 443, "", "a.example"},
      {"127.0.0.1", "", "127.0.0.1", 443, "", "127.0.0.1"},
      {"p\u0430ypal.com", "", "p\u0430ypal.com", 443, Mixed, ""},
      {"ｅｘａｍｐｌｅ.com", "", "ｅｘａｍｐｌｅ.com", 443, Disallowed, ""},
      {"a\uFE0F.example", "", "a\uFE0F.example", 443, Disallowed, ""},
      {"a\U000E0100.example", "", "a\U000E0100.example", 443, Disallowed, ""},
      {"a\u034F.example", "", "a\u034F.example", 443, Disallowed, ""},
      {"a\u180B.example", "", "a\u180B.example", 443, Disallowed, ""},
      {"a\u17B4.example", "", "a\u17B4.example", 443, Disallowed, ""},
      {"\u115Fa.example", "", "\u115Fa.example", 443, Disallowed, ""},
      {"a\u3164.example", "", "a\u3164.example", 443, Disallowed, ""},
      {"a\uFFA0.example", "", "a\uFFA0.example", 443, Disallowed, ""},
      {"\u0301a.example", "", "\u0301a.example", 443, Disallowed, ""},
      {std::string(64, 'l') + ".example", "", std::string(64, 'l') + ".example", 443, TooLong, ""},
      {"127.1", "", "127.1", 443, Numeric, ""},
      {"0x7f.1", "", "0x7f.1", 443, Numeric, ""},
      {"2130706433", "", "2130706433", 443, Numeric, ""},
      {"017700000001", "", "017700000001", 443, Numeric, ""},
      {"010.0.0.1", "", "010.0.0.1", 443, Numeric, ""},
      {"0127.0.0.1", "", "0127.0.0.1", 443, Numeric, ""},
      {"999.1.1.1", "", "999.1.1.1", 443, Numeric, ""},
      {"1.2.3.4.5", "", "1.2.3.4.5", 443, Numeric, ""},
      {"named.example", "Line\u2028break", "named.example", 443, NameControl, ""},
      {"named.example", "Tag\U000E0041", "named.example", 443, NameInvisible, ""},
      {"named.example", "soft\u00ADhyphen", "named.example", 443, NameInvisible, ""},
      {"named.example", "private\uE000", "named.example", 443, NameUnassigned, ""},
      // Whole-script and same-script look-alikes: shown in their "xn--" form, and refused beside
      // the listed host they read as (two ASCII names never are: both are real).
      {"apple.example", "", "apple.example", 443, "", "apple.example"},
      {"\u0430\u0440\u0440\u04CF\u0435.example", "", "\u0430\u0440\u0440\u04CF\u0435.example", 443, ReadsAsApple, "",
       "xn--80ak6aa92e.example"},
      {"scope.example", "", "scope.example", 443, "", "scope.example"},
      {"\u0455\u0441\u043E\u0440\u0435.example", "", "\u0455\u0441\u043E\u0440\u0435.example", 443, ReadsAsScope, "",
       "xn--e1argc3h.example"},
      {"\u0441\u043E\u0441\u043E.example", "", "\u0441\u043E\u0441\u043E.example", 443, "", "xn--n1aahb.example",
       "xn--n1aahb.example"},
      {"\u03BF\u03C1\u03BF.example", "", "\u03BF\u03C1\u03BF.example", 443, "", "xn--0xaaf.example", "xn--0xaaf.example"},
      {"google.com", "", "google.com", 443, "", "google.com"},
      {"\u0261oogle.com", "", "\u0261oogle.com", 443, ReadsAsGoogle, "", "xn--oogle-qmc.com"},
      {"i.com", "", "i.com", 443, "", "i.com"},
      {"\u0131.com", "", "\u0131.com", 443, ReadsAsI, "", "xn--cfa.com"},
      {"modern.example", "", "modern.example", 443, "", "modern.example"},
      {"modem.example", "", "modem.example", 443, "", "modem.example"},
      // Shown as looked up, never as typed: capitals beyond ASCII (in lower case, "в" and "т"
      // tell names apart without being drawn as Latin letters),
      // letters ICU's confusable data leaves unmapped, a label mixing Latin with Han look-alikes,
      // and a name of one script's look-alikes under that script's top-level domain.
      {"\u0412\u0410\u0422.com", "", "\u0412\u0410\u0422.com", 443, "", "xn--80ad3c.com", "\u0432\u0430\u0442.com"},
      {"\u0441\u0430\u043F\u043E\u043F.example", "", "\u0441\u0430\u043F\u043E\u043F.example", 443, "",
       "xn--80a2acbg.example", "xn--80a2acbg.example"},
      {"g\u3007\u3007gle.com", "", "g\u3007\u3007gle.com", 443, ReadsAsGoogle, "", "xn--ggle-gx3ca.com"},
      {"\u0430\u0440\u0440\u04CF\u0435.ru", "", "\u0430\u0440\u0440\u04CF\u0435.ru", 443, "", "xn--80ak6aa92e.ru"},
      // Two names beyond ASCII that read alike ("ΤΑΧΙ" and "ТАХІ", Greek and Cyrillic): the first
      // is kept, in its letters ("χ" is drawn apart from "x"), the second refused beside it.
      {"\u03A4\u0391\u03A7\u0399.example", "", "\u03A4\u0391\u03A7\u0399.example", 443, "", "xn--mxaq5an.example",
       "\u03C4\u03B1\u03C7\u03B9.example"},
      {"\u0422\u0410\u0425\u0406.example", "", "\u0422\u0410\u0425\u0406.example", 443, ReadsAsTaxi, "",
       "xn--80a9ak2e.example"},
      {"www.paypal\u00B7com.example", "", "www.paypal\u00B7com.example", 443, Disallowed, ""},
      // A top-level domain exempts the labels of its script only when it is delegated; a script
      // is judged by its letters with the marks removed; characters that read as punctuation or
      // strokes beside Latin letters are shown in the "xn--" form and read as the punctuation;
      // words whose letters only tell two names apart are shown in their letters and refused
      // beside their twin; letters drawn as Latin ones read as them; joiners the context rules
      // allow are taken.
      {"\u0430\u0440\u0440\u04CF\u0435.\u0440\u0444", "", "\u0430\u0440\u0440\u04CF\u0435.\u0440\u0444", 443, "",
       "xn--80ak6aa92e.xn--p1ai"},
      {"\u043F\u0440\u0438\u043C\u0435\u0440.\u0443\u043A\u0440", "", "\u043F\u0440\u0438\u043C\u0435\u0440.\u0443\u043A\u0440",
       443, "", "xn--e1afmkfd.xn--j1amh"},
      {"\u043F\u0440\u0438\u043C\u0435\u0440.\u0441\u0440\u0431", "", "\u043F\u0440\u0438\u043C\u0435\u0440.\u0441\u0440\u0431",
       443, "", "xn--e1afmkfd.xn--90a3ac"},
      {"github.\u0456\u043E", "", "github.\u0456\u043E", 443, "", "github.xn--n1a1c", "github.xn--n1a1c"},
      {"\u0430\u0440\u0440\u04CF\u0435.\u0441\u043E\u043C", "", "\u0430\u0440\u0440\u04CF\u0435.\u0441\u043E\u043C", 443, "",
       "xn--80ak6aa92e.xn--l1adi", "xn--80ak6aa92e.\u0441\u043E\u043C"},
      {"\u0440\u0430\u0443\u0440\u0430\u04CF.\u0441\u043E", "", "\u0440\u0430\u0443\u0440\u0430\u04CF.\u0441\u043E", 443, "",
       "xn--80aa0cbo65f.xn--n1af", "xn--80aa0cbo65f.xn--n1af"},
      {"\u0430\u0441\u0441\u0435\u0455\u0455.\u0455\u04BB\u043E\u0440", "", "\u0430\u0441\u0441\u0435\u0455\u0455.\u0455\u04BB\u043E\u0440",
       443, "", "xn--80ak9aa5ha.xn--n1ae5d4v", "xn--80ak9aa5ha.xn--n1ae5d4v"},
      {"google.\u0570\u057D", "", "google.\u0570\u057D", 443, "", "google.xn--ebb0a", "google.xn--ebb0a"},
      {"\u0455\u0441\u043E\u0300\u0440\u0435.example", "", "\u0455\u0441\u043E\u0300\u0440\u0435.example", 443,
       ReadsAsScope, "", "xn--ksa23dzajc3j.example"},
      {"\u0440\u0430\u0301\u0443\u0440\u0430\u04CF.com", "", "\u0440\u0430\u0301\u0443\u0440\u0430\u04CF.com", 443,
       ReadsAsPaypal, "", "xn--lsa91db5dcr69g.com"},
      {"\u03B7\u03BF\u03BF\u03BA.com", "", "\u03B7\u03BF\u03BF\u03BA.com", 443, "", "xn--sxagoa.com", "xn--sxagoa.com"},
      {"my-bank.com", "", "my-bank.com", 443, "", "my-bank.com"},
      {"my\u4E00bank.com", "", "my\u4E00bank.com", 443, ReadsAsMyBank, "", "xn--mybank-cn7i.com"},
      {"my\u30FCbank.com", "", "my\u30FCbank.com", 443, ReadsAsMyBank, "", "xn--mybank-q64e.com"},
      {"www.paypal.com.example", "", "www.paypal.com.example", 443, "", "www.paypal.com.example"},
      {"www\uA71Fpaypal\uA71Fcom.example", "", "www\uA71Fpaypal\uA71Fcom.example", 443, ReadsAsWwwPaypal, "",
       "xn--wwwpaypalcom-nx66bga.example"},
      {"ab.\u4E28com", "", "ab.\u4E28com", 443, "", "ab.xn--com-958d", "ab.xn--com-958d"},
      {"abc\u5DE5.com", "", "abc\u5DE5.com", 443, "", "xn--abc-tc2f.com", "xn--abc-tc2f.com"},
      {"a\u5341b.com", "", "a\u5341b.com", 443, "", "xn--ab-545c.com", "xn--ab-545c.com"},
      {"a\u4E03b.com", "", "a\u4E03b.com", 443, "", "xn--ab-4u2c.com", "xn--ab-4u2c.com"},
      {"a\u535Cb.com", "", "a\u535Cb.com", 443, "", "xn--ab-h75c.com", "xn--ab-h75c.com"},
      {"a\u4E40b.com", "", "a\u4E40b.com", 443, "", "xn--ab-d02c.com", "xn--ab-d02c.com"},
      {"kot.com", "", "kot.com", 443, "", "kot.com"},
      {"\u043A\u043E\u0442.com", "", "\u043A\u043E\u0442.com", 443, ReadsAsKot, "", "xn--j1aim.com"},
      {"\u043A\u043E\u0442.example", "", "\u043A\u043E\u0442.example", 443, "", "xn--j1aim.example"},
      {"\u043E\u0440\u0435\u043F.example", "", "\u043E\u0440\u0435\u043F.example", 443, "", "xn--e1arec.example",
       "xn--e1arec.example"},
      {"\u0431\u0430\u043D\u043A.example", "", "\u0431\u0430\u043D\u043A.example", 443, "", "xn--80ab2al.example"},
      {"\u0440\u0430\u0431\u043E\u0442\u0430.com", "", "\u0440\u0430\u0431\u043E\u0442\u0430.com", 443, "",
       "xn--80aac6chp.com"},
      {"\u043A\u0430\u0441\u0441\u0430.example", "", "\u043A\u0430\u0441\u0441\u0430.example", 443, "",
       "xn--80aa2a3aa.example"},
      {"\u043C\u043E\u0441\u0442.com", "", "\u043C\u043E\u0441\u0442.com", 443, "", "xn--l1aeje.com"},
      {"\u043C\u043E\u0441\u043A\u0432\u0430.example", "", "\u043C\u043E\u0441\u043A\u0432\u0430.example", 443, "",
       "xn--80adxhks.example"},
      {"\u048F\u0430\u0443\u0440\u0430\u04CF.com", "", "\u048F\u0430\u0443\u0440\u0430\u04CF.com", 443, ReadsAsPaypal,
       "", "xn--80aa1cl29a2m.com"},
      {"john.com", "", "john.com", 443, "", "john.com"},
      {"\u0575\u0585\u0570\u0578.com", "", "\u0575\u0585\u0570\u0578.com", 443, ReadsAsJohn, "", "xn--ebbjk4c.com"},
      {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.ir", "", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.ir",
       443, "", "xn--mgbn2ecje63gr19l.ir", "xn--mgbn2ecje63gr19l.ir"},
      {"\u0915\u094D\u200D\u0937.in", "", "\u0915\u094D\u200D\u0937.in", 443, "", "xn--11b2ezcw70k.in",
       "xn--11b2ezcw70k.in"},
      // Characters that normalise to ASCII punctuation, hyphens at a label's ends, addresses
      // that name no host, and IPv6 literals as the resolver reads them.
      {"a\u037Eb.example", "", "a\u037Eb.example", 443, Disallowed, ""},
      {"a\u1FEFb.example", "", "a\u1FEFb.example", 443, Disallowed, ""},
      {"-lead.example", "", "-lead.example", 443, NotHostAddressText, ""},
      {"trail-.example", "", "trail-.example", 443, NotHostAddressText, ""},
      {"0.0.0.0", "", "0.0.0.0", 443, Unspecified, ""},
      {"::ffff:127.0.0.1", "", "::ffff:127.0.0.1", 443, "", "::ffff:127.0.0.1"},
      {"[1:2:3:4:5:6:7::8]", "", "1:2:3:4:5:6:7::8", 443, NotHostAddressText, ""},
  };
  return cases;
}

// Types any text, one key event per character, characters beyond the BMP included.
void TypeText(QWidget* w, const std::string& text)
{
  w->setFocus();
  for (const char32_t c : QString::fromStdString(text).toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
    QApplication::sendEvent(w, &release);
  }
}

class HostRulePaths : public ::testing::Test {
protected:
  void SetUp() override
  {
    guitest::EnsureApp();
    RegisterGuiResources();
    Settings().SetBool("ALERT_NOTIFICATIONS", false);
    Settings().SetBool("AUTO_UPDATE", false);
    Settings().Save();
    Language().SelectLanguage("English");
    guitest::RemoveAllHosts(HostManager());
    SetCommandErrorHandler([this](const std::string& message) { errors.push_back(message); });
    SetBoxTestHandler([this](const TBoxSpec& spec) {
      boxes.push_back(spec.Html);
      TBoxResult result;
      result.Button = 0;
      return result;
    });
  }

  void TearDown() override
  {
    form.reset();
    SetCommandErrorHandler({});
    SetFileChooser({});
    SetBoxTestHandler({});
    guitest::RemoveAllHosts(HostManager());
  }

  void MakeForm()
  {
    TCheckWorkerOptions options;
    options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
    options.Probe = [this](TCertChecker&, TCertCheckResult& result, const std::string& address, int32_t, int32_t) {
      std::lock_guard<std::mutex> guard(lock);
      probed.insert(address);
      result.Status = TCertStatus::csUnreachable;
      result.ErrorMessage = "not probed in this test";
    };
    form = std::make_unique<TfmMain>(options);
    form->tmRefresh->stop();
    form->show();
    QCoreApplication::processEvents();
  }

  // Until the worker has nothing left to check.
  void WaitForChecks()
  {
    const bool ended = guitest::WaitUntil([&] {
      bool checking = false;
      int32_t done = 0, total = 0;
      TDateTime due = 0;
      HostManager().GetProgress(checking, done, total, due);
      bool pending = false;
      for (const THostSnapshot& s : HostManager().GetSnapshots())
        pending |= !s.Enabled ? false : s.Status == TCertStatus::csPending || s.Status == TCertStatus::csChecking;
      return !checking && !pending;
    });
    ASSERT_TRUE(ended) << "the checks did not end";
  }

  // The list after a path that kept the refused rows (the database, a configuration): every
  // case is there, a refused one with its reason, shown in a form that cannot pass for another
  // name and never probed; the others as typed, probed.
  void ExpectEveryRowWithItsVerdict(const std::string& path)
  {
    SCOPED_TRACE(path);
    WaitForChecks();
    const std::vector<THostSnapshot> shown = HostManager().GetSnapshots();
    ASSERT_EQ(shown.size(), Cases().size());
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < shown.size(); ++i) {
      const PathCase& c = Cases()[i];
      SCOPED_TRACE(c.typed + " / " + c.name);
      const bool refused = *c.problem != 0;
      EXPECT_EQ(shown[i].Port, c.port);
      if (refused) {
        EXPECT_EQ(shown[i].ErrorMessage, c.problem);
        EXPECT_EQ(shown[i].Address, c.shown.empty() ? VisibleHostAddress(c.address) : c.shown);
        EXPECT_EQ(probed.count(c.address), 0u) << "a refused row was probed";
      } else {
        EXPECT_EQ(shown[i].Address, c.shown.empty() ? c.address : c.shown);
        EXPECT_EQ(shown[i].DisplayName, c.name);
        EXPECT_EQ(probed.count(c.address), 1u);
        EXPECT_EQ(HostLookupName(c.address), c.lookup);
      }
    }
    ExpectNoTwoHostsReadAlike();
  }

  // The list after a path that refuses at the door (the host dialog, a host list): exactly the
  // taken cases, as typed.
  void ExpectTheTakenCasesOnly(const std::string& path)
  {
    SCOPED_TRACE(path);
    WaitForChecks();
    std::vector<std::string> expected, shownExpected, shown;
    for (const PathCase& c : Cases())
      if (*c.problem == 0) {
        expected.push_back(c.address + ":" + std::to_string(c.port) + "=" + c.name);
        shownExpected.push_back(c.shown.empty() ? c.address : c.shown);
      }
    EXPECT_EQ(guitest::HostsText(HostManager()), expected);
    for (const THostSnapshot& s : HostManager().GetSnapshots())
      shown.push_back(s.Address);
    EXPECT_EQ(shown, shownExpected);
    std::lock_guard<std::mutex> guard(lock);
    for (const PathCase& c : Cases())
      if (*c.problem == 0)
        EXPECT_EQ(probed.count(c.address), 1u) << c.address;
    ExpectNoTwoHostsReadAlike();
  }

  // No two hosts of the list, probed as different names, whose shown addresses have the same
  // confusable skeleton once compatibility forms and case are folded (full-width letters read
  // as the letters they stand for), unless both are plain ASCII: "modern" and "modem" are two
  // real names, each read as what it is.
  void ExpectNoTwoHostsReadAlike()
  {
    auto ascii = [](const std::string& text) {
      return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* checker = uspoof_open(&status);
    const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> bySkeleton;  // skeleton: key, address
    for (const THostSnapshot& s : HostManager().GetSnapshots()) {
      UChar text[1024], folded[2048];
      char skeleton[4096];
      int32_t length = 0;
      status = U_ZERO_ERROR;
      u_strFromUTF8(text, 1024, &length, s.Address.c_str(), -1, &status);
      length = unorm2_normalize(fold, text, length, folded, 2048, &status);
      uspoof_getSkeleton(checker, 0, folded, length, text, 1024, &status);
      u_strToUTF8(skeleton, sizeof skeleton, nullptr, text, -1, &status);
      ASSERT_TRUE(U_SUCCESS(status)) << s.Address;
      const std::string key = HostAddressKey(s.Address) + ":" + std::to_string(s.Port);
      auto& alike = bySkeleton[std::string(skeleton) + ":" + std::to_string(s.Port)];
      for (const auto& [otherKey, other] : alike)
        if (otherKey != key && !(ascii(other) && ascii(s.Address)))
          ADD_FAILURE() << "\"" << s.Address << "\" reads as \"" << other << "\"";
      alike.emplace_back(key, s.Address);
    }
    uspoof_close(checker);
  }

  void ClearProbes()
  {
    std::lock_guard<std::mutex> guard(lock);
    probed.clear();
  }

  std::unique_ptr<TfmMain> form;
  std::mutex lock;
  std::set<std::string> probed;
  std::vector<std::string> errors;
  std::vector<std::string> boxes;
  wltest::TempDir dir;
};

TEST_F(HostRulePaths, EveryPathRefusesOrTakesTheSameHostsAndShowsNoTwoAlike)
{
  size_t refusedCount = 0;
  for (const PathCase& c : Cases())
    refusedCount += *c.problem != 0;

  // The database at start: rows another tool or an older build wrote.
  {
    TSQLiteLock dbLock(DB());
    for (const PathCase& c : Cases()) {
      DB().Prepare("INSERT INTO HOST (ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER) VALUES (:A, :N, :P, 1, :S)");
      DB().BindText("A", c.address);
      DB().BindText("N", c.name);
      DB().BindInt("P", c.port);
      DB().BindInt("S", static_cast<int32_t>(&c - Cases().data()));
      DB().ExecPrepared();
      DB().Finalize();
    }
  }
  MakeForm();  // loads the hosts as the program's start does
  ExpectEveryRowWithItsVerdict("database at start");
  std::filesystem::create_directories("screenshots");
  form->SetView(0);
  form->RefreshViews();
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->grab().save("screenshots/host-rule-database-rows.png"));
  // The rows shown in their "xn--" form: the look-alikes refused beside the names they read as,
  // the whole-script names taken, and the mixed-script rows.
  QTest::keyClicks(form->FTableFilter, "xn--");
  const QSize size = form->size();
  form->resize(size.width(), 1100);
  form->RefreshViews();
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->grab().save("screenshots/host-rule-rows-shown-as-ace.png"));
  form->FTableFilter->clear();
  form->resize(size);

  // A configuration of the same rows, imported over another list.
  const std::string configuration = (dir / "configuration.db").string();
  {
    TSQLiteLock dbLock(DB());
    DB().Backup(configuration, true);
  }
  guitest::RemoveAllHosts(HostManager());
  HostManager().AddHost("other.example", 443, "");
  ClearProbes();
  SetFileChooser([&](TFileDialogSpec& spec) {
    spec.FileName = configuration;
    return true;
  });
  form->acImportConfig->trigger();
  ASSERT_TRUE(errors.empty()) << errors[0];
  ExpectEveryRowWithItsVerdict("configuration import");

  // A host list of the same cases: a CSV line each, host, no port, name.
  guitest::RemoveAllHosts(HostManager());
  ClearProbes();
  const std::filesystem::path list = dir / "hosts.csv";
  {
    std::ofstream out(list, std::ios::binary);
    for (const PathCase& c : Cases())
      out << "\"" << c.typed << "\",,\"" << c.name << "\"\n";
  }
  SetFileChooser([&](TFileDialogSpec& spec) {
    spec.FileName = list.string();
    return true;
  });
  boxes.clear();
  form->acImportHosts->trigger();
  ASSERT_TRUE(errors.empty()) << errors[0];
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Skipped " + std::to_string(refusedCount) + " lines"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find(std::string("xn--80ak6aa92e.example: ") + ReadsAsApple), std::string::npos) << boxes[0];
  ExpectTheTakenCasesOnly("host-list import");
  // The duplicate check compares the names as they are looked up.
  {
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    out << "BÜCHER.example\nXN--BCHER-KVA.example\nSTRASSE.example\n";
  }
  boxes.clear();
  form->acImportHosts->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Imported 1 host."), std::string::npos) << boxes[0];  // strasse is not straße
  guitest::RemoveAllHosts(HostManager());

  // The host dialog: each case typed; refused with its line and OK disabled, or added.
  ClearProbes();
  for (const PathCase& c : Cases()) {
    SCOPED_TRACE(c.typed + " / " + c.name);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      seen = true;
      TypeText(d->leDisplayName, c.name);
      TypeText(d->leAddress, c.typed);
      EXPECT_EQ(d->lbProblem->text().toStdString(), c.problem);
      EXPECT_EQ(d->btOK->isEnabled(), *c.problem == 0);
      EXPECT_EQ(d->sePort->value(), c.port);
      if (std::string(c.problem) == Mixed)
        EXPECT_TRUE(d->grab().save("screenshots/host-rule-dialog-mixed-script.png"));
      if (std::string(c.problem) == ReadsAsApple)
        EXPECT_TRUE(d->grab().save("screenshots/host-rule-dialog-look-alike.png"));
      QTest::mouseClick(*c.problem == 0 ? d->btOK : d->btCancel, Qt::LeftButton);
    });
    THost* added = ShowAddHostDialog(form.get());
    EXPECT_TRUE(seen);
    EXPECT_EQ(added != nullptr, *c.problem == 0);
    if (added != nullptr)
      HostManager().RequestHostCheck(added->ID);
  }
  ExpectTheTakenCasesOnly("host dialog");

  // What the views and the reports show is the name as typed.
  const std::filesystem::path report = dir / "report.csv";
  SaveHostReport(report.string(), 2, HostManager().GetSnapshots());
  const std::string csv = wltest::ReadFileText(report);
  EXPECT_NE(csv.find("bücher.example"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("xn--bcher-kva"), std::string::npos) << csv;
  // A whole-script look-alike in its "xn--" form.
  EXPECT_NE(csv.find("xn--n1aahb.example"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("\u0441\u043E\u0441\u043E"), std::string::npos) << csv;
}

}  // namespace

namespace {

// Every reason the host rule gives fits the host dialog's line for it in every language: two
// lines, the second beside the empty left part of the buttons' panel.
TEST(HostRuleTexts, EveryReasonFitsTheDialogInEveryLanguage)
{
  guitest::EnsureApp();
  TfmHostDialog d(nullptr);
  d.show();
  const std::vector<std::string> reasons = {
      Mixed, Disallowed, Numeric, TooLong, NameControl, NameInvisible, NameUnassigned,
      NotHostAddressText, PortRangeText, "The address holds an invisible or text-direction character.",
      "The address holds a control character.", Unspecified, LookalikeText};
  std::vector<std::string> languages;
  Language().GetLanguageNames(languages);
  ASSERT_EQ(languages.size(), 26u);
  const QFontMetrics metrics(d.lbProblem->font());
  const QRect room = d.lbProblem->geometry();
  for (const std::string& language : languages) {
    Language().SelectLanguage(language);
    for (const std::string& reason : reasons) {
      const QString text = QString::fromStdString(Language().Translate(reason));
      const QRect used = metrics.boundingRect(QRect(0, 0, room.width(), 1000), Qt::TextWordWrap, text);
      EXPECT_LE(used.height(), room.height()) << language << ": " << text.toStdString();
    }
  }
  Language().SelectLanguage("Russian");
  d.leAddress->setText("127.1");
  EXPECT_TRUE(d.grab().save("screenshots/host-rule-dialog-number-russian.png"));
  Language().SelectLanguage("English");
}

}  // namespace
