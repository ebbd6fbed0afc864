#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "GuiTestSupport.h"
#include "Base.Classes.h"
#include "Core.Host.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "GUI.Main.h"
#include "TestSupport.h"

namespace {

struct LineCase {
  const char* line;
  bool usable;
  const char* address;
  int32_t port;
  const char* name;
};

TEST(Import, ParseImportLine)
{
  const LineCase cases[] = {
      {"example.com", true, "example.com", 443, ""},
      {"example.com:8443", true, "example.com", 8443, ""},
      {"example.com,8443", true, "example.com", 8443, ""},
      {"example.com:8443,8080", true, "example.com", 8443, "8080"},
      {"example.com,web", true, "example.com", 443, "web"},
      {"example.com,8443,Shop front", true, "example.com", 8443, "Shop front"},
      {"example.com # the mail gateway", true, "example.com", 443, "the mail gateway"},
      {"https://example.com/path/page?q=1", true, "example.com", 443, ""},
      {"https://example.com:8443/x", true, "example.com", 8443, ""},
      {"smtp://mail.example.org:587", true, "mail.example.org", 587, ""},
      {"\"example.com\",\"Shop, front\"", true, "example.com", 443, "Shop, front"},
      {"\"example.com\",\"say \"\"hi\"\"\"", true, "example.com", 443, "say \"hi\""},
      // Commas win: the tab stays in the name, and a name with a tab cannot be stored.
      {"example.com,8443\tweb", false, "", 0, ""},
      {"example.com\t8443\tName", true, "example.com", 8443, "Name"},
      {"example.com;8443;Name", true, "example.com", 8443, "Name"},
      {"[2001:db8::1]:8443", true, "2001:db8::1", 8443, ""},
      {"2001:db8::1", true, "2001:db8::1", 443, ""},
      {"example.com:0", false, "", 0, ""},
      {"example.com:70000", false, "", 0, ""},
      {"example.com,0", false, "", 0, ""},
      {"example.com,70000", false, "", 0, ""},
      {",8443", false, "", 0, ""},
      {"https:///path", false, "", 0, ""},
      // An empty port cell of a spreadsheet is no port: the third field is still the name.
      {"example.com,,Shop front", true, "example.com", 443, "Shop front"},
      {"example.com:8443,,Shop", true, "example.com", 8443, "Shop"},
      {"example.com;;Shop", true, "example.com", 443, "Shop"},
      {"example.com,,", true, "example.com", 443, ""},
      {"example.com,", true, "example.com", 443, ""},
      // A number in the port's place is the port or the line is refused; it is never the name.
      {"example.com,99999999999999999999999,name", false, "", 0, ""},
      {"example.com,+443,name", false, "", 0, ""},
      {"example.com,-443,name", false, "", 0, ""},
      {"example.com,0,name", false, "", 0, ""},
      {"example.com,99999,name", false, "", 0, ""},
      {"example.com,065535,name", true, "example.com", 65535, "name"},
      {"example.com,1,name", true, "example.com", 1, "name"},
      {"example.com,443x,name", true, "example.com", 443, "443x"},
      {"example.com:+443", false, "", 0, ""},
      // The host field is read as the host dialog reads its address.
      {"smtps://mail.example,Mail", true, "mail.example", 465, "Mail"},
      {"https://u:p@host.example/", false, "", 0, ""},
      {"good.example.,FQDN", true, "good.example.", 443, "FQDN"},
      {"bücher.example,Bücher", true, "bücher.example", 443, "Bücher"},
      {"\u202Eelpmaxe.live:24106", false, "", 0, ""},
      {"good\u200B.example", false, "", 0, ""},
      {"good.example,\u202Eevil", false, "", 0, ""},
      {"good example", false, "", 0, ""},
      {"<img src=x onerror=alert(1)>", false, "", 0, ""},
      {".", false, "", 0, ""},
      {"u:p@host", false, "", 0, ""},
  };
  std::vector<std::string> fields;
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::string address = "stale", name = "stale";
    int32_t port = -1;
    const bool usable = ParseImportLine(c.line, fields, address, port, name);
    EXPECT_EQ(usable, c.usable);
    if (!c.usable)
      continue;
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(name, c.name);
  }
}

TEST(Import, SeparatorAndFields)
{
  EXPECT_EQ(DetectImportSeparator("a\tb,c"), ',');
  EXPECT_EQ(DetectImportSeparator("a\tb;c"), '\t');
  EXPECT_EQ(DetectImportSeparator("a;b"), ';');
  EXPECT_EQ(DetectImportSeparator("\"a,b\""), '\0');  // inside quotes
  EXPECT_EQ(DetectImportSeparator("host"), '\0');
  std::vector<std::string> fields;
  SplitImportFields("  a , \"b,c\" ,,\"\"\"\"", ',', fields);
  EXPECT_EQ(fields, (std::vector<std::string>{"a", "b,c", "", "\""}));
  SplitImportFields("", ',', fields);
  EXPECT_EQ(fields, (std::vector<std::string>{""}));
}

