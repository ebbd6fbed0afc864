#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "Base.DateUtils.h"
#include "Core.Host.h"
#include "Core.Snapshot.h"
#include "General.Lang.h"
#include "Reporting.Base.h"
#include "Reporting.CSV.h"
#include "Reporting.HTML.h"
#include "Reporting.JSON.h"
#include "Reporting.TXT.h"
#include "Reporting.XML.h"
#include "TestSupport.h"

namespace {

const TDateTime Now = EncodeDateTime(2026, 12, 13, 12, 0, 0, 0);

// One host in every status, with names that test quoting: non-ASCII, the separator, quotes
// and a line break.
std::vector<THostSnapshot> SampleHosts()
{
  struct Row {
    const char* name;
    const char* address;
    int port;
    TCertStatus status;
    char grade;
    double daysToExpiry;  // 0 = no certificate
  } rows[] = {
      {"intranet", "192.0.2.10", 8443, TCertStatus::csOK, 'B', 200},
      {"Zürich Büro", "zh.example.ch", 443, TCertStatus::csExpiring, 'C', 10},
      {"old, \"legacy\"", "old.example.com", 443, TCertStatus::csExpired, 'F', -3},
      {"Chain\nbreak", "chain.example.net", 443, TCertStatus::csChainError, 'F', 100},
      {"AT&T <lab>", "att.example", 443, TCertStatus::csMismatch, 'F', 100},
      {"", "2001:db8::1", 8443, TCertStatus::csUnreachable, '-', 0},
      {"mail", "mail.example.org", 25, TCertStatus::csTLSError, '-', 0},
      {"00123", "new.example", 443, TCertStatus::csPending, '-', 0},
      {"Tab\there", "busy.example", 443, TCertStatus::csChecking, '-', 0},
  };
  std::vector<THostSnapshot> hosts;
  int id = 1;
  for (const auto& r : rows) {
    THost h;
    h.ID = id++;
    h.DisplayName = r.name;
    h.Address = r.address;
    h.Port = r.port;
    h.Status = r.status;
    h.LastStatus = r.status;
    h.Grade = r.grade;
    if (r.daysToExpiry != 0) {
      h.CertInfo.NotBefore = Now - 300;
      h.CertInfo.NotAfter = Now + r.daysToExpiry;
    }
    hosts.emplace_back(h);
  }
  return hosts;
}

std::string Render(const std::function<std::unique_ptr<TReportWriter>(TStream&)>& make)
{
  TMemoryStream stream;
  {
    auto writer = make(stream);
    WriteHostReport(*writer, SampleHosts(), Now);
  }
  return stream.Text();
}

std::filesystem::path GoldenPath(const std::string& name)
{
  return std::filesystem::path(__FILE__).parent_path() / "golden" / name;
}

// Compares with the committed golden file; WARDLIGHT_UPDATE_GOLDEN=1 rewrites it.
void ExpectGolden(const std::string& name, const std::string& actual)
{
  if (std::getenv("WARDLIGHT_UPDATE_GOLDEN")) {
    std::ofstream(GoldenPath(name), std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(GoldenPath(name))) << name;
  EXPECT_EQ(actual, wltest::ReadFileText(GoldenPath(name))) << name;
}

// Runs an outside checker over the file; the checker must be installed by the set-up script.
void ExpectAccepted(const std::string& checker, const std::string& content, const std::string& suffix)
{
  wltest::TempDir dir;
  auto file = dir / ("report" + suffix);
  std::ofstream(file, std::ios::binary) << content;
  std::string command = checker + " '" + file.string() + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << checker << " rejected:\n" << content;
}

class Reports : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Expiry dates are shown in local time; the golden files are written in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    Language().LoadFromResource();
    Language().SelectLanguage("English");
  }
  void TearDown() override
  {
    Language().LoadFromResource();
    Language().SelectLanguage("English");
  }
};

