// html5lib-tests' tokenizer suite through an adapter: parse errors are not compared (the
// tokenizer reports none), adjacent character tokens are merged, a DOCTYPE identifier that the
// suite gives as null equals an empty one, and initialStates and lastStartTag are honoured.
// xmlViolation.test is another output mode, and input with lone surrogates cannot be written in
// UTF-8; both are outside what this tokenizer reads.
#include "Quillon.HtmlParser.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JsonLite.h"
#include "Quillon.FontDescription.h"
#include "TestSupport.h"

// Runs the tokenizer over JSON test cases and compares two lists of text lines, one built from the
// tokens a case expects and one from the tokens emitted. Both sides are written by the same
// helpers, so a plain vector comparison decides the result and the same lines serve as the failure
// message. Character data gathers in a pending string that is flushed before a token of another
// kind is written. The state and last start tag are set before the first token is read, and a case
// runs once for each initial state it names.
struct TQuillonTokenizerTestAccess {
  static void SetLastStartTag(TQuillonTokenizer& t, const std::string& name) { t.LastStartTag = name; }
};

namespace {

using wltest::JsonValue;

std::string Quote(const std::string& s)
{
  std::string out = "\"";
  // With a signed char, UTF-8 bytes of 0x80 and above would be negative, pass the c < 0x20 test
  // and be escaped by mistake.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// \uHHHH sequences of a doubly escaped test, as code points (surrogates in their generalised form).
std::string Unescape(const std::string& s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 5 < s.size() && s[i + 1] == 'u') {
      uint32_t cp = static_cast<uint32_t>(std::stoul(s.substr(i + 2, 4), nullptr, 16));
      // Each surrogate is encoded on its own as three bytes, so D800 becomes ED A0 80; two escapes
      // forming a pair are not joined into one code point.
      if (cp >= 0xD800 && cp <= 0xDFFF) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        AppendUtf8Char(out, cp);
      }
      // Five here and one from the loop header step over the six characters of the escape.
      i += 5;
    } else {
      out += s[i];
    }
  }
  return out;
}

void AddCharacters(std::vector<std::string>& out, std::string& pending)
{
  if (!pending.empty())
    out.push_back("Character " + Quote(pending));
  pending.clear();
}

// The map orders attributes by name, so source order cannot cause a mismatch. For an end tag only
// the name is written, which leaves its attributes and self-closing flag out of the comparison.
std::string TagText(const char* kind, const std::string& name, std::map<std::string, std::string> attrs, bool selfClosing)
{
  std::string s = std::string(kind) + " " + Quote(name);
  if (std::string(kind) == "StartTag") {
    s += " {";
    for (const auto& [k, v] : attrs)
      s += Quote(k) + ":" + Quote(v) + ",";
    s += "}";
    if (selfClosing)
      s += " selfclosing";
  }
  return s;
}

std::vector<std::string> Expected(const JsonValue& output, bool doubleEscaped)
{
  auto str = [&](const JsonValue& v) { return v.IsString() ? (doubleEscaped ? Unescape(v.String) : v.String) : std::string(); };
  std::vector<std::string> out;
  std::string pending;
  for (const JsonValue& t : output.Array) {
    const std::string kind = t[0].String;
    if (kind == "Character") {
      pending += str(t[1]);
      continue;
    }
    AddCharacters(out, pending);
    if (kind == "StartTag" || kind == "EndTag") {
      std::map<std::string, std::string> attrs;
      // Attributes and the self-closing flag are optional trailing entries, so the size is checked
      // before each is read.
      if (t.Size() > 2 && t[2].IsObject())
        for (const auto& [k, v] : t[2].Object)
          attrs[doubleEscaped ? Unescape(k) : k] = str(v);
      bool sc = t.Size() > 3 && t[3].Bool;
      out.push_back(TagText(kind.c_str(), str(t[1]), attrs, sc));
    } else if (kind == "Comment") {
      out.push_back("Comment " + Quote(str(t[1])));
    } else if (kind == "DOCTYPE") {
      // The fifth entry has the opposite sense to ForceQuirks: false here adds the quirks suffix
      // that Actual adds when the flag is true.
      out.push_back("DOCTYPE " + Quote(str(t[1])) + " " + Quote(str(t[2])) + " " + Quote(str(t[3])) +
                    (t[4].Bool ? "" : " quirks"));
    }
  }
  AddCharacters(out, pending);
  return out;
}