// Quoted splitting against Python's csv module: random lines of quoted and plain fields, the
// separator detected, each field compared after the same trimming.
TEST(Import, QuotedSplittingAgreesWithPythonCsv)
{
  wltest::TempDir dir;
  std::mt19937 rng(20261213);
  const std::string alphabet = "ab9 .:-,;\t\"";
  std::vector<std::pair<std::string, char>> lines;
  for (int n = 0; n < 400; ++n) {
    const char sep = ",\t;"[n % 3];
    const int count = 1 + int(rng() % 5);
    std::string line;
    for (int f = 0; f < count; ++f) {
      std::string field;
      const int len = int(rng() % 8);
      for (int k = 0; k < len; ++k)
        field += alphabet[rng() % alphabet.size()];
      if (f > 0)
        line += sep;
      const bool needsQuotes = field.find_first_of(",;\t\"") != std::string::npos;
      if (needsQuotes || rng() % 4 == 0) {
        std::string quoted = "\"";
        for (char c : field)
          quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += quoted + "\"";
      } else {
        while (!field.empty() && field.front() == ' ')
          field.erase(0, 1);  // a plain field starting with a blank would not be quoted by anyone
        line += field;
      }
    }
    const char detected = DetectImportSeparator(line);
    if (detected == '\0' || detected != sep)
      continue;  // a line whose separator the detection reads otherwise is not a splitting case
    lines.emplace_back(line, sep);
  }
  ASSERT_GT(lines.size(), 100u);
  {
    std::ofstream out(dir / "lines.txt", std::ios::binary);
    for (const auto& [line, sep] : lines)
      out << sep << line << '\n';
  }
  const std::string script =
      "import csv,sys\n"
      "for raw in open(sys.argv[1], encoding='utf-8', newline='').read().split('\\n')[:-1]:\n"
      "    row = next(csv.reader([raw[1:]], delimiter=raw[0], quotechar='\"', doublequote=True, strict=False))\n"
      "    print('\\x1f'.join(''.join(ch for ch in f) for f in row))\n";
  {
    std::ofstream out(dir / "oracle.py");
    out << script;
  }
  const std::string command = "python3 " + (dir / "oracle.py").string() + " " + (dir / "lines.txt").string();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  for (size_t got; (got = fread(buf, 1, sizeof buf, pipe)) > 0;)
    output.append(buf, got);
  ASSERT_EQ(pclose(pipe), 0) << "python3 with its csv module is required";
  std::istringstream rows(output);
  auto trim = [](std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) < 33)
      s.erase(0, 1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) < 33)
      s.pop_back();
    return s;
  };
  std::vector<std::string> fields;
  for (const auto& [line, sep] : lines) {
    std::string row;
    ASSERT_TRUE(std::getline(rows, row));
    std::vector<std::string> expected;
    for (size_t start = 0;;) {
      const size_t end = row.find('\x1f', start);
      expected.push_back(trim(row.substr(start, end - start)));
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
    SplitImportFields(line, sep, fields);
    EXPECT_EQ(fields, expected) << line;
  }
}