TEST_F(Reports, CsvGoldenAndReadableBySpreadsheetParsers)
{
  std::string csv = Render([](TStream& s) { return std::make_unique<TCSVReportWriter>(s, TCSVReportSettings{0, ','}); });
  ExpectGolden("hosts.csv", csv);
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  wltest::TempDir dir;
  auto file = dir / "r.csv";
  std::ofstream(file, std::ios::binary) << csv;
  // Python's csv module must see the caption, the header and nine rows of five cells each,
  // with the tricky names intact.
  std::string script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
      "assert rows[0]==['Wardlight'],rows[0]\n"
      "assert rows[1]==['Name','Host','Grade','Expires','Status'],rows[1]\n"
      "body=[r for r in rows[2:] if r]\n"
      "assert len(body)==9,len(body)\n"
      "assert all(len(r)==5 for r in body),body\n"
      "assert body[2][0]=='old, \"legacy\"',body[2]\n"
      "assert body[3][0]=='Chain\\nbreak',body[3]\n";
  auto py = dir / "check.py";
  std::ofstream(py) << script;
  EXPECT_EQ(std::system(("python3 '" + py.string() + "' '" + file.string() + "'").c_str()), 0);
}

TEST_F(Reports, TextGolden)
{
  ExpectGolden("hosts.txt", Render([](TStream& s) { return std::make_unique<TTextReportWriter>(s); }));
}

TEST_F(Reports, HtmlGolden)
{
  std::string html = Render([](TStream& s) { return std::make_unique<THTMLReportWriter>(s, "Wardlight"); });
  ExpectGolden("hosts.html", html);
  ExpectAccepted("xmllint --html --noout", html, ".html");
}

TEST_F(Reports, XmlGoldenAndWellFormed)
{
  std::string xml = Render([](TStream& s) { return std::make_unique<TXMLReportWriter>(s); });
  ExpectGolden("hosts.xml", xml);
  ExpectAccepted("xmllint --noout", xml, ".xml");
}

TEST_F(Reports, XmlWellFormedWithUkrainianTitles)
{
  Language().LoadFromStrings({"[Ukrainian]", "Name=Ім'я", "Host=Хост", "Grade=Оцінка", "Expires=Закінчується",
                              "Status=Стан"});
  Language().SelectLanguage("Ukrainian");
  std::string xml = Render([](TStream& s) { return std::make_unique<TXMLReportWriter>(s); });
  EXPECT_NE(xml.find("<ім-я>"), std::string::npos) << xml;
  ExpectAccepted("xmllint --noout", xml, ".xml");
}

TEST_F(Reports, JsonGoldenAndParsable)
{
  std::string json = Render([](TStream& s) { return std::make_unique<TJSONReportWriter>(s); });
  ExpectGolden("hosts.json", json);
  ExpectAccepted("jq . ", json, ".json");
  EXPECT_NE(json.find("\"name\": 123"), std::string::npos);
  EXPECT_NE(json.find("\\u0009"), std::string::npos);
}

TEST(ReportWriters, StreamWriters)
{
  TMemoryStream empty;
  { TBOMStreamWriter w(empty, TEncoding::UTF8()); }
  EXPECT_EQ(empty.Text(), "\xEF\xBB\xBF");
  TMemoryStream started;
  started.WriteBuffer("abc", 3);
  { TBOMStreamWriter w(started, TEncoding::UTF8()); }
  EXPECT_EQ(started.Text(), "abc");
  TMemoryStream wide;
  {
    TBOMStreamWriter w(wide, TEncoding::Unicode());
    w.Write("A\xC3\xA9");
  }
  EXPECT_EQ(wide.Bytes(), (TBytes{0xFF, 0xFE, 'A', 0, 0xE9, 0}));

  TMemoryStream tags;
  {
    TTagStreamWriter w(tags, TEncoding::UTF8());
    w.OpenTag("html");
    w.OpenTag("body");
    w.OpenTag("table");
    w.WriteElement("td", "a<b");
  }
  EXPECT_EQ(tags.Text(), "<html>\r\n <body>\r\n  <table>\r\n   <td>a&lt;b</td>\r\n  </table>\r\n </body>\r\n</html>\r\n");
  EXPECT_EQ(Escape("\"&'<>x\x01"), "&quot;&amp;&apos;&lt;&gt;x\x01");
}