std::vector<std::string> Actual(const std::string& input, uint8_t state, const JsonValue& lastStartTag)
{
  TQuillonTokenizer tokenizer(input);
  tokenizer.SetState(state);
  if (state == TQuillonTokenizer::StateCData)
    tokenizer.SetAllowCData(true);
  if (lastStartTag.IsString())
    TQuillonTokenizerTestAccess::SetLastStartTag(tokenizer, lastStartTag.String);
  std::vector<std::string> out;
  std::string pending;
  TQuillonToken tok;
  // Bounds the loop if the tokenizer never reports the end: 10 bytes of input allow 56 calls.
  // Running out adds a line that Expected never produces, so the case cannot match.
  for (size_t guard = 0; guard < input.size() * 4 + 16; ++guard) {
    tokenizer.NextToken(tok);
    if (tok.Kind == TQuillonTokenKind::tkCharacter) {
      // A NUL arrives as code point 0 with empty Data, so it is appended explicitly; otherwise it
      // would vanish from the text.
      if (tok.CodePoint == 0 && tok.Data.empty())
        pending += '\0';
      else
        pending += tok.Data;
      continue;
    }
    // Runs for the end-of-file token too, so trailing text is written before the return.
    AddCharacters(out, pending);
    switch (tok.Kind) {
      case TQuillonTokenKind::tkStartTag:
      case TQuillonTokenKind::tkEndTag: {
        std::map<std::string, std::string> attrs;
        for (const auto& a : tok.Attributes)
          attrs[a.Name] = a.Value;
        out.push_back(TagText(tok.Kind == TQuillonTokenKind::tkStartTag ? "StartTag" : "EndTag", tok.Name, attrs,
                              tok.SelfClosing));
        break;
      }
      case TQuillonTokenKind::tkComment: out.push_back("Comment " + Quote(tok.Data)); break;
      case TQuillonTokenKind::tkDoctype:
        out.push_back("DOCTYPE " + Quote(tok.Name) + " " + Quote(tok.PublicId) + " " + Quote(tok.SystemId) +
                      (tok.ForceQuirks ? " quirks" : ""));
        break;
      case TQuillonTokenKind::tkEof: return out;
      default: break;
    }
  }
  out.push_back("(no end of file)");
  return out;
}

// Any name not listed, "Data state" included, gives StateData without an error, so a further state
// needs its own branch here.
uint8_t StateNumber(const std::string& name)
{
  if (name == "PLAINTEXT state")
    return TQuillonTokenizer::StatePlainText;
  if (name == "RCDATA state")
    return TQuillonTokenizer::StateRcData;
  if (name == "RAWTEXT state")
    return TQuillonTokenizer::StateRawText;
  if (name == "Script data state")
    return TQuillonTokenizer::StateScriptData;
  if (name == "CDATA section state")
    return TQuillonTokenizer::StateCData;
  return TQuillonTokenizer::StateData;
}

std::string Join(const std::vector<std::string>& v)
{
  std::string s;
  for (const auto& x : v)
    s += "\n    " + x;
  return s;
}

class HtmlTokenizerSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(HtmlTokenizerSuite, MatchesExpectedTokens)
{
  const std::string rel = "html5lib-tests/tokenizer/" + GetParam();
  WL_REQUIRE_TESTDATA(rel);
  JsonValue root = wltest::ParseJson(wltest::ReadFileText(wltest::TestData(rel)));
  wltest::ExpectedFailures expected({});
  int run = 0;
  const JsonValue& tests = root["tests"];
  for (size_t i = 0; i < tests.Size(); ++i) {
    const JsonValue& t = tests[i];
    bool dbl = t["doubleEscaped"].Bool;
    std::string input = dbl ? Unescape(t["input"].String) : t["input"].String;
    std::vector<std::string> want = Expected(t["output"], dbl);
    // The expected side is checked as well as the input. Skipped cases do not count in run, but
    // the index in the id still advances, so ids keep matching positions in the file.
    if (wltest::HasLoneSurrogate(input) || wltest::HasLoneSurrogate(Join(want)))
      continue;
    std::vector<std::string> states;
    if (t["initialStates"].IsArray())
      for (const auto& s : t["initialStates"].Array)
        states.push_back(s.String);
    else
      states.push_back("Data state");
    for (const auto& state : states) {
      std::vector<std::string> got = Actual(input, StateNumber(state), t["lastStartTag"]);
      std::string id = GetParam() + "#" + std::to_string(i) + " " + t["description"].String + " [" + state + "]";
      expected.Check(id, got == want, "input " + Quote(input) + "\n  want:" + Join(want) + "\n  got:" + Join(got));
      ++run;
    }
  }
  // Fails a file from which no case was run, which would otherwise pass without testing anything.
  EXPECT_GT(run, 0);
  std::printf("%s: %d cases, %d expected failures\n", GetParam().c_str(), run, expected.ExpectedCount());
}

INSTANTIATE_TEST_SUITE_P(Html5lib, HtmlTokenizerSuite,
                         ::testing::Values("contentModelFlags.test", "domjs.test", "entities.test", "escapeFlag.test",
                                           "namedEntities.test", "numericEntities.test", "pendingSpecChanges.test",
                                           "test1.test", "test2.test", "test3.test", "test4.test", "unicodeChars.test",
                                           "unicodeCharsProblematic.test"),
                         [](const auto& info) {
                           // Test names cannot contain a dot, so "test1.test" becomes "test1"; the
                           // part before the dot must stay unique in the list.
                           std::string n = info.param.substr(0, info.param.find('.'));
                           return n;
                         });

}  // namespace