TEST(Import, ReadingLines)
{
  wltest::TempDir dir;
  struct Case {
    const char* bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"\xEF\xBB\xBF" "a.example\r\nb.example\r\n", {"a.example", "b.example"}},
      {"a\rb\rc", {"a", "b", "c"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"", {}},
      {"\xEF\xBB\xBF", {""}},
  };
  for (const Case& c : cases) {
    {
      std::ofstream out(dir / "hosts.txt", std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    EXPECT_EQ(ReadImportLines((dir / "hosts.txt").string()), c.lines) << c.bytes;
  }
  EXPECT_THROW(ReadImportLines((dir / "missing.txt").string()), EReadError);
}

class ImportHosts : public ::testing::Test {
protected:
  wltest::TempDir dir;
  TLightwardDB db{(dir / "wardlight.db").string()};
  TSettingsManager settings{db};
  THostManager manager{db, settings};

  std::vector<std::string> Hosts() { return guitest::HostsText(manager); }
  std::vector<std::string> StoredHosts() { return guitest::StoredHostsText(db, settings); }
};

TEST_F(ImportHosts, HeaderCommentsDuplicatesAndASecondImport)
{
  const std::vector<std::string> lines = {
      "Host,Port,Name", "# a comment", "; another", "   ", "a.example,8443,Shop",
      "b.example", "A.EXAMPLE:8443", "b.example", "Host", "not a port:99999",
  };
  const auto added = ImportHostLines(manager, db, lines);
  EXPECT_EQ(added.size(), 3u);
  const std::vector<std::string> expected = {"a.example:8443=Shop", "b.example:443=", "Host:443="};
  EXPECT_EQ(Hosts(), expected);
  EXPECT_EQ(StoredHosts(), expected);
  for (THost* host : added)
    EXPECT_GT(host->ID, 0);
  EXPECT_TRUE(ImportHostLines(manager, db, lines).empty());
  EXPECT_EQ(Hosts(), expected);
}

// Hosts imported after others were removed go after every listed host, in the list and as it
// is read again, not among them.
TEST_F(ImportHosts, HostsImportedAfterARemovalGoLast)
{
  ImportHostLines(manager, db, {"a.example", "b.example", "c.example"});
  std::vector<int32_t> first;
  {
    THostManagerLock lock(manager);
    first = {manager.GetHost(0)->ID, manager.GetHost(1)->ID};
  }
  manager.RemoveHosts(first);
  ImportHostLines(manager, db, {"d.example", "e.example"});
  const std::vector<std::string> expected = {"c.example:443=", "d.example:443=", "e.example:443="};
  EXPECT_EQ(Hosts(), expected);
  EXPECT_EQ(StoredHosts(), expected);
}

// A database file SQLite could open only for reading (a file system mounted read-only, or a
// file without write permission) takes an import once it can be written, without a restart.
TEST(ImportHostsReadOnly, ADatabaseFileWritableAgainTakesTheImport)
{
  wltest::TempDir dir;
  const std::filesystem::path folder = dir / "data";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "wardlight.db").string();
  wltest::ReadOnlyFolder readOnly(file);
  if (!readOnly.Ready())
    GTEST_SKIP() << "cannot mount a small file system here";
  {
    TLightwardDB db{file};
    TSettingsManager settings{db};
    THostManager manager{db, settings};
    manager.AddHost("kept.example", 443, "");
  }
  ASSERT_TRUE(readOnly.SetWritable(false));
  TLightwardDB db{file};
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  manager.LoadHosts();
  ASSERT_TRUE(readOnly.SetWritable(true));
  EXPECT_NO_THROW(ImportHostLines(manager, db, {"new.example"}));
  EXPECT_EQ(guitest::StoredHostsText(db, settings), (std::vector<std::string>{"kept.example:443=", "new.example:443="}));
}

TEST_F(ImportHosts, ADatabaseFailureHalfWayUndoesTheWholeImport)
{
  ImportHostLines(manager, db, {"kept.example"});
  {
    TSQLiteLock lock(db);
    db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON HOST WHEN NEW.ADDRESS = 'boom.example' "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  }
  EXPECT_ANY_THROW(ImportHostLines(manager, db, {"one.example", "two.example", "boom.example", "three.example"}));
  const std::vector<std::string> expected = {"kept.example:443="};
  EXPECT_EQ(Hosts(), expected);
  EXPECT_EQ(StoredHosts(), expected);
  // Both locks were given back: another thread can take them.
  bool took = false;
  std::thread([&] {
    THostManagerLock lock(manager);
    db.Lock();
    db.Unlock();
    took = true;
  }).join();
  EXPECT_TRUE(took);
}

// Each host as "ID address:port=name", in list order.
std::vector<std::string> HostsWithIds(THostManager& manager)
{
  THostManagerLock lock(manager);
  std::vector<std::string> out;
  for (int32_t i = 0; i < manager.GetHostCount(); ++i) {
    const THost* h = manager.GetHost(i);
    out.push_back(std::to_string(h->ID) + " " + h->Address + ":" + std::to_string(h->Port) + "=" + h->DisplayName);
  }
  return out;
}

// A database that fills up half-way through an import (a page limit makes SQLite's "database
// or disk is full" real): SQLite rolls the transaction back itself. The list must then hold
// exactly what the database holds, with the database's IDs, and the user must see the full disk.
TEST_F(ImportHosts, AFullDatabaseLeavesTheListAsTheDatabaseAndReportsItself)
{
  ImportHostLines(manager, db, {"kept.example", "other.example,8443,Other"});
  const std::vector<std::string> before = HostsWithIds(manager);
  int32_t pages = 0;
  {
    TSQLiteLock lock(db);
    db.Prepare("PRAGMA page_count");
    ASSERT_TRUE(db.Step());
    pages = db.ColumnInt(0);
    db.Finalize();
    db.Exec("PRAGMA max_page_count = " + std::to_string(pages + 3));
  }
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i)
    lines.push_back("host-" + std::to_string(i) + ".example,,Host number " + std::to_string(i));
  std::string error;
  try {
    ImportHostLines(manager, db, lines);
  } catch (const Exception& e) {
    error = e.Message();
  }
  EXPECT_EQ(error.rfind("Insertion failed because database is full: ", 0), 0u) << error;
  EXPECT_EQ(HostsWithIds(manager), before);
  THostManager fresh(db, settings);
  fresh.LoadHosts();
  EXPECT_EQ(HostsWithIds(fresh), before);
  EXPECT_EQ(db.GetLockCount(), 0);

  // With room again, the next host gets an ID no other host has, and removing a host removes
  // that host alone.
  {
    TSQLiteLock lock(db);
    db.Exec("PRAGMA max_page_count = 1073741823");
  }
  THost* next = manager.AddHost("next.example", 443, "");
  std::set<int32_t> ids;
  for (const auto& s : manager.GetSnapshots())
    EXPECT_TRUE(ids.insert(s.ID).second) << "ID " << s.ID << " twice";
  manager.RemoveHostByID(next->ID);
  EXPECT_EQ(HostsWithIds(manager), before);
  fresh.LoadHosts();
  EXPECT_EQ(HostsWithIds(fresh), before);
}

// Lines whose address or name would not come back as they were, would break the reports or
// would freeze the window are skipped and counted, with the lines that name no usable host;
// comments, blank lines and duplicates are not counted. What is imported comes back unchanged.
TEST_F(ImportHosts, TextsThatCannotBeStoredAreSkippedAndCounted)
{
  // + ".com": 253 bytes, in labels of at most 63
  const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                              std::string(57, 'd');
  const std::vector<std::string> lines = {
      "good.example,,Shop front",
      std::string("nul\0cut.example", 16),
      "name-with-nul.example,443," + std::string("Shop\0front", 10),
      "bad\xFF.example",
      "utf8-name.example,443,Caf\xC3",
      "tab.example,8443,Shop\tfront",
      std::string(250, 'a') + ".com",
      "long-name.example,443," + std::string(1025, 'n'),
      std::string(10 * 1024 * 1024, 'h'),
      "example.com:70000",
      "# a comment",
      "",
      "good.example",
      longest + ".com",
      "max-name.example,," + std::string(1024, 'n'),
      "Ünïcode.example,,Café 名前",
  };
  int32_t skipped = -1;
  const auto added = ImportHostLines(manager, db, lines, &skipped);
  EXPECT_EQ(skipped, 9);
  // Each host cut to its first 60 bytes and its length, so that a failure does not print 10 MB.
  auto shortened = [](std::vector<std::string> hosts) {
    for (std::string& h : hosts)
      if (h.size() > 60)
        h = h.substr(0, 60) + "... (" + std::to_string(h.size()) + " bytes)";
    return hosts;
  };
  const std::vector<std::string> expected = shortened({"good.example:443=Shop front", longest + ".com:443=",
                                                       "max-name.example:443=" + std::string(1024, 'n'),
                                                       "Ünïcode.example:443=Café 名前"});
  EXPECT_EQ(added.size(), expected.size());
  EXPECT_EQ(shortened(Hosts()), expected);
  EXPECT_EQ(shortened(StoredHosts()), expected);

  skipped = -1;
  EXPECT_TRUE(ImportHostLines(manager, db, {"good.example", "# only", ""}, &skipped).empty());
  EXPECT_EQ(skipped, 0);
}

// Lines that name a host with characters that would make it read as another, or with a number
// in the port's place that is no port, are skipped and counted; the look-alike of a host already
// in the list does not get in beside it.
TEST_F(ImportHosts, LookAlikesAndPortFieldsThatAreNoPortAreSkippedAndCounted)
{
  ImportHostLines(manager, db, {"good.example"});
  const std::vector<std::string> lines = {
      "good\u200B.example",
      "\uFEFFgood.example",
      "\u202Eelpmaxe.live:24106",
      "good.example,443,\u202Eevil",
      "example.com,99999999999999999999999,name",
      "example.com,+443,name",
      "example.com,0,name",
      "example.com,99999,name",
      "<img src=x>",
      ".",
      "u:p@host",
      "shop.example,8443,Shop",
  };
  int32_t skipped = -1;
  const auto added = ImportHostLines(manager, db, lines, &skipped);
  EXPECT_EQ(skipped, 11);
  EXPECT_EQ(added.size(), 1u);
  const std::vector<std::string> expected = {"good.example:443=", "shop.example:8443=Shop"};
  EXPECT_EQ(Hosts(), expected);
  EXPECT_EQ(StoredHosts(), expected);
}

}  // namespace