TEST(ReportWriters, CsvQuotingAndSeparator)
{
  TMemoryStream s;
  {
    TCSVReportWriter w(s, TCSVReportSettings{0, ';'});
    w.BeginTable("x", "");
    w.WriteHeader({"One"});
    w.BeginRecord();
    w.WriteValue("a;b");
    w.EndRecord();
    w.WriteHeader({"A", "B", "C"});
    w.BeginRecord();
    w.WriteValue("plain");
    w.WriteValue("say \"hi\"");
    w.WriteValue("line\r\nend");
    w.EndRecord();
    w.EndTable();
  }
  EXPECT_EQ(s.Text(), "\xEF\xBB\xBF\r\n\"One\"\r\n\"a;b\"\r\n\"A\";\"B\";\"C\"\r\nplain;\"say \"\"hi\"\"\";\"line\r\nend\"\r\n\r\n");
}

// Cells a spreadsheet would run as formulas are written as text: quoted, an apostrophe first.
TEST(ReportWriters, CsvCellsThatReadAsFormulasAreWrittenAsText)
{
  const std::pair<std::string, std::string> cases[] = {
      {"=HYPERLINK(\"http://x.example/\",\"x\")", "\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"x\"\")\""},
      {"=1+1", "\"'=1+1\""},
      {"+1+1", "\"'+1+1\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(1,2)", "\"'@SUM(1,2)\""},
      {"\t=1+1", "\"'\t=1+1\""},
      {"\r=1+1", "\"'\r=1+1\""},
      // Left as they were: a lone mark forms no formula, and the marks elsewhere start nothing.
      {"-", "-"},
      {"=", "="},
      {"a=1+1", "a=1+1"},
      {"x-y.example:443", "x-y.example:443"},
      {"'=1", "'=1"},
  };
  for (const auto& [cell, written] : cases) {
    SCOPED_TRACE(cell);
    TMemoryStream s;
    {
      TCSVReportWriter w(s, TCSVReportSettings{0, ','});
      w.BeginTable("x", "");
      w.WriteHeader({cell, "B"});
      w.BeginRecord();
      w.WriteValue(cell);
      w.WriteValue("b");
      w.EndRecord();
    }
    const std::string header = written.front() == '"' ? written : "\"" + written + "\"";
    EXPECT_EQ(s.Text(), "\xEF\xBB\xBF\r\n" + header + ",\"B\"\r\n" + written + ",b\r\n");
  }
}

TEST_F(Reports, CsvReportOfHostsNamedLikeFormulasReadsAsText)
{
  std::vector<THostSnapshot> hosts;
  for (const char* name : {"=cmd|' /C calc'!A0", "@SUM(1+1)*cmd|' /C calc'!A0", "-2+3+cmd|' /C calc'!A0"}) {
    THost h;
    h.ID = static_cast<int32_t>(hosts.size() + 1);
    h.DisplayName = name;
    h.Address = "host.example";
    h.Port = 443;
    hosts.emplace_back(h);
  }
  TMemoryStream stream;
  {
    TCSVReportWriter writer(stream, TCSVReportSettings{0, ','});
    WriteHostReport(writer, hosts, Now);
  }
  wltest::TempDir dir;
  std::ofstream(dir / "r.csv", std::ios::binary) << stream.Text();
  std::ofstream(dir / "check.py") << "import csv,sys\n"
                                     "rows=[r for r in csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')) if r]\n"
                                     "names=[r[0] for r in rows[2:]]\n"
                                     "assert names==[\"'=cmd|' /C calc'!A0\",\"'@SUM(1+1)*cmd|' /C calc'!A0\",\n"
                                     "               \"'-2+3+cmd|' /C calc'!A0\"],names\n"
                                     "assert all(r[2]=='-' and r[3]=='-' for r in rows[2:]),rows\n";
  EXPECT_EQ(std::system(("python3 '" + (dir / "check.py").string() + "' '" + (dir / "r.csv").string() + "'").c_str()), 0)
      << stream.Text();
}

