// How host names are shown and what they read as: the display policy step by step, and a census
// over every code point and every pair of ICU's confusable data that no name shown with
// characters beyond ASCII reads as an ASCII name.
#include "Core.Host.h"
#include "Core.HostDisplay.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base.Unicode.h"

namespace {

const char* const Disallowed = "The address holds characters that internationalised host names do not allow.";

bool IsAscii(std::string_view text)
{
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Utf8(char32_t c)
{
  std::string out;
  AppendUtf8(out, c);
  return out;
}

std::string Utf8(const std::u32string& text)
{
  std::string out;
  for (char32_t c : text)
    AppendUtf8(out, c);
  return out;
}

std::u32string Points(std::string_view text)
{
  std::u32string out;
  for (size_t at = 0; at < text.size();)
    out += DecodeUtf8(text, at);
  return out;
}

std::vector<std::string_view> Labels(std::string_view name)
{
  std::vector<std::string_view> labels;
  for (size_t pos = 0;;) {
    const size_t dot = name.find('.', pos);
    labels.push_back(name.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
    if (dot == std::string_view::npos)
      return labels;
    pos = dot + 1;
  }
}

const char* StepName(THostLabelShow step)
{
  static const char* const names[] = {"Unicode",   "not converted", "not allowed", "mixed scripts",    "mixed numbers",
                                      "invisible", "unusual",       "punctuation", "mixed confusable", "whole script"};
  return names[static_cast<int>(step)];
}

// The display policy, one case for each step: a label is shown in Unicode only when it passes
// them all, else in its "xn--" form, whether typed in Unicode or as its A-label. A step the host
// rule refuses at the door as well is shown through the refused name's form.
TEST(HostDisplay, EachStepOfTheDisplayPolicy)
{
  struct Case {
    std::string address;  // typed
    const char* problem;  // the host rule's answer
    std::string label;    // the first label as looked up
    std::string tld;      // the last label as looked up
    THostLabelShow step;  // the display policy's for the first label
    std::string shown;
  } cases[] = {
      {"b\u00FCcher.example", "", "xn--bcher-kva", "example", THostLabelShow::hlsUnicode, "b\u00FCcher.example"},
      {"\u4F8B\u5B50.\u6D4B\u8BD5", "", "xn--fsqu00a", "xn--0zwm56d", THostLabelShow::hlsUnicode,
       "\u4F8B\u5B50.\u6D4B\u8BD5"},
      {"\u65E5\u672Cabc.example", "", "xn--abc-s08fl0d", "example", THostLabelShow::hlsUnicode,
       "\u65E5\u672Cabc.example"},  // ASCII Latin with Han
      {"col\u00B7legi.example", "", "xn--collegi-xma", "example", THostLabelShow::hlsUnicode,
       "col\u00B7legi.example"},  // the middle dot between two "l"
      // A label of one script's Latin look-alikes under a top-level domain of that script.
      {"\u0430\u0440\u0440\u04CF\u0435.ru", "", "xn--80ak6aa92e", "ru", THostLabelShow::hlsUnicode,
       "\u0430\u0440\u0440\u04CF\u0435.ru"},
      {"\u0441\u043E\u0441\u043E.\u0440\u0444", "", "xn--n1aahb", "xn--p1ai", THostLabelShow::hlsUnicode,
       "\u0441\u043E\u0441\u043E.\u0440\u0444"},
      {"\u03BF\u03C1\u03BF.gr", "", "xn--0xaaf", "gr", THostLabelShow::hlsUnicode, "\u03BF\u03C1\u03BF.gr"},
      // The steps, in order.
      {"xn--zz.example", Disallowed, "xn--zz", "example", THostLabelShow::hlsNotConverted, "xn--zz.example"},
      {"\u0261oogle.com", "", "xn--oogle-qmc", "com", THostLabelShow::hlsNotAllowed, "xn--oogle-qmc.com"},
      {"xn--pypal-4ve.com", "", "xn--pypal-4ve", "com", THostLabelShow::hlsMixedScripts, "xn--pypal-4ve.com"},
      {"caf\u00E9\u65E5\u672C.example", "", "xn--caf-dma4730kcvb", "example", THostLabelShow::hlsMixedScripts,
       "xn--caf-dma4730kcvb.example"},  // a Latin letter beyond ASCII with Han
      {"xn--2-izd.example", "", "xn--2-izd", "example", THostLabelShow::hlsMixedNumbers, "xn--2-izd.example"},
      {"xn--9ca68h.example", "", "xn--9ca68h", "example", THostLabelShow::hlsInvisible, "xn--9ca68h.example"},
      {"www.paypal\u00B7com.example", Disallowed, "xn--paypalcom-5pa", "example", THostLabelShow::hlsUnusual,
       "www.xn--paypalcom-5pa.example"},
      {"g\u3007\u3007gle.com", "", "xn--ggle-gx3ca", "com", THostLabelShow::hlsMixedConfusable, "xn--ggle-gx3ca.com"},
      {"\u0430\u0440\u0440\u04CF\u0435.example", "", "xn--80ak6aa92e", "example", THostLabelShow::hlsWholeScript,
       "xn--80ak6aa92e.example"},
      {"\u0431\u0431.ru", "", "xn--90aa", "ru", THostLabelShow::hlsWholeScript, "xn--90aa.ru"},  // reads as "66"
      // "з" reads as "3" beside a listed twin only: drawn, it is no digit.
      {"\u0437\u0431.ru", "", "xn--90al", "ru", THostLabelShow::hlsUnicode, "\u0437\u0431.ru"},
      {"\u0430\u0440\u0440\u04CF\u0435", "", "xn--80ak6aa92e", "", THostLabelShow::hlsWholeScript,
       "xn--80ak6aa92e"},  // a name of one label has no top-level domain to be of its script
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(HostProblem(c.address, 443, ""), c.problem);
    std::string uLabel;
    const THostLabelShow step = JudgeShownLabel(c.label, c.tld, uLabel);
    EXPECT_STREQ(StepName(step), StepName(c.step));
    EXPECT_EQ(ShownHostAddress(c.address, false), c.shown);
    EXPECT_EQ(VisibleHostAddress(c.address), c.shown);
    THost host;
    host.Address = c.address;
    EXPECT_EQ(JudgeHost(host), c.problem);
    EXPECT_EQ(host.ShownAddress(), c.shown);
    EXPECT_EQ(host.Address, c.address);
  }
}

// A name shown label by label: a top-level domain exempts the labels of its script only when it
// is delegated (or one of the script's country codes), itself included; a script is judged by
// its letters with the marks removed; characters that read as punctuation beside Latin letters
// are shown in the "xn--" form; everyday words whose letters only tell names apart are shown in
// their letters; and the joiners IDNA2008 allows are taken.
TEST(HostDisplay, NamesShownByTheScriptSteps)
{
  using S = THostLabelShow;
  struct Case {
    std::string typed;
    std::string shown;
    size_t judged;  // the label whose step is named
    THostLabelShow step;
  } cases[] = {
      // Top-level domains.
      {"\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444", "\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444", 0,
       S::hlsUnicode},
      {"\u043F\u0440\u0438\u043C\u0435\u0440.\u0443\u043A\u0440", "\u043F\u0440\u0438\u043C\u0435\u0440.\u0443\u043A\u0440",
       0, S::hlsUnicode},
      {"\u043F\u0440\u0438\u043C\u0435\u0440.\u0441\u0440\u0431", "\u043F\u0440\u0438\u043C\u0435\u0440.\u0441\u0440\u0431",
       0, S::hlsUnicode},
      {"\u0430\u0440\u0440\u04CF\u0435.\u0443\u043A\u0440", "\u0430\u0440\u0440\u04CF\u0435.\u0443\u043A\u0440", 0,
       S::hlsUnicode},
      {"\u0430\u0440\u0440\u04CF\u0435.xn--p1ai", "\u0430\u0440\u0440\u04CF\u0435.\u0440\u0444", 0, S::hlsUnicode},
      {"github.\u0456\u043E", "github.xn--n1a1c", 1, S::hlsWholeScript},
      {"\u0430\u0440\u0440\u04CF\u0435.\u0441\u043E\u043C", "xn--80ak6aa92e.\u0441\u043E\u043C", 0, S::hlsWholeScript},
      {"\u0440\u0430\u0443\u0440\u0430\u04CF.\u0441\u043E", "xn--80aa0cbo65f.xn--n1af", 0, S::hlsWholeScript},
      {"\u0430\u0441\u0441\u0435\u0455\u0455.\u0455\u04BB\u043E\u0440", "xn--80ak9aa5ha.xn--n1ae5d4v", 1,
       S::hlsWholeScript},
      {"google.\u0570\u057D", "google.xn--ebb0a", 1, S::hlsWholeScript},
      // Marks removed where a script is judged; Latin keeps its own.
      {"\u0455\u0441\u043E\u0300\u0440\u0435.example", "xn--ksa23dzajc3j.example", 0, S::hlsWholeScript},
      {"\u0440\u0430\u0301\u0443\u0440\u0430\u04CF.com", "xn--lsa91db5dcr69g.com", 0, S::hlsWholeScript},
      {"\u03B7\u03BF\u03BF\u03BA.com", "xn--sxagoa.com", 0, S::hlsWholeScript},
      {"b\u00FCcher.example", "b\u00FCcher.example", 0, S::hlsUnicode},
      // Characters that read as punctuation or strokes beside Latin letters.
      {"my\u4E00bank.com", "xn--mybank-cn7i.com", 0, S::hlsPunctuation},
      {"ab.\u4E28com", "ab.xn--com-958d", 1, S::hlsPunctuation},
      {"abc\u5DE5.com", "xn--abc-tc2f.com", 0, S::hlsPunctuation},
      {"a\u5341b.com", "xn--ab-545c.com", 0, S::hlsPunctuation},
      {"a\u4E03b.com", "xn--ab-4u2c.com", 0, S::hlsPunctuation},
      {"a\u535Cb.com", "xn--ab-h75c.com", 0, S::hlsPunctuation},
      {"a\u4E40b.com", "xn--ab-d02c.com", 0, S::hlsPunctuation},
      {"my\u30FCbank.com", "xn--mybank-q64e.com", 0, S::hlsPunctuation},
      {"a\u30CEb.com", "xn--ab-8j4a.com", 0, S::hlsPunctuation},  // Katakana "no", a slash
      {"www\uA71Fpaypal\uA71Fcom.example", "xn--wwwpaypalcom-nx66bga.example", 0, S::hlsPunctuation},
      // Among Kana and Han they are letters and marks like any other.
      {"\u30B3\u30FC\u30D2\u30FC.example", "\u30B3\u30FC\u30D2\u30FC.example", 0, S::hlsUnicode},
      {"\u4E00\u4E01.example", "\u4E00\u4E01.example", 0, S::hlsUnicode},
      // Words in their own letters: "\u043A", "\u043C", "\u0442", "\u0432", "\u043D", "\u0431" read as Latin letters only
      // beside a listed twin.
      {"\u043A\u043E\u0442.com", "\u043A\u043E\u0442.com", 0, S::hlsUnicode},
      {"\u0431\u0430\u043D\u043A.example", "\u0431\u0430\u043D\u043A.example", 0, S::hlsUnicode},
      {"\u0440\u0430\u0431\u043E\u0442\u0430.com", "\u0440\u0430\u0431\u043E\u0442\u0430.com", 0, S::hlsUnicode},
      {"\u043A\u0430\u0441\u0441\u0430.example", "\u043A\u0430\u0441\u0441\u0430.example", 0, S::hlsUnicode},
      {"\u043C\u043E\u0441\u0442.com", "\u043C\u043E\u0441\u0442.com", 0, S::hlsUnicode},
      {"\u043C\u043E\u0441\u043A\u0432\u0430.example", "\u043C\u043E\u0441\u043A\u0432\u0430.example", 0, S::hlsUnicode},
      {"\u043E\u0440\u0435\u043F.example", "xn--e1arec.example", 0, S::hlsWholeScript},
      // Letters ICU's data leaves alone, drawn as Latin letters.
      {"\u048F\u0430\u0443\u0440\u0430\u04CF.com", "xn--80aa1cl29a2m.com", 0, S::hlsWholeScript},
      {"\u0575\u0585\u0570\u0578.com", "xn--ebbjk4c.com", 0, S::hlsWholeScript},
      // Letters drawn as Latin ones in the bold of the tiles and the detail panel's heading.
      {"\u0455\u0441\u043E\u0491\u0435.com", "xn--e1ari3fwo.com", 0, S::hlsWholeScript},
      {"\u03C2\u03BF\u03BF\u03BA.com", "xn--vxajak.com", 0, S::hlsWholeScript},
      {"\u03FC\u03B9\u03BD.com", "xn--uxai1q.com", 0, S::hlsWholeScript},
      // A Latin letter whose mark is drawn as the tail of "j" in small text.
      {"a\u1E2Db.example", "xn--ab-hvs.example", 0, S::hlsWholeScript},
      // Joiners where the context rules allow them: taken, shown in the "xn--" form.
      {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.ir", "xn--mgbn2ecje63gr19l.ir", 0, S::hlsInvisible},
      {"\u0915\u094D\u200D\u0937.in", "xn--11b2ezcw70k.in", 0, S::hlsInvisible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(HostProblem(c.typed, 443, ""), "");
    EXPECT_EQ(ShownHostAddress(c.typed, false), c.shown);
    const std::string lookup = HostLookupName(c.typed);
    const std::vector<std::string_view> labels = Labels(lookup);
    ASSERT_LT(c.judged, labels.size());
    std::string uLabel;
    EXPECT_STREQ(StepName(JudgeShownLabel(labels[c.judged], labels.size() > 1 ? labels.back() : "", uLabel)),
                 StepName(c.step));
  }
  // A dot above "i", "j" or "l" hides in the letter's own dot: the rule refuses it as a hidden mark.
  for (const char* hidden : {"i\u0307bm.com", "l\u0307ab.com", "j\u0307ab.com"})
    EXPECT_EQ(HostProblem(hidden, 443, ""), "The address mixes scripts, digits or marks so that it can pass for another name.")
        << hidden;
  // A joiner the context rules refuse is refused: not after a virama, not between joining letters.
  EXPECT_EQ(HostProblem("a\u200Db.example", 443, ""), Disallowed);
  EXPECT_EQ(HostProblem("a\u200Cb.example", 443, ""), Disallowed);
  EXPECT_EQ(HostProblem("\u0915\u200D\u0937.in", 443, ""), Disallowed);
  EXPECT_EQ(HostProblem("good\u200B.example", 443, ""), "The address holds an invisible or text-direction character.");
  // The names read as the names without the joiner, and the words as the Latin names they
  // tell apart from.
  EXPECT_EQ(HostSkeleton("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.ir"),
            HostSkeleton("\u0645\u06CC\u062E\u0648\u0627\u0647\u0645.ir"));
  EXPECT_EQ(HostSkeleton("\u043A\u043E\u0442.com"), HostSkeleton("kot.com"));
  EXPECT_EQ(HostSkeleton("my\u4E00bank.com"), HostSkeleton("my-bank.com"));
  EXPECT_EQ(HostSkeleton("my\u30FCbank.com"), HostSkeleton("my-bank.com"));
  EXPECT_EQ(HostSkeleton("\u048F\u0430\u0443\u0440\u0430\u04CF.com"), HostSkeleton("paypal.com"));
  EXPECT_EQ(HostSkeleton("\u0575\u0585\u0570\u0578.com"), HostSkeleton("john.com"));
  EXPECT_EQ(HostSkeleton("\u0455\u0441\u043E\u0300\u0440\u0435.example"), HostSkeleton("scope.example"));
  for (const char* letters : {"\u0433", "\u04B3\u04FD\u04FF\u03C7", "\u0454\u04BD", "\u05D7", "\u037C"})
    for (const std::u32string::value_type c : Points(letters))
      EXPECT_TRUE(IsAscii(FoldedSkeleton(Utf8(c), false))) << Utf8(c);
}

// Whether a host with the address is refused beside a listed host with the other: the text that
// names the listed host as shown, empty when it is not.
std::string RefusedBeside(const std::string& address, const std::string& listed)
{
  THost first, second;
  first.Address = listed;
  second.Address = address;
  if (!JudgeHost(first).empty() || !JudgeHost(second).empty())
    return "(not taken)";
  THostLookalikes list;
  list.Add(first);
  const std::string* imitated = list.Imitated(second);
  return imitated != nullptr ? *imitated : "";
}

// Names of every script judged as their readers read them. Words whose vowels are marks are
// different words; accents are dropped only from labels of Latin, Greek and Cyrillic letters;
// the country codes of a script's letters show its words; names UTS #46 writes in another
// spelling drawn the same are taken and shown as mapped; and the look-alikes found by drawing
// refuse a name beside the ASCII one it is drawn as.
TEST(HostDisplay, WordsOfEveryScriptJudgedAsTheirReadersReadThem)
{
  struct Pair {
    std::string address, listed;
    std::string readsAs;  // the listed host's shown address when refused beside it, else empty
  } pairs[] = {
      // Vowels written as marks tell the words apart: "look" and "good", "crab" and "year",
      // "game" and "open", "fruit" and "flower".
      {"\u0E14\u0E39.com", "\u0E14\u0E35.com", ""},
      {"\u0E1B\u0E39.com", "\u0E1B\u0E35.com", ""},
      {"\u0916\u0947\u0932.com", "\u0916\u0941\u0932.com", ""},
      {"\u092B\u0932.com", "\u092B\u0942\u0932.com", ""},
      {"\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F.com", "\u0645\u062D\u0645\u062F.com", ""},
      {"\u0623\u0645\u0644.com", "\u0627\u0645\u0644.com", ""},  // hamza above
      // Accents on Latin, Greek and Cyrillic letters are only accents.
      {"b\u00FCcher.example", "bucher.example", "bucher.example"},
      {"\u0439\u043E\u0434.com", "\u0438\u043E\u0434.com", "\u0438\u043E\u0434.com"},
      {"\u03AC\u03BB\u03C6\u03B1.com", "\u03B1\u03BB\u03C6\u03B1.com", "\u03B1\u03BB\u03C6\u03B1.com"},
      // Found by drawing: "ґ" is drawn as "r", "ς" as "c".
      {"\u0455\u0441\u043E\u0491\u0435.com", "score.com", "score.com"},
      {"\u03C2.com", "c.com", "c.com"},
      // Ukrainian "є" is drawn as "c" with a bar: under the country codes that show Cyrillic
      // look-alikes in their letters, a name in them is refused beside the name it is drawn as.
      {"\u0441\u0456\u0455\u0454\u043E.ru", "cisco.ru", "cisco.ru"},
      {"\u0441\u0456\u0455\u0454\u043E.ua", "cisco.ua", "cisco.ua"},
      {"\u0454\u04BB\u0430\u0455\u0435.ru", "chase.ru", "chase.ru"},
      {"\u0404\u04BA\u0410\u0405\u0415.ru", "chase.ru", "chase.ru"},  // typed in capitals
      // "į" and "ḭ" are drawn as "j" (the ogonek and the tilde below as its tail), and read as it
      // whether their marks are kept or dropped.
      {"\u1E2Dava.com", "java.com", "java.com"},
      {"\u012Fava.com", "java.com", "java.com"},
      {"\u012F\u016Bra.lt", "j\u016Bra.lt", "j\u016Bra.lt"},
      // Hebrew "ו" is drawn as a dotless "ı", not as the "l" Unicode's data reads it as: under
      // Israel's domain "ווו" ("iii") and "סוס" ("oio", horse) are refused beside the names they
      // are drawn as, and no longer beside those with "l". Final nun "ן" (drawn as "ו" reaching
      // below the line) and the ligatures "װ", "ױ" still read as "ו", "וו", "וי": "מצאן" and
      // "מצאו" ("they found", feminine and masculine) are refused beside each other.
      {"\u05D5\u05D5\u05D5.il", "iii.il", "iii.il"},
      {"\u05D5\u05D5\u05D5.il", "lll.il", ""},
      {"\u05E1\u05D5\u05E1.il", "oio.il", "oio.il"},
      {"\u05E1\u05D5\u05E1.il", "olo.il", ""},
      {"\u05D5.il", "i.il", "i.il"},
      {"\u05DE\u05E6\u05D0\u05DF.il", "\u05DE\u05E6\u05D0\u05D5.il", "\u05DE\u05E6\u05D0\u05D5.il"},
      {"\u05F0.il", "\u05D5\u05D5.il", "\u05D5\u05D5.il"},
      {"\u05F1.il", "\u05D5\u05D9.il", "\u05D5\u05D9.il"},
      // The accents U+0300 to U+0339 are no letters of Armenian: read past under Armenia's domain.
      {"\u0581\u0323.am", "g.am", "g.am"},
      {"\u0570\u0307\u0570\u0307\u0570\u0307.am", "hhh.am", "hhh.am"},
      // Last round's look-alikes.
      {"\u0440\u0430\u0443\u0440\u0430\u04CF.com", "paypal.com", "paypal.com"},
      {"\u048F\u0430\u0443\u0440\u0430\u04CF.com", "paypal.com", "paypal.com"},
      {"\u043A\u043E\u0442.com", "kot.com", "kot.com"},
  };
  for (const Pair& p : pairs)
    EXPECT_EQ(RefusedBeside(p.address, p.listed), p.readsAs) << p.address << " beside " << p.listed;

  struct Shown {
    std::string typed, shown;
  } shown[] = {
      // The country codes whose names are written in a script's letters.
      {"\u0441\u0435\u0431\u0435.bg", "\u0441\u0435\u0431\u0435.bg"},
      {"\u0441\u0430\u0445\u0430\u0440.by", "\u0441\u0430\u0445\u0430\u0440.by"},
      {"\u0441\u0430\u0445\u0430\u0440.kz", "\u0441\u0430\u0445\u0430\u0440.kz"},
      {"\u0441\u0430\u0445\u0430\u0440.uz", "\u0441\u0430\u0445\u0430\u0440.uz"},
      {"\u0441\u0430\u0445\u0430\u0440.\u0440\u0443\u0441", "\u0441\u0430\u0445\u0430\u0440.\u0440\u0443\u0441"},
      {"\u0441\u0430\u0445\u0430\u0440.com", "xn--80aa2cbv.com"},
      {"\u0570\u0578\u0575.am", "\u0570\u0578\u0575.am"},
      {"\u0570\u0578\u0575.com", "xn--ebbki.com"},
      {"\u10E7\u10E7.ge", "\u10E7\u10E7.ge"},  // Georgian "y" twice
      {"\u10E7\u10E7.com", "xn--8oda.com"},
      {"\u03BF\u03C1\u03BF.gr", "\u03BF\u03C1\u03BF.gr"},
      {"\u05D7\u05D5\u05E1.il", "\u05D7\u05D5\u05E1.il"},
      {"\u05D7\u05D5\u05E1.com", "xn--9dbd5a.com"},
      // UTS #46 writes SARA AM as its two parts and ech-yiwn as its two letters, drawn the same.
      {"\u0E19\u0E49\u0E33.com", "\u0E19\u0E49\u0E4D\u0E32.com"},
      {"\u0E17\u0E33\u0E07\u0E32\u0E19.com", "\u0E17\u0E4D\u0E32\u0E07\u0E32\u0E19.com"},
      {"\u0565\u0580\u0587\u0561\u0576.am", "\u0565\u0580\u0565\u0582\u0561\u0576.am"},
      {"\u0E19\u0E49\u0E33.\u0E44\u0E17\u0E22", "\u0E19\u0E49\u0E4D\u0E32.\u0E44\u0E17\u0E22"},
      // Found by drawing as the table draws.
      {"\u03B1\u03B9\u03C3\u03C7\u03C1\u03CC\u03C4\u03B1\u03C4\u03BF\u03B9.com", "\u03B1\u03B9\u03C3\u03C7\u03C1\u03CC\u03C4\u03B1\u03C4\u03BF\u03B9.com"},  // Greek "χ" is drawn apart from "x": a word with it is shown in its letters
      {"\u056B\u0580.com", "xn--89a6b.com"},  // Armenian "ի" and "ր" are drawn as "h" and "n"
      {"\u00FE\u0300.example", "xn--vda24h.example"},  // a mark over a letter drawn as an ASCII one
      // A mark below Cyrillic "і" or a horn on Greek "ι" merges with the stem ("j", "r"): shown
      // in the "xn--" form under the country codes of their scripts too.
      {"\u0456\u032D.ru", "xn--uta70d.ru"},
      {"\u03B9\u031B.gr", "xn--cta92a.gr"},
      {"\u0581\u0323.am", "\u0581\u0323.am"},
      // Last round's: a Cyrillic top-level domain drawn as "io" is no domain of its script.
      {"github.\u0456\u043E", "github.xn--n1a1c"},
  };
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.typed);
    EXPECT_EQ(HostProblem(s.typed, 443, ""), "");
    EXPECT_EQ(ShownHostAddress(s.typed, false), s.shown);
    THost host;
    host.Address = s.typed;
    EXPECT_EQ(JudgeHost(host), "");
    EXPECT_EQ(host.ShownAddress(), s.shown);
    EXPECT_EQ(host.Address, s.typed);  // the typed text is what is stored
  }
  // The mapped name and the typed one are one host: the same name looked up, reading alike.
  EXPECT_EQ(HostLookupName("\u0E19\u0E49\u0E33.com"), HostLookupName("\u0E19\u0E49\u0E4D\u0E32.com"));
  EXPECT_EQ(HostAddressKey("\u0565\u0580\u0587\u0561\u0576.am"), HostAddressKey("\u0565\u0580\u0565\u0582\u0561\u0576.am"));
  // Other compatibility forms UTS #46 maps are still refused: they are drawn otherwise.
  for (const char* typed : {"\uFF41bc.com", "\u2460.com", "\uFB01le.com", "x\u00B2.com"})
    EXPECT_EQ(HostProblem(typed, 443, ""), Disallowed) << typed;
}

// A letter read as either of two letters reads as each, and a name whose label runs right to left
// reads in the order it is stored and in the order it is drawn: it is refused beside a name that
// reads as any of its readings, and beside no other.
TEST(HostDisplay, ANameIsRefusedBesideEachOfItsReadings)
{
  struct Pair {
    std::string address, listed;
    std::string readsAs;  // the listed host's shown address when refused beside it, else empty
  } pairs[] = {
      // "є" is drawn as "c" and read as "e" by Unicode's confusable data.
      {"\u0430\u0440\u0440\u04CF\u0454.bg", "apple.bg", "apple.bg"},
      {"\u0441\u0456\u0455\u0454\u043E.ru", "cisco.ru", "cisco.ru"},
      {"\u0441\u0456\u0455\u0454\u043E.ru", "ciseo.ru", "ciseo.ru"},
      {"\u0454\u0454.ua", "ce.ua", "ce.ua"},  // each letter read either way on its own
      {"\u0441\u0456\u0455\u0454\u043E.ru", "cisio.ru", ""},
      {"\u0430\u0440\u0440\u04CF\u0454.bg", "appli.bg", ""},
      // Two names beyond ASCII with a reading in common.
      {"\u0430\u0440\u0440\u04CF\u0454.bg", "\u0430\u0440\u0440\u04CF\u0435.bg", "\u0430\u0440\u0440\u04CF\u0435.bg"},
      // "į" and "ḭ" are drawn as "j" in small text and as "i" in bold.
      {"\u0227\u1E57\u1E57\u012F\u0117.com", "appie.com", "appie.com"},
      {"\u1E57\u0227\u1E8F\u1E57\u0227\u1E2D.com", "paypai.com", "paypai.com"},
      {"\u012Fava.com", "java.com", "java.com"},
      {"\u012Fava.com", "iava.com", "iava.com"},
      {"\u1E2Dava.com", "iava.com", "iava.com"},
      {"\u0161\u012F.lt", "\u0161i.lt", "\u0161i.lt"},
      {"\u012F\u016Bra.lt", "i\u016Bra.lt", "i\u016Bra.lt"},
      {"\u0161\u012F.lt", "\u0161l.lt", ""},
      {"\u012F\u012F.lt", "ij.lt", "ij.lt"},
      // "ӏ", "і" and Arabic "ا" are drawn within the yardstick of "l" and of "i" alike.
      {"\u04CF\u04CF\u04CF.bg", "ill.bg", "ill.bg"},
      {"\u0441\u0456\u0455\u0441\u043E.ru", "clsco.ru", "clsco.ru"},
      {"\u0441\u0456\u0455\u0441\u043E.ru", "cjsco.ru", ""},
      {"\u0627\u0627\u0627.com", "iii.com", "iii.com"},
      {"\u0627\u0627\u0627.com", "lll.com", "lll.com"},
      // Hebrew is drawn right to left: "חחו" is drawn "ınn", and reads as "nni" as stored.
      {"\u05D7\u05D7\u05D5.co.il", "inn.co.il", "inn.co.il"},
      {"\u05D7\u05D7\u05D5.co.il", "nni.co.il", "nni.co.il"},
      {"\u05D7\u05D5.il", "in.il", "in.il"},
      {"\u05D5\u05D5\u05D7.il", "nii.il", "nii.il"},
      {"\u05D7\u05D5\u05D5.il", "iin.il", "iin.il"},
      {"\u05D5-1.il", "1-i.il", "1-i.il"},  // the number keeps its place as the line draws it
      {"\u05D7\u05D5.il", "il.in", ""},     // the labels of an ASCII name keep their order
      {"\u05D7\u05D5\u05D7.co.il", "inn.co.il", ""},
      // Two right-to-left names are compared as drawn: a word and the word spelt backwards are not
      // alike ("בית", house, and "תיב").
      {"\u05D1\u05D9\u05EA.il", "\u05EA\u05D9\u05D1.il", ""},
  };
  for (const Pair& p : pairs)
    EXPECT_EQ(RefusedBeside(p.address, p.listed), p.readsAs) << p.address << " beside " << p.listed;
  // A name of many letters read two ways holds every reading in one text, and meets a twin of
  // each reading: no reading is left out, however many.
  std::string many, twin;
  for (int i = 0; i < 40; ++i) {
    many += "\u0454";
    twin += i % 3 == 0 ? 'e' : 'c';
  }
  EXPECT_EQ(HostReadings(many + ".ua").size(), 1u);
  EXPECT_EQ(RefusedBeside(many + ".ua", twin + ".ua"), twin + ".ua");
  // Labels of right-to-left letters next to each other are drawn as one run, last label first.
  EXPECT_EQ(DrawnOrder("\u05D7\u05D5.\u05D7\u05D7.il"), "\u05D7\u05D7.\u05D5\u05D7.il");
  EXPECT_EQ(DrawnOrder("bücher.example"), "bücher.example");
  EXPECT_EQ(HostReadings("\u05D7\u05D5.\u05D7\u05D7.il"),
            (std::vector<std::string>{"ni.nn.il", "nn.in.il"}));
}

// A list read as a whole (the database at start) judges each host against the hosts it reads as:
// a name with a letter read two ways is refused beside either twin, while two names that differ
// where that letter stands are both kept, though the hosts that may read alike are looked at
// together.
TEST(HostDisplay, AListReadAsAWholeJudgesEachHostByItsReadings)
{
  std::vector<std::unique_ptr<THost>> hosts;
  for (const char* address : {"\u0441\u0456\u0455\u0441\u043E.ua", "\u0441\u0456\u0455\u0435\u043E.ua",
                              "\u0441\u0456\u0455\u0454\u043E.ua", "\u0441\u0456\u0455\u0454\u043E.ru",
                              "ciseo.ru"}) {
    hosts.push_back(std::make_unique<THost>());
    hosts.back()->ID = static_cast<int32_t>(hosts.size());
    hosts.back()->Address = address;
    ASSERT_EQ(JudgeHost(*hosts.back()), "") << address;
  }
  EXPECT_EQ(hosts[0]->ReadAlikeGroup(), hosts[1]->ReadAlikeGroup());
  const std::vector<std::pair<THost*, std::string>> refused = RefuseLookalikes(hosts);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].first, hosts[2].get());
  EXPECT_EQ(refused[0].second, "\u0441\u0456\u0455\u0441\u043E.ua");
  EXPECT_EQ(refused[1].first, hosts[3].get());
  EXPECT_EQ(refused[1].second, "ciseo.ru");
  EXPECT_FALSE(hosts[0]->Refused);
  EXPECT_FALSE(hosts[1]->Refused);
}

// The context rules of IDNA2008 for the characters it allows only beside certain others.
TEST(HostDisplay, ContextRules)
{
  struct Case {
    std::u32string label;
    bool breaks;
  } cases[] = {
      {U"col\u00B7legi", false},
      {U"paypal\u00B7com", true},
      {U"\u00B7ll", true},
      {U"ll\u00B7", true},
      {U"\u0375\u03B1", false},  // keraia before a Greek letter
      {U"\u0375a", true},
      {U"\u05D0\u05F3", false},  // geresh after a Hebrew letter
      {U"a\u05F4", true},
      {U"\u30A2\u30FB\u30A4", false},  // katakana middle dot in Japanese
      {U"a\u30FBb", true},
      {U"\u0661\u0662", false},
      {U"\u06F1\u06F2", false},
      {U"\u0661\u06F2", true},
      {U"a\u200Db", true},
      {U"\u0915\u094D\u200D\u0937", false},  // a joiner after a virama
      {U"\u0645\u06CC\u200C\u062E", false},  // a non-joiner between joining letters
      {U"\u0627\u200C\u062E", true},          // alef joins on neither side it needs
      {U"\u200C\u062E", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BreaksContextRules(c.label), c.breaks) << Utf8(c.label);
  // ICU's conversion with the context rules checked agrees, character by character, in every
  // context the cases hold and beside letters of Latin, Greek, Hebrew, Katakana and Arabic.
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_CONTEXTJ | UIDNA_CHECK_CONTEXTO, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  const char32_t contextual[] = {0x00B7, 0x0375, 0x05F3, 0x05F4, 0x30FB, 0x0661, 0x06F1, 0x200C, 0x200D};
  // Letters of each joining type (dual, right, left with Manichaean, transparent marks), a virama.
  const char32_t neighbours[] = {U'l',   U'a',   0x03B1, 0x05D0, 0x30A2, 0x4E00,  0x0628,
                                 0x0662, 0x06F2, 0x0627, 0x064E, 0x094D, 0x10ACD, 0x0915};
  for (char32_t c : contextual)
    for (char32_t before : neighbours)
      for (char32_t after : neighbours) {
        const std::u32string label = {before, c, after};
        const std::string text = Utf8(label);
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        char out[256];
        status = U_ZERO_ERROR;
        uidna_labelToASCII_UTF8(idna, text.data(), static_cast<int32_t>(text.size()), out, sizeof out, &info, &status);
        if ((info.errors & UIDNA_ERROR_LEADING_COMBINING_MARK) != 0)
          continue;  // ICU judges no context in a label that begins with a mark; the rule refuses it
        const bool icuBreaks =
            (info.errors & (UIDNA_ERROR_CONTEXTO_PUNCTUATION | UIDNA_ERROR_CONTEXTO_DIGITS | UIDNA_ERROR_CONTEXTJ)) != 0;
        EXPECT_EQ(BreaksContextRules(label), icuBreaks) << text;
      }
  uidna_close(idna);
  // The rule refuses such a name whether typed in Unicode or as its A-label.
  EXPECT_EQ(HostProblem("xn--paypalcom-5pa.example", 443, ""), Disallowed);
  EXPECT_EQ(HostProblem("\u0375a.example", 443, ""), Disallowed);
  EXPECT_EQ(HostProblem("a\u30FBb.example", 443, ""), Disallowed);
  EXPECT_EQ(HostProblem("paypal\u0387com.example", 443, ""), Disallowed);  // the Greek ano teleia is a middle dot
  EXPECT_EQ(HostProblem("col\u0387legi.example", 443, ""), "");
  EXPECT_EQ(HostProblem("a\u05F3.example", 443, ""), Disallowed);
  EXPECT_EQ(HostProblem("\u30A2\u30FB\u30A4.example", 443, ""), "");
}

// The Latin look-alikes of the Cyrillic and Greek scripts read as ASCII once folded; so do the
// capitals of each script that read as ASCII letters on their own, and digits' look-alikes.
TEST(HostDisplay, LookAlikeLettersFoldToAscii)
{
  const std::u32string cyrillic = U"\u0430\u0441\u0501\u0435\u04BB\u0456\u0458\u04CF\u043E\u0440\u051B\u0455\u051D"
                                  U"\u0445\u0443\u044A\u042C\u04BD\u043F\u0433\u0475\u0461";
  const std::u32string greek = U"\u03B1\u03B9\u03BA\u03BD\u03BF\u03C1\u03C4\u03C5\u03C7\u03C9";
  // The capitals that read as ASCII letters on their own are never shown (a name is shown as
  // it is looked up, in lower case): their small letters read as ASCII, or they fold as them.
  const std::u32string capitals = U"\u0412\u0417\u041A\u041C\u041D\u0422\u042B\u042C\u039A\u03A4\u03A7";
  for (const std::u32string* set : {&cyrillic, &greek, &capitals})
    for (char32_t c : *set)
      EXPECT_TRUE(IsAscii(FoldedSkeleton(Utf8(c), false))) << Utf8(c) << " reads as " << FoldedSkeleton(Utf8(c), false);
  EXPECT_EQ(FoldedSkeleton("\u0437\u0431", false), "36");
  EXPECT_EQ(FoldedSkeleton("\u0395\u0396\u0397\u039C", false), FoldedSkeleton("\u03B5\u03B6\u03B7\u03BC", false));
  EXPECT_EQ(FoldedSkeleton("STRASSE", false), "strasse");
  EXPECT_EQ(FoldedSkeleton("\u043E\u0440\u0435\u043F", false), FoldedSkeleton("open", false));
  // Marks: kept, a label that shows one does not read as ASCII; dropped, it reads as its letters.
  EXPECT_FALSE(IsAscii(FoldedSkeleton("b\u00FCcher", false)));
  EXPECT_EQ(FoldedSkeleton("b\u00FCcher", true), FoldedSkeleton("bucher", true));
  // Letters that read as nothing in ASCII stay beyond it.
  for (const char* text : {"\u0434", "\u0436", "\u0438", "\u043B", "\u0444", "\u0446", "\u0447", "\u044D", "\u044F",
                           "\u03B2", "\u03B4", "\u03BB", "\u03C8", "\u00DF", "\u1E9E"})
    EXPECT_FALSE(IsAscii(FoldedSkeleton(text, false))) << text << " reads as " << FoldedSkeleton(text, false);
}

// What a label reads as by ICU's confusable data alone: its skeleton, with the marks removed
// unless the label is Latin (whose marks are its letters' own: "bücher" is not "bucher").
// The project's own table of look-alikes is left out: the census that draws the names (in the
// GUI tests) judges what draws alike in the list's font.
std::string IcuReading(std::string_view label)
{
  UErrorCode status = U_ZERO_ERROR;
  static USpoofChecker* const checker = uspoof_open(&status);
  char out[1024];
  status = U_ZERO_ERROR;
  const int32_t length = uspoof_getSkeletonUTF8(checker, 0, label.data(), static_cast<int32_t>(label.size()), out,
                                                sizeof out, &status);
  if (U_FAILURE(status))
    return "?";
  const std::u32string points = Points(std::string_view(out, static_cast<size_t>(length)));
  bool latin = false;
  for (char32_t c : Points(label)) {
    UErrorCode error = U_ZERO_ERROR;
    latin |= uscript_getScript(static_cast<UChar32>(c), &error) == USCRIPT_LATIN;
  }
  std::string reading;
  for (char32_t c : points)
    if (latin || u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK)
      AppendUtf8(reading, c >= U'A' && c <= U'Z' ? c + 32 : c);
  return reading;
}

// Whether a reading is one an ASCII label of a host name could have.
bool ReadsAsAsciiLabel(std::string_view reading)
{
  return !reading.empty() && std::all_of(reading.begin(), reading.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// For every name built from the census's labels: each label shown with characters beyond ASCII
// does not read as an ASCII label (IcuReading).
struct TCensus {
  size_t Points = 0, ShownInUnicode = 0, Failures = 0;
  std::vector<std::string> Examples;

  void Judge(const std::string& address)
  {
    // A refused name shows its labels beyond ASCII in their "xn--" form (or, with characters
    // no name holds, as U+FFFD): only a taken one shows a label in Unicode.
    const std::string shown = ShownHostAddress(address, false);
    for (std::string_view label : Labels(shown)) {
      if (IsAscii(label))
        continue;
      ++ShownInUnicode;
      if (ReadsAsAsciiLabel(IcuReading(label))) {
        ++Failures;
        if (Examples.size() < 20)
          Examples.push_back(address + " shown as " + shown + " reads as " + IcuReading(label));
      }
    }
  }
};

bool IsCensusCodePoint(char32_t c)
{
  if (c >= 0xD800 && c <= 0xDFFF)
    return false;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type != U_UNASSIGNED && type != U_PRIVATE_USE_CHAR && type != U_SURROGATE;
}

// The large blocks of one kind, whose characters behave alike: beside ASCII letters every
// sixteenth stands for them.
bool IsLargeBlock(char32_t c)
{
  const UBlockCode block = ublock_getCode(static_cast<UChar32>(c));
  const bool large = block == UBLOCK_CJK_UNIFIED_IDEOGRAPHS || block == UBLOCK_HANGUL_SYLLABLES ||
                     (c >= 0x20000 && c <= 0x3FFFF) || block == UBLOCK_TANGUT || block == UBLOCK_YI_SYLLABLES ||
                     block == UBLOCK_UNIFIED_CANADIAN_ABORIGINAL_SYLLABICS || block == UBLOCK_EGYPTIAN_HIEROGLYPHS ||
                     block == UBLOCK_CJK_UNIFIED_IDEOGRAPHS_EXTENSION_A;
  return large;
}

// The census over the code points from 0x80 on.
template <typename F>
TCensus CensusOfCodePoints(F&& judge)
{
  TCensus census;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c)
    if (IsCensusCodePoint(c))
      judge(census, c);
  return census;
}

TEST(HostDisplay, CensusOfEveryCodePointShowsNoNameThatReadsAsAscii)
{
  const TCensus census = CensusOfCodePoints([](TCensus& part, char32_t c) {
    ++part.Points;
    const std::string one = Utf8(c);
    if (IsLargeBlock(c)) {
      // Four at a time, each in one label: a character of these blocks reads as itself unless
      // ICU's confusable data gives it a prototype, and the census of the pairs judges every
      // such character alone.
      const char32_t start = c & ~char32_t(3);
      auto member = [](char32_t d) { return IsCensusCodePoint(d) && IsLargeBlock(d); };
      bool first = true;
      for (char32_t d = start; d < c; ++d)
        first &= !member(d);
      if (first) {  // the four's label is judged once, at its first member
        std::string four;
        for (char32_t d = start; d < start + 4; ++d)
          if (member(d))
            four += Utf8(d);
        part.Judge(four + ".com");
      }
    } else {
      part.Judge(one + ".com");
    }
    if (IsLargeBlock(c) && c % 16 != 0)
      return;
    part.Judge("a" + one + "b.example");
    // Typed in capitals, with capitals beside it.
    const char32_t upper = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
    if (upper != c)
      part.Judge("A" + Utf8(upper) + "B.COM");
  });
  const size_t points = census.Points;
  EXPECT_EQ(census.Failures, 0u);
  for (const std::string& example : census.Examples)
    ADD_FAILURE() << example;
  EXPECT_GT(points, 140000u);
  EXPECT_GT(census.ShownInUnicode, 30000u);
  std::printf("census: %zu code points, %zu labels shown in Unicode\n", points, census.ShownInUnicode);
}

// Every pair of ICU's confusable data (each character and the prototype its skeleton gives it):
// the character beside its prototype, before and after it, and doubled.
TEST(HostDisplay, CensusOfEveryConfusablePairShowsNoNameThatReadsAsAscii)
{
  UErrorCode status = U_ZERO_ERROR;
  USpoofChecker* checker = uspoof_open(&status);
  ASSERT_TRUE(U_SUCCESS(status));
  const TCensus census = CensusOfCodePoints([checker](TCensus& part, char32_t c) {
    const std::string one = Utf8(c);
    char prototype[64];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = uspoof_getSkeletonUTF8(checker, 0, one.data(), static_cast<int32_t>(one.size()), prototype,
                                                  sizeof prototype, &error);
    if (U_FAILURE(error) || std::string_view(prototype, static_cast<size_t>(length)) == one)
      return;
    ++part.Points;
    const std::string other(prototype, static_cast<size_t>(length));
    part.Judge(one + other + ".com");
    part.Judge(other + one + ".com");
    part.Judge(one + one + ".example");
  });
  uspoof_close(checker);
  const size_t pairs = census.Points;
  EXPECT_EQ(census.Failures, 0u);
  for (const std::string& example : census.Examples)
    ADD_FAILURE() << example;
  EXPECT_GT(pairs, 5000u);
  std::printf("confusable pairs: %zu, %zu labels shown in Unicode\n", pairs, census.ShownInUnicode);
}

}  // namespace