TEST(ReportWriters, RegionalSeparatorFollowsDecimalMark)
{
  // Real locales, compiled into a private folder; the lookup runs in a child process (glibc keeps
  // memory for good once LOCPATH is used) that reports the separator as its exit code.
  auto separatorIn = [](const std::string& locPath, const std::string& locale) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (!locPath.empty())
        setenv("LOCPATH", locPath.c_str(), 1);
      setenv("LC_ALL", locale.c_str(), 1);
      _exit(RegionalListSeparator());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? static_cast<char>(WEXITSTATUS(status)) : '?';
  };
  EXPECT_EQ(separatorIn("", "C"), ',');
  if (!wltest::HaveProgram("localedef"))
    GTEST_SKIP() << "localedef absent";
  wltest::TempDir locales;
  const std::pair<const char*, char> cases[] = {{"de_DE", ';'}, {"en_US", ','}, {"fr_FR", ';'}};
  for (auto [name, separator] : cases) {
    const std::string cmd = std::string("localedef -i ") + name + " -f UTF-8 " + (locales / name).string() +
                            ".UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(locales / (std::string(name) + ".UTF-8")))
      GTEST_SKIP() << "cannot build locale " << name;
    EXPECT_EQ(separatorIn(locales.Path().string(), std::string(name) + ".UTF-8"), separator) << name;
  }
}

TEST(ReportWriters, TextTableLayout)
{
  TMemoryStream s;
  {
    TTextReportWriter w(s);
    w.BeginTable("", "");
    w.WriteHeader({"Имя", "", "Status"});
    w.BeginRecord();
    w.WriteValue("ab");
    w.WriteValue("");
    w.WriteValue("OK");
    w.EndRecord();
    w.BeginRecord();
    w.WriteValue("abcd");
    w.EndRecord();  // a short row: its missing cells stay blank
    w.EndTable();
  }
  // The empty caption still takes a line, since the byte-order mark is already there; the
  // empty middle column is one separating blank wide.
  EXPECT_EQ(s.Text(), "\xEF\xBB\xBF\r\n"
                      " Имя  Status\r\n"
                      "====  ======\r\n"
                      "  ab      OK\r\n"
                      "abcd        \r\n");
  TMemoryStream headerOnly;
  {
    TTextReportWriter w(headerOnly);
    w.BeginTable("", "Cap");
    w.WriteHeader({"A", "BB"});
    w.EndTable();
  }
  EXPECT_EQ(headerOnly.Text(), "\xEF\xBB\xBF" "Cap\r\nA BB\r\n= ==\r\n");
}

TEST(ReportWriters, XmlAndHtmlTables)
{
  TMemoryStream xml;
  {
    TXMLReportWriter w(xml);
    w.BeginTable("", "");
    w.WriteHeader({"Two Words", "1st", "a:b"});
    w.BeginSummary();
    w.WriteValue("x\x01y");
    w.EndSummary();
    w.EndTable();
  }
  EXPECT_EQ(xml.Text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>\r\n <table>\r\n  <records>\r\n  </records>\r\n"
                        "  <summary>\r\n   <two-words>xy</two-words>\r\n  </summary>\r\n </table>\r\n</root>\r\n");
  EXPECT_EQ(XmlElementName("1st"), "_1st");
  EXPECT_EQ(XmlElementName("a:b"), "a-b");
  EXPECT_EQ(XmlElementName(""), "_");
  EXPECT_EQ(XmlElementName("-x"), "_-x");

  TMemoryStream html;
  {
    THTMLReportWriter w(html, "T");
    w.BeginTable("t", "");
    w.WriteHeader({"H"});
    w.BeginSummary();
    w.WriteValue("AT&T");
    w.EndSummary();
    w.EndTable();
  }
  std::string text = html.Text();
  EXPECT_NE(text.find("  <table id=\"t\">\r\n   <tr>\r\n    <th>H</th>\r\n   </tr>\r\n   <tr class=\"sum\">\r\n    <td>AT&amp;T</td>"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("<caption>"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 19), " </body>\r\n</html>\r\n");
}

TEST(ReportWriters, JsonWriter)
{
  struct Case {
    const char* text;
    const char* json;
  } values[] = {
      {"00123", "123"}, {"-5", "-5"}, {"+7", "7"}, {"-0", "0"},
      {"18446744073709551615", "18446744073709551615"}, {"18446744073709551616", "\"18446744073709551616\""},
      {"-9223372036854775808", "-9223372036854775808"}, {"-9223372036854775809", "\"-9223372036854775809\""},
      {"A", "\"A\""}, {"-", "\"-\""}, {"", "\"\""}, {"1.5", "\"1.5\""}, {"a\"b\\c\td", "\"a\\\"b\\\\c\\u0009d\""},
      {"Grüße", "\"Grüße\""},
  };
  for (const auto& v : values)
    EXPECT_EQ(JsonValueText(v.text), v.json) << v.text;

  TMemoryStream s;
  {
    TJSONReportWriter w(s);
    w.BeginTable("", "");
    w.WriteHeader({"Name"});
    w.BeginSummary();
    w.WriteValue("x");
    w.EndSummary();
    w.EndTable();
  }
  EXPECT_EQ(s.Text(), "{\r\n \"tables\": [\r\n  {\r\n   \"records\": [\r\n\r\n   ],\r\n   \"summary\": {\r\n    \"name\": \"x\"\r\n   }\r\n  }\r\n ]\r\n}");

  TMemoryStream misuse;
  TJsonWriter j(misuse, TEncoding::UTF8());
  try {
    j.EndContainer();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "No open array or object to close");
  }
  try {
    j.Value("a", "b");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "No open container to write a value.");
  }
  j.BeginArray();
  try {
    j.BeginArray();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Arrays can only contain objects");
  }
  try {
    j.Value("a", "b");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Values can only be written within an object.");
  }
}

TEST(ReportFiles, FailedSaveKeepsTheOldReport)
{
  wltest::TempDir dir;
  auto path = dir / "report.csv";
  std::ofstream(path) << "old report";
  {
    TSafeFileStream stream(path);
    stream.WriteBuffer("partial", 7);
    // No commit: an exception in the middle of writing ends here.
  }
  EXPECT_EQ(wltest::ReadFileText(path), "old report");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
  {
    TSafeFileStream stream(path);
    stream.WriteBuffer("new", 3);
    stream.Commit();
  }
  EXPECT_EQ(wltest::ReadFileText(path), "new");
}

TEST(ReportFiles, AReplacedReportKeepsItsMode)
{
  wltest::TempDir dir;
  const auto path = dir / "report.csv";
  std::ofstream(path) << "old report";
  chmod(path.c_str(), 0640);
  {
    TSafeFileStream stream(path);
    stream.WriteBuffer("new", 3);
    stream.Commit();
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(wltest::ReadFileText(path), "new");
}

// A real full disk under every writer, including those that close their tags when they go: the
// save raises and leaves no temporary file behind.
TEST(ReportFiles, AFullDiskLeavesNoTemporaryFile)
{
  wltest::SmallDisk disk(128 * 1024);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  std::vector<THostSnapshot> hosts;
  for (int i = 0; i < 50; ++i) {
    THost host;
    host.Address = "host" + std::to_string(i) + ".example";
    hosts.emplace_back(host);
  }
  disk.Fill();
  const std::vector<std::function<std::unique_ptr<TReportWriter>(TStream&)>> writers = {
      [](TStream& s) { return std::make_unique<THTMLReportWriter>(s, "Wardlight"); },
      [](TStream& s) { return std::make_unique<TCSVReportWriter>(s); },
      [](TStream& s) { return std::make_unique<TTextReportWriter>(s); },
      [](TStream& s) { return std::make_unique<TXMLReportWriter>(s); },
      [](TStream& s) { return std::make_unique<TJSONReportWriter>(s); },
  };
  for (size_t i = 0; i < writers.size(); ++i) {
    SCOPED_TRACE(i);
    bool raised = false;
    try {
      TSafeFileStream stream(disk / "report");
      std::unique_ptr<TReportWriter> writer = writers[i](stream);
      WriteHostReport(*writer, hosts, NowUTC());
      writer.reset();
      stream.Commit();
    } catch (const EWriteError&) {
      raised = true;
    }
    EXPECT_TRUE(raised);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk.Path()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"filler"});
  }
}

TEST(ReportFiles, FullDiskRaises)
{
  // A file size limit stands in for a full disk: the write is cut short and must raise.
  wltest::TempDir dir;
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  bool raised = false;
  {
    TSafeFileStream stream(dir / "big.txt");
    std::string block(4096, 'x');
    try {
      stream.WriteBuffer(block.data(), block.size());
      stream.Commit();
    } catch (const EWriteError&) {
      raised = true;
    }
  }
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(raised);
  EXPECT_FALSE(std::filesystem::exists(dir / "big.txt"));
}

}  // namespace
