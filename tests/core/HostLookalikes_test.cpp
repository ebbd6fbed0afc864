// Hosts that read alike through the host manager: a name beyond ASCII that reads as a listed
// host with another address is refused whatever order hosts come, go and change in, the same
// way a load of the list refuses it, and the texts that name a host name it as shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "Core.CertChecker.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "CoreTestSupport.h"
#include "Corvane.X509.Chain.h"
#include "General.Lang.h"
#include "WholeHistory.h"

namespace lookalikes_test {

using namespace std::chrono_literals;

// Letters of other scripts that read as Latin ones; a candidate counts only when the host rule
// takes it and its skeleton is the ASCII name's, so the table may hold more than counts.
const std::map<char, const char*> CyrillicSmall = {
    {'a', "\u0430"}, {'c', "\u0441"}, {'e', "\u0435"}, {'o', "\u043E"}, {'p', "\u0440"}, {'x', "\u0445"},
    {'y', "\u0443"}, {'s', "\u0455"}, {'i', "\u0456"}, {'j', "\u0458"}, {'h', "\u04BB"}};
const std::map<char, const char*> CyrillicCapital = {
    {'a', "\u0410"}, {'c', "\u0421"}, {'e', "\u0415"}, {'o', "\u041E"}, {'p', "\u0420"}, {'x', "\u0425"},
    {'y', "\u0423"}, {'s', "\u0405"}, {'i', "\u0406"}, {'j', "\u0408"}, {'h', "\u04BA"}};
const std::map<char, const char*> GreekSmall = {
    {'o', "\u03BF"}, {'p', "\u03C1"}, {'i', "\u03B9"}, {'a', "\u03B1"}, {'x', "\u03C7"}, {'y', "\u03B3"},
    {'v', "\u03BD"}, {'u', "\u03C5"}, {'k', "\u03BA"}};

// The word with every letter from the table; empty when one has no look-alike there.
std::string Spelled(const std::string& word, const std::map<char, const char*>& letters)
{
  std::string out;
  for (const char c : word) {
    if (c >= '0' && c <= '9') {
      out += c;
      continue;
    }
    const auto it = letters.find(c);
    if (it == letters.end())
      return {};
    out += it->second;
  }
  return out;
}

struct TPoolHost {
  std::string Address;
  int32_t Port = 443;
};

// About `count` hosts: ASCII names, names beyond ASCII that read as them (Cyrillic, Greek,
// Cyrillic capitals, which read as the same name as their small letters, and Cyrillic typed as
// its A-label), ASCII names in capitals on another port, and pairs of names beyond ASCII that
// read alike with no ASCII name beside them. Answers how many of them are look-alikes of another.
size_t MakePool(size_t count, std::vector<TPoolHost>& pool)
{
  std::mt19937 rng(20261216);
  // Letters with Cyrillic look-alikes; the second set has Greek ones too.
  const std::string letters[2] = {"acehiopsxy", "aiopxy"};
  std::set<std::string> words;
  size_t lookalikes = 0;
  auto reads = [](const std::string& address, const std::string& as) {
    THost judged;
    judged.Address = address;
    return JudgeHost(judged).empty() && !judged.Skeleton().empty() && judged.Skeleton() == HostSkeleton(as);
  };
  for (size_t n = 0; pool.size() < count; ++n) {
    std::string word;
    const std::string& alphabet = letters[n % 4 == 1 || n % 4 == 2 ? 1 : 0];
    const size_t length = 3 + rng() % 6;
    for (size_t i = 0; i < length; ++i)
      word += alphabet[rng() % alphabet.size()];
    if (rng() % 4 == 0)
      word += std::to_string(rng() % 100);
    if (!words.insert(word).second)
      continue;
    const std::string ascii = word + ".example";
    const int32_t port = rng() % 5 == 0 ? 8443 : 443;
    const std::string cyrillic = Spelled(word, CyrillicSmall) + ".example";
    const std::string capital = Spelled(word, CyrillicCapital) + ".example";
    const std::string greek = Spelled(word, GreekSmall) + ".example";
    const bool withGreek = greek.size() > 8 && reads(greek, ascii);
    const bool withCyrillic = reads(cyrillic, ascii);
    switch (n % 4) {
      case 0:  // the ASCII name, its Cyrillic look-alike, and the same in capitals on another port
        pool.push_back({ascii, port});
        if (withCyrillic) {
          pool.push_back({cyrillic, port});
          ++lookalikes;
          if (reads(capital, ascii)) {
            pool.push_back({capital, 8443 + static_cast<int32_t>(n % 7)});
            ++lookalikes;
          }
        }
        break;
      case 1:  // the ASCII name and its Greek look-alike
        pool.push_back({ascii, port});
        if (withGreek) {
          pool.push_back({greek, port});
          ++lookalikes;
        }
        break;
      case 2:  // two look-alikes of a name not in the list: they read as each other
        if (withCyrillic && withGreek) {
          pool.push_back({cyrillic, port});
          pool.push_back({greek, port});
          ++lookalikes;
        } else {
          pool.push_back({ascii, port});
        }
        break;
      default:  // the ASCII name in capitals on another port, and its Cyrillic look-alike, also
                // typed as its A-label
        pool.push_back({static_cast<char>(word[0] - 'a' + 'A') + word.substr(1) + ".EXAMPLE", 25});
        if (withCyrillic) {
          pool.push_back({cyrillic, port});
          pool.push_back({HostLookupName(cyrillic), 465});
          lookalikes += 2;
        }
        break;
    }
  }
  pool.resize(count);
  return lookalikes;
}

// The entries in which two sets or maps differ, one line each (the first twenty, then their
// number); empty when they are equal.
template <class Container>
std::string Differences(const Container& session, const Container& restart)
{
  std::string out;
  auto lacks = [](const Container& in, const auto& entry) {
    if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, std::string>) {
      return in.count(entry) == 0;
    } else {
      const auto it = in.find(entry.first);
      return it == in.end() || it->second != entry.second;
    }
  };
  auto line = [](const auto& entry) {
    if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, std::string>)
      return entry;
    else
      return std::to_string(entry.first) + " " + entry.second;
  };
  size_t count = 0;
  auto add = [&](const char* where, const std::string& text) {
    if (++count <= 20)
      out += std::string(where) + text + "\n";
  };
  for (const auto& entry : session)
    if (lacks(restart, entry))
      add("session: ", line(entry));
  for (const auto& entry : restart)
    if (lacks(session, entry))
      add("restart: ", line(entry));
  if (count > 20)
    out += std::to_string(count) + " in all\n";
  return out;
}

class HostLookalikesTest : public wltest::DataFolderTest {
protected:
  // The hosts a pass would probe now, by ID with their address and port.
  static std::set<std::string> Probed(THostManager& m)
  {
    std::set<std::string> probed;
    for (const TCheckTarget& t : m.BeginPass(nullptr))
      probed.insert(std::to_string(t.ID) + " " + t.Address + ":" + std::to_string(t.Port));
    m.EndPass();
    return probed;
  }

  // Each host as the views show it: ID, shown address, and for a refused host its message.
  static std::map<int32_t, std::string> Shown(THostManager& m)
  {
    std::map<int32_t, std::string> shown;
    for (const THostSnapshot& s : m.GetSnapshots())
      shown[s.ID] = s.Address + (s.LastStatus == TCertStatus::csUnreachable ? " | " + s.ErrorMessage : "");
    return shown;
  }

  THost* Find(int32_t id)
  {
    THostManagerLock lock(manager);
    return manager.FindByID(id);
  }

  THostSnapshot Snapshot(int32_t id)
  {
    for (const THostSnapshot& s : manager.GetSnapshots())
      if (s.ID == id)
        return s;
    ADD_FAILURE() << "no host " << id;
    return THostSnapshot(THost());
  }

  std::vector<THost*> Import(const std::vector<TPoolHost>& hosts)
  {
    std::vector<THostManager::TNewHost> rows;
    for (const TPoolHost& h : hosts)
      rows.push_back({h.Address, h.Port, ""});
    int32_t count = 0;
    {
      THostManagerLock lock(manager);
      count = manager.GetHostCount();
    }
    return manager.AdoptHosts(manager.StoreNewHosts(rows, count));
  }

  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
};

// Random mixes of a 5,000-name list with look-alikes come and go through every path that adds,
// changes or removes hosts, in random orders and parts; after each round the hosts a pass would
// probe, and how each host is shown, are those a restart (the list read again from the database)
// gives. Asked before an add, the host dialog's question (ImitatedHost) says what the add brings.
TEST_F(HostLookalikesTest, SessionAndRestartProbeTheSameHosts)
{
  std::vector<TPoolHost> pool;
  const size_t lookalikes = MakePool(5000, pool);
  ASSERT_GE(lookalikes, 1000u) << "too few look-alikes made: the host rule or the skeleton changed";
  size_t refusedSeen = 0, takenAgain = 0;
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    {
      std::vector<int32_t> all;
      for (const THostSnapshot& s : manager.GetSnapshots())
        all.push_back(s.ID);
      manager.RemoveHosts(all);
    }
    std::vector<size_t> out(pool.size());  // pool entries not listed
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = i;
    std::shuffle(out.begin(), out.end(), rng);
    std::map<int32_t, size_t> in;  // listed: ID to pool entry
    auto take = [&](size_t n) {
      std::vector<size_t> taken(out.end() - static_cast<std::ptrdiff_t>(n), out.end());
      out.resize(out.size() - n);
      return taken;
    };
    auto someListed = [&](size_t n) {
      std::vector<int32_t> ids;
      for (const auto& [id, entry] : in)
        ids.push_back(id);
      std::shuffle(ids.begin(), ids.end(), rng);
      ids.resize(std::min(n, ids.size()));
      return ids;
    };
    auto forget = [&](const std::vector<int32_t>& ids) {
      for (const int32_t id : ids) {
        out.push_back(in.at(id));
        in.erase(id);
      }
      std::shuffle(out.begin(), out.end(), rng);
    };
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      for (int step = 0; step < 4; ++step) {
        const unsigned op = round == 0 && step < 2 ? 0 : rng() % 7;
        if (op == 0 && !out.empty()) {  // an import of a part of the list
          const std::vector<size_t> entries = take(1 + rng() % std::min<size_t>(out.size(), 1800));
          std::vector<TPoolHost> hosts;
          for (const size_t e : entries)
            hosts.push_back(pool[e]);
          const std::vector<THost*> added = Import(hosts);
          ASSERT_EQ(added.size(), entries.size());
          for (size_t i = 0; i < added.size(); ++i)
            in[added[i]->ID] = entries[i];
        } else if (op == 1 && !out.empty()) {  // a few added one by one
          for (const size_t e : take(std::min<size_t>(out.size(), 1 + rng() % 6))) {
            const std::string imitated = manager.ImitatedHost(pool[e].Address);
            THost* host = manager.AddHost(pool[e].Address, pool[e].Port, "");
            in[host->ID] = e;
            THostManagerLock lock(manager);
            EXPECT_EQ(host->Refused, !imitated.empty()) << pool[e].Address << " " << imitated;
          }
        } else if (op == 2 && !in.empty()) {  // a removal of many
          const std::vector<int32_t> ids = someListed(1 + rng() % (in.size() / 2 + 1));
          manager.RemoveHosts(ids);
          forget(ids);
        } else if (op == 3 && !in.empty()) {  // a few removed one by one
          for (const int32_t id : someListed(1 + rng() % 4)) {
            manager.RemoveHostByID(id);
            forget({id});
          }
        } else if (op == 4 && !in.empty()) {  // a removal stopped half way: every host stays
          THostManager::TTakenHosts taken = manager.TakeHosts(someListed(1 + rng() % 300));
          TCopyProgress stopped;
          stopped.Stop = true;
          EXPECT_THROW(manager.DeleteStoredHosts(taken, &stopped), ESQLiteCancelled);
          manager.PutBackHosts(std::move(taken));
        } else if (op == 5 && !in.empty() && !out.empty()) {  // an edit to another name of the pool
          for (const int32_t id : someListed(1 + rng() % 4)) {
            if (out.empty())
              break;
            const size_t e = take(1).front();
            THostManagerLock lock(manager);
            THost* host = manager.FindByID(id);
            THost values = *host;
            values.Address = pool[e].Address;
            values.Port = pool[e].Port;
            manager.UpdateHost(host, values);
            out.push_back(in.at(id));
            in[id] = e;
          }
        } else if (op == 6 && !in.empty()) {  // the user's order turned around
          std::vector<int32_t> ids;
          for (const THostSnapshot& s : manager.GetSnapshots())
            ids.insert(ids.begin(), s.ID);
          manager.Reorder(ids);
        }
      }
      const std::set<std::string> probed = Probed(manager);
      const std::map<int32_t, std::string> shown = Shown(manager);
      THostManager restarted{db, settings};
      restarted.LoadHosts();
      EXPECT_EQ(Differences(probed, Probed(restarted)), "");
      EXPECT_EQ(Differences(shown, Shown(restarted)), "");
      EXPECT_EQ(probed.size() + std::count_if(shown.begin(), shown.end(),
                                              [](const auto& s) { return s.second.find(" | ") != std::string::npos; }),
                in.size());
      refusedSeen += in.size() - probed.size();
      TStatusGroupCounts counts{}, countsAfterRestart{};
      manager.GetGroupCounts(counts);
      restarted.GetGroupCounts(countsAfterRestart);
      EXPECT_EQ(counts[static_cast<size_t>(TStatusGroup::sgAll)], static_cast<int32_t>(in.size()));
      EXPECT_EQ(counts[static_cast<size_t>(TStatusGroup::sgUnreachable)],
                countsAfterRestart[static_cast<size_t>(TStatusGroup::sgUnreachable)]);
    }
    bool full = false;
    std::vector<int32_t> asked;
    manager.TakeRequests(full, asked);
    takenAgain += asked.size();
  }
  EXPECT_GT(refusedSeen, 0u);
  EXPECT_GT(takenAgain, 0u);  // some look-alikes were taken again once what they read as was gone
}

// What each change does to the listed hosts that read as another, at once: an ASCII name that
// arrives (added or imported) refuses the listed look-alike, and its removal (or an edit away
// from it) takes the look-alike again and asks for its check; of two names beyond ASCII the one
// stored first is kept, whatever the user's order, and the other is taken once it is gone.
TEST_F(HostLookalikesTest, AChangeJudgesTheHostsThatReadAlikeAtOnce)
{
  const std::string scope = "\u0455\u0441\u043E\u0440\u0435.example";  // Cyrillic
  const std::string greek = "\u03BF\u03C1\u03BF.example";                // Greek "opo"
  const std::string cyrillic = "\u043E\u0440\u043E.example";             // Cyrillic "opo"
  bool full = false;
  std::vector<int32_t> asked;

  const int32_t lookalike = manager.AddHost(scope, 443, "")->ID;
  EXPECT_EQ(Probed(manager).size(), 1u);
  manager.TakeRequests(full, asked);

  for (const bool imported : {false, true}) {
    SCOPED_TRACE(imported ? "imported" : "added");
    const int32_t ascii =
        imported ? Import({{"scope.example", 8443}}).front()->ID : manager.AddHost("scope.example", 8443, "")->ID;
    {
      THostManagerLock lock(manager);
      EXPECT_TRUE(Find(lookalike)->Refused);
      EXPECT_FALSE(Find(ascii)->Refused);
    }
    THostSnapshot shown = Snapshot(lookalike);
    EXPECT_EQ(shown.Address, "xn--e1argc3h.example");
    EXPECT_EQ(shown.LastStatus, TCertStatus::csUnreachable);
    EXPECT_EQ(shown.ErrorMessage, "The address reads as scope.example, a host already in the list.");
    EXPECT_EQ(Probed(manager), (std::set<std::string>{std::to_string(ascii) + " scope.example:8443"}));
    TStatusGroupCounts counts{};
    manager.GetGroupCounts(counts);
    EXPECT_EQ(counts[static_cast<size_t>(TStatusGroup::sgUnreachable)], 1);

    manager.RemoveHostByID(ascii);
    shown = Snapshot(lookalike);
    EXPECT_EQ(shown.LastStatus, TCertStatus::csPending);
    EXPECT_EQ(shown.ErrorMessage, "");
    EXPECT_EQ(shown.Address, ShownHostAddress(scope, false));
    manager.TakeRequests(full, asked);
    EXPECT_EQ(asked, std::vector<int32_t>{lookalike});
    EXPECT_EQ(Probed(manager).size(), 1u);
  }

  // An edit into the name it reads as refuses it; an edit away takes it again.
  const int32_t other = manager.AddHost("other.example", 443, "")->ID;
  auto edit = [&](int32_t id, const std::string& address) {
    THostManagerLock lock(manager);
    THost values = *manager.FindByID(id);
    values.Address = address;
    manager.UpdateHost(manager.FindByID(id), values);
  };
  edit(other, "scope.example");
  EXPECT_EQ(Snapshot(lookalike).LastStatus, TCertStatus::csUnreachable);
  // Typed as its A-label, a name is the name it stands for: refused beside the name it reads as.
  EXPECT_EQ(manager.ImitatedHost("xn--e1argc3h.example"), "scope.example");
  const int32_t scopeAce = manager.AddHost("xn--e1argc3h.example", 25, "")->ID;
  EXPECT_EQ(Snapshot(scopeAce).LastStatus, TCertStatus::csUnreachable);
  edit(other, "other.example");
  EXPECT_EQ(Snapshot(lookalike).LastStatus, TCertStatus::csPending);
  EXPECT_EQ(Snapshot(scopeAce).LastStatus, TCertStatus::csPending);
  manager.TakeRequests(full, asked);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<int32_t>{lookalike, scopeAce}));
  manager.RemoveHostByID(scopeAce);
  // Shown in Unicode once taken ("bücher.example"), such a name is refused beside the name it
  // reads as as long as that name is listed.
  const int32_t bucher = manager.AddHost("bucher.example", 443, "")->ID;
  EXPECT_EQ(manager.ImitatedHost("xn--bcher-kva.example"), "bucher.example");
  EXPECT_EQ(manager.ImitatedHost("b\u00FCcher.example"), "bucher.example");
  const int32_t ace = manager.AddHost("xn--bcher-kva.example", 443, "")->ID;
  EXPECT_EQ(Snapshot(ace).LastStatus, TCertStatus::csUnreachable);
  EXPECT_EQ(Snapshot(ace).Address, "xn--bcher-kva.example");
  manager.RemoveHostByID(bucher);
  EXPECT_EQ(Snapshot(ace).LastStatus, TCertStatus::csPending);
  EXPECT_EQ(Snapshot(ace).Address, "b\u00FCcher.example");
  manager.TakeRequests(full, asked);
  EXPECT_EQ(asked, std::vector<int32_t>{ace});
  manager.RemoveHostByID(ace);

  // Two names beyond ASCII: the one stored first is kept, also when the user moves the other
  // before it, and the other is taken as soon as the first is gone.
  const int32_t first = manager.AddHost(greek, 443, "")->ID;
  const int32_t second = manager.AddHost(cyrillic, 443, "")->ID;
  EXPECT_EQ(Snapshot(second).ErrorMessage, "The address reads as xn--0xaaf.example, a host already in the list.");
  manager.Reorder({second, first});
  EXPECT_EQ(Snapshot(first).LastStatus, TCertStatus::csPending);
  EXPECT_EQ(Snapshot(second).LastStatus, TCertStatus::csUnreachable);
  {
    THostManager restarted{db, settings};
    restarted.LoadHosts();
    EXPECT_EQ(Probed(restarted), Probed(manager));
  }
  manager.RemoveHosts({first});
  EXPECT_EQ(Snapshot(second).LastStatus, TCertStatus::csPending);
  EXPECT_EQ(Snapshot(second).ErrorMessage, "");
  manager.TakeRequests(full, asked);
  EXPECT_EQ(asked, std::vector<int32_t>{second});
}

// A look-alike refused while its probe runs keeps its reason: what the probe found, a result or
// a failure, is dropped, and no history row is kept for it.
TEST_F(HostLookalikesTest, AResultForAHostRefusedDuringItsProbeIsDropped)
{
  TCertCheckResult failed;
  failed.Status = TCertStatus::csTLSError;
  failed.ErrorMessage = "handshake failed";
  const struct {
    const char* name;
    std::function<bool(THostManager&, const TCheckTarget&)> handIn;
  } probes[] = {
      {"a result", [&](THostManager& m, const TCheckTarget& t) { return m.ApplyResult(t, failed); }},
      {"a failure", [](THostManager& m, const TCheckTarget& t) { return m.ApplyFailure(t, "worker failed"); }},
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.name);
    const int32_t id = manager.AddHost("\u0455\u0441\u043E\u0440\u0435.example", 443, "")->ID;
    int32_t twin = 0;
    // The host it reads as is added while its probe runs; the probe still counts as done.
    EXPECT_TRUE(wltest::CheckHost(manager, id, [&](THostManager& m, const TCheckTarget& target) {
      twin = m.AddHost("scope.example", 443, "")->ID;
      return probe.handIn(m, target);
    }));
    const THostSnapshot shown = Snapshot(id);
    EXPECT_EQ(shown.LastStatus, TCertStatus::csUnreachable);
    EXPECT_EQ(shown.ErrorMessage, "The address reads as scope.example, a host already in the list.");
    EXPECT_EQ(wltest::QueryText(db, "SELECT COUNT(*) FROM CHECK_HISTORY"), "0");
    manager.RemoveHosts({id, twin});
  }
}

// History rows stored by an earlier version name a look-alike as typed: they are shown with its
// "xn--" form, as the views name it; a name shown as typed is left as it is.
TEST_F(HostLookalikesTest, OlderHistoryTextsNameTheHostAsShown)
{
  const int32_t lookalike = manager.AddHost("\u0455\u0441\u043E\u0440\u0435.example", 22105, "")->ID;
  const int32_t plain = manager.AddHost("b\u00FCcher.example", 443, "")->ID;
  manager.SaveHistory(lookalike, Now(), TCertStatus::csUnreachable, '-', TCertificateInfo(),
                      "connect \u0455\u0441\u043E\u0440\u0435.example:22105 [111]: Connection refused");
  manager.SaveHistory(plain, Now(), TCertStatus::csUnreachable, '-', TCertificateInfo(),
                      "cannot resolve b\u00FCcher.example [-2]: Name or service not known");
  const std::vector<TCheckHistoryRecord> history = WholeHistory(manager, lookalike);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].ErrorMessage, "connect xn--e1argc3h.example:22105 [111]: Connection refused");
  EXPECT_EQ(WholeHistory(manager, plain).at(0).ErrorMessage,
            "cannot resolve b\u00FCcher.example [-2]: Name or service not known");
}

// A label shown in its "xn--" form is ASCII on the line: it ends a run of right-to-left letters
// ("חו.וּ.il" is shown "חו.xn--kdb3c.il" and drawn "ın.xn--kdb3c.il", not "וּ.וח.il"), so a name is
// refused beside the twin it is drawn as, asked before an add, added, and the list read again; the
// twin is kept, and stored first it is the one refused beside the name. Where a name reads as one
// listed host as drawn and as another as stored ("חו.il": "in.il" and "ni.il"), its reason names
// the one the user sees it drawn as, whichever was listed first.
TEST_F(HostLookalikesTest, ANameIsRefusedBesideTheTwinItIsDrawnAs)
{
  struct TCase {
    std::string address, shown, twin;
  } cases[] = {
      {"\u05D7\u05D5.\u05D5\u05BC.il", "\u05D7\u05D5.xn--kdb3c.il", "in.xn--kdb3c.il"},
      {"\u05D7\u05D5.\u0627\u0627\u0627.il", "\u05D7\u05D5.xn--mgbaa.il", "in.xn--mgbaa.il"},
      // Another registrable domain than the twin's: "חו.co.il" and "in.co.il".
      {"\u05D5\u05BC.\u05D7\u05D5.co.il", "xn--kdb3c.\u05D7\u05D5.co.il", "xn--kdb3c.in.co.il"},
      // A label shown in its "xn--" form on either side of the run: only "חו" is drawn reversed.
      {"\u05D5\u05BC.\u05D7\u05D5.\u0627\u0627\u0627.il", "xn--kdb3c.\u05D7\u05D5.xn--mgbaa.il",
       "xn--kdb3c.in.xn--mgbaa.il"},
  };
  auto reason = [](const std::string& twin) { return "The address reads as " + twin + ", a host already in the list."; };
  auto restartedReason = [&](int32_t id) {
    THostManager restarted{db, settings};
    restarted.LoadHosts();
    for (const THostSnapshot& s : restarted.GetSnapshots())
      if (s.ID == id)
        return s.ErrorMessage;
    return std::string("(no host)");
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.address);
    ASSERT_EQ(ShownHostAddress(c.address, false), c.shown);
    const int32_t twin = manager.AddHost(c.twin, 443, "")->ID;
    EXPECT_EQ(manager.ImitatedHost(c.address), c.twin);
    const int32_t name = manager.AddHost(c.address, 443, "")->ID;
    EXPECT_EQ(Snapshot(name).ErrorMessage, reason(c.twin));
    EXPECT_EQ(Snapshot(twin).ErrorMessage, "");
    EXPECT_EQ(restartedReason(name), reason(c.twin));
    manager.RemoveHosts({twin, name});
    // The other way round: the name kept, its twin refused beside it.
    const int32_t first = manager.AddHost(c.address, 443, "")->ID;
    EXPECT_EQ(manager.ImitatedHost(c.twin), c.shown);
    const int32_t second = manager.AddHost(c.twin, 443, "")->ID;
    EXPECT_EQ(Snapshot(first).ErrorMessage, "");
    EXPECT_EQ(Snapshot(second).ErrorMessage, reason(c.shown));
    EXPECT_EQ(restartedReason(second), reason(c.shown));
    manager.RemoveHosts({first, second});
  }

  // Twins as stored and as drawn, listed in either order: the reason names the one drawn.
  const std::string name = "\u05D7\u05D5.il";
  for (const auto& listed : {std::vector<std::string>{"ni.il", "in.il"}, std::vector<std::string>{"in.il", "ni.il"}}) {
    SCOPED_TRACE(listed.front() + " listed first");
    std::vector<int32_t> ids;
    for (const std::string& address : listed)
      ids.push_back(manager.AddHost(address, 443, "")->ID);
    EXPECT_EQ(manager.ImitatedHost(name), "in.il");
    ids.push_back(manager.AddHost(name, 443, "")->ID);
    EXPECT_EQ(Snapshot(ids.back()).ErrorMessage, reason("in.il"));
    EXPECT_EQ(restartedReason(ids.back()), reason("in.il"));
    // Without the twin it is drawn as, it is still refused beside the one it reads as stored.
    const int32_t drawnTwin = listed.front() == "in.il" ? ids[0] : ids[1];
    manager.RemoveHosts({drawnTwin});
    EXPECT_EQ(Snapshot(ids.back()).ErrorMessage, reason("ni.il"));
    EXPECT_EQ(restartedReason(ids.back()), reason("ni.il"));
    ids.erase(std::find(ids.begin(), ids.end(), drawnTwin));
    manager.RemoveHosts(ids);
  }
}

// Through the real worker and resolver (a hosts file of the test's own mount namespace names the
// look-alike's A-label): the failure's text, in the host and in its history row, names the host
// as shown, "xn--e1argc3h.example", never in the Cyrillic letters that read as "scope.example".
// A name shown as typed is named as typed.
TEST_F(HostLookalikesTest, AProbesErrorTextNamesTheHostAsShown)
{
  const std::filesystem::path hosts = data.Path() / "hosts";
  std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.0.1 xn--e1argc3h.example\n127.0.0.1 xn--bcher-kva.example\n";
  if (const std::string why = wltest::UsePrivateHostsFile(hosts); !why.empty())
    GTEST_SKIP() << why;
  const wltest::ClosedTcpPort closedPort;
  const int closed = closedPort.Port();
  const int32_t lookalike = manager.AddHost("\u0455\u0441\u043E\u0440\u0435.example", closed, "")->ID;
  const int32_t plain = manager.AddHost("b\u00FCcher.example", closed, "")->ID;
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  manager.StartWorker(options);
  bool ended = false;
  for (int i = 0; i < 6000 && !ended; ++i) {
    bool checking = false;
    int32_t done = 0, total = 0;
    TDateTime due = 0;
    manager.GetProgress(checking, done, total, due);
    ended = !checking && done == 2 && due != 0;
    if (!ended)
      std::this_thread::sleep_for(10ms);
  }
  manager.StopWorker();
  ASSERT_TRUE(ended);
  const std::string port = std::to_string(closed);
  const std::string expected[][2] = {{"xn--e1argc3h.example", "\u0455\u0441\u043E\u0440\u0435"},
                                     {"b\u00FCcher.example", "xn--bcher-kva"}};
  const int32_t ids[] = {lookalike, plain};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i][0]);
    const THostSnapshot shown = Snapshot(ids[i]);
    EXPECT_EQ(shown.LastStatus, TCertStatus::csUnreachable);
    EXPECT_EQ(shown.ErrorMessage.rfind("connect " + std::string(expected[i][0]) + ":" + port, 0), 0u)
        << shown.ErrorMessage;
    EXPECT_EQ(shown.ErrorMessage.find(expected[i][1]), std::string::npos) << shown.ErrorMessage;
    const std::string stored =
        wltest::QueryText(db, "SELECT ERROR_MESSAGE FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(ids[i]));
    EXPECT_EQ(stored, shown.ErrorMessage);
  }
}

}  // namespace lookalikes_test

namespace lookalikes_test {

// A host edited where it stands (UpdateHost of the host itself) is judged among the hosts that
// read alike whatever the host rule made of its texts before: a host refused for its address
// that is edited into a look-alike is refused as one, and then taken once it no longer is.
TEST_F(HostLookalikesTest, AnEditInPlaceOfARefusedHostJudgesItAmongThoseThatReadAlike)
{
  const int32_t ascii = manager.AddHost("scope.example", 443, "")->ID;
  const int32_t edited = manager.AddHost("bad name.example", 443, "")->ID;
  auto edit = [&](int32_t id, const std::string& address) {
    THostManagerLock lock(manager);
    THost* host = manager.FindByID(id);
    host->Address = address;
    manager.UpdateHost(host);
  };
  {
    THostManagerLock lock(manager);
    ASSERT_TRUE(Find(edited)->Refused);
  }
  edit(edited, "\u0455\u0441\u043E\u0440\u0435.example");  // Cyrillic "scope"
  EXPECT_EQ(Snapshot(edited).ErrorMessage, "The address reads as scope.example, a host already in the list.");
  manager.RemoveHostByID(ascii);
  EXPECT_EQ(Snapshot(edited).LastStatus, TCertStatus::csPending);
  THostManager restarted{db, settings};
  restarted.LoadHosts();
  EXPECT_EQ(Probed(restarted), Probed(manager));
}

}  // namespace lookalikes_test

namespace lookalikes_test {

// Large groups of hosts that read alike: the first label a word in ASCII, Cyrillic or Greek
// letters, the second a run of "m" and "rn" (which read alike), so that every host of a group
// has another address and the same skeleton. The first group holds ASCII names as often as the
// others, the second a few, the third none.
std::vector<TPoolHost> LargeGroups(std::mt19937& rng, size_t perGroup)
{
  std::vector<TPoolHost> hosts;
  size_t group = 0;
  for (const std::string word : {"opo", "axo", "pia"}) {
    const std::string spellings[3] = {Spelled(word, CyrillicSmall), Spelled(word, GreekSmall), word};
    std::set<std::string> runs;
    while (runs.size() < perGroup / 3) {
      std::string run;
      for (int unit = 0; unit < 10; ++unit)
        run += rng() % 2 == 0 ? "m" : "rn";
      runs.insert(run);
    }
    size_t ascii = 0;
    for (const std::string& run : runs)
      for (const std::string& spelling : spellings) {
        if (spelling == word && (group == 2 || (group == 1 && ++ascii > 4)))
          continue;
        hosts.push_back({spelling + "." + run + ".example", 443});
      }
    ++group;
  }
  return hosts;
}

// Each listed host's verdict, by ID: empty when it is taken, else the host it reads as.
std::map<int32_t, std::string> Verdicts(THostManager& m)
{
  std::map<int32_t, std::string> verdicts;
  THostManagerLock lock(m);
  for (int32_t i = 0; i < m.GetHostCount(); ++i) {
    const THost* host = m.GetHost(i);
    verdicts[host->ID] = host->Lookalike ? host->ErrorMessage : "";
  }
  return verdicts;
}

// The same judged from scratch: the list's addresses, each judged anew, refused as a list read
// as a whole refuses them.
std::map<int32_t, std::string> FreshVerdicts(THostManager& m)
{
  std::vector<std::unique_ptr<THost>> hosts;
  {
    THostManagerLock lock(m);
    for (int32_t i = 0; i < m.GetHostCount(); ++i) {
      auto host = std::make_unique<THost>();
      host->ID = m.GetHost(i)->ID;
      host->Address = m.GetHost(i)->Address;
      host->Port = m.GetHost(i)->Port;
      JudgeHost(*host);
      hosts.push_back(std::move(host));
    }
  }
  std::map<int32_t, std::string> verdicts;
  for (const auto& host : hosts)
    verdicts[host->ID] = "";
  for (const auto& [host, imitated] : RefuseLookalikes(hosts))
    verdicts[host->ID] = Format(Language().Translate(LookalikeText), {imitated});
  return verdicts;
}

// Hosts leave large groups that read alike in random parts, through a removal of many, one by
// one, and a removal stopped half way: after each the verdicts are those of the remaining list
// judged from scratch. While a removal has not committed, nothing is judged again.
TEST_F(HostLookalikesTest, GroupsAfterARemovalAreJudgedAsTheRemainingListFromScratch)
{
  std::mt19937 rng(87);
  std::vector<TPoolHost> pool = LargeGroups(rng, 900);
  std::shuffle(pool.begin(), pool.end(), rng);  // IDs in no order of kind
  std::vector<int32_t> listed;
  for (THost* host : Import(pool))
    listed.push_back(host->ID);
  ASSERT_EQ(Verdicts(manager), FreshVerdicts(manager));
  size_t takenAgain = 0;
  for (int round = 0; listed.size() > 0 && round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    bool full = false;
    std::vector<int32_t> asked;
    manager.TakeRequests(full, asked);
    const std::map<int32_t, std::string> before = Verdicts(manager);
    std::shuffle(listed.begin(), listed.end(), rng);
    unsigned op = rng() % 3;
    if (round % 4 == 3) {
      // Every host the look-alikes read as leaves (or is kept, the removal stopped), so that the
      // groups take others.
      std::stable_partition(listed.begin(), listed.end(), [&](int32_t id) { return before.at(id).empty(); });
      op = round % 8 == 3 ? 0 : 1;
    }
    const size_t count = round % 4 == 3 ? static_cast<size_t>(std::count_if(before.begin(), before.end(),
                                                                            [](const auto& v) { return v.second.empty(); }))
                                        : std::min(listed.size(), size_t(1 + rng() % (round < 30 ? 120 : 600)));
    const std::vector<int32_t> leaving(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(count));
    switch (op) {
      case 0:  // stopped: every host stays as it was, nothing is asked for
      {
        THostManager::TTakenHosts taken = manager.TakeHosts(leaving);
        TCopyProgress stopped;
        stopped.Stop = true;
        EXPECT_THROW(manager.DeleteStoredHosts(taken, &stopped), ESQLiteCancelled);
        manager.PutBackHosts(std::move(taken));
        EXPECT_EQ(Verdicts(manager), before);
        manager.TakeRequests(full, asked);
        EXPECT_TRUE(asked.empty());
        continue;
      }
      case 1:
        manager.RemoveHosts(leaving);
        break;
      default:
        for (const int32_t id : std::vector<int32_t>(leaving.begin(), leaving.begin() + std::min<ptrdiff_t>(8, count)))
          manager.RemoveHostByID(id);
        listed.erase(listed.begin(), listed.begin() + std::min<ptrdiff_t>(8, count));
        EXPECT_EQ(Verdicts(manager), FreshVerdicts(manager));
        continue;
    }
    listed.erase(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(count));
    const std::map<int32_t, std::string> after = Verdicts(manager);
    EXPECT_EQ(after, FreshVerdicts(manager));
    // The hosts taken again, and only they, are asked to be checked.
    std::set<int32_t> expected;
    for (const auto& [id, verdict] : after)
      if (verdict.empty() && !before.at(id).empty())
        expected.insert(id);
    manager.TakeRequests(full, asked);
    EXPECT_EQ(std::set<int32_t>(asked.begin(), asked.end()), expected);
    takenAgain += expected.size();
  }
  EXPECT_GT(takenAgain, 0u);
}

// A look-alike stays refused while the host it reads as is only being taken out: no check is
// asked for it, neither a pass nor a check of it alone probes it, and it keeps its reason; a
// removal cancelled then leaves it as it was. Only once the removal commits is it taken and
// asked to be checked.
TEST_F(HostLookalikesTest, ALookalikeIsTakenOnlyOnceTheRemovalOfItsTwinCommits)
{
  const int32_t ascii = manager.AddHost("scope.example", 443, "")->ID;
  const int32_t lookalike = manager.AddHost("\u0455\u0441\u043E\u0440\u0435.example", 443, "")->ID;
  const std::string refused = "The address reads as scope.example, a host already in the list.";
  bool full = false;
  std::vector<int32_t> asked;
  manager.TakeRequests(full, asked);
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "committed");
    THostManager::TTakenHosts taken = manager.TakeHosts({ascii});
    EXPECT_EQ(Snapshot(lookalike).ErrorMessage, refused);
    manager.TakeRequests(full, asked);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(Probed(manager).empty());
    TCertCheckResult result;
    result.Status = TCertStatus::csTLSError;
    result.ErrorMessage = "handshake failed";
    EXPECT_FALSE(wltest::CheckHost(manager, lookalike, result)) << "a check of it alone probes it";
    EXPECT_EQ(Snapshot(lookalike).ErrorMessage, refused);
    EXPECT_EQ(wltest::QueryText(db, "SELECT COUNT(*) FROM CHECK_HISTORY"), "0");
    if (cancelled) {
      TCopyProgress stopped;
      stopped.Stop = true;
      EXPECT_THROW(manager.DeleteStoredHosts(taken, &stopped), ESQLiteCancelled);
      manager.PutBackHosts(std::move(taken));
      EXPECT_EQ(Snapshot(lookalike).ErrorMessage, refused);
      EXPECT_EQ(Snapshot(lookalike).LastStatus, TCertStatus::csUnreachable);
      manager.TakeRequests(full, asked);
      EXPECT_TRUE(asked.empty());
      EXPECT_EQ(Probed(manager), (std::set<std::string>{std::to_string(ascii) + " scope.example:443"}));
    } else {
      manager.DeleteStoredHosts(taken);
      EXPECT_EQ(Snapshot(lookalike).ErrorMessage, "");
      EXPECT_EQ(Snapshot(lookalike).LastStatus, TCertStatus::csPending);
      manager.TakeRequests(full, asked);
      EXPECT_EQ(asked, std::vector<int32_t>{lookalike});
    }
  }
  // Taken hosts let go of without a commit or an undo leave their groups as well: the group no
  // longer holds them when it is judged again.
  const int32_t again = manager.AddHost("scope.example", 443, "")->ID;
  EXPECT_EQ(Snapshot(lookalike).ErrorMessage, refused);
  manager.TakeHosts({again});
  EXPECT_EQ(Snapshot(lookalike).LastStatus, TCertStatus::csPending);
  manager.AddHost("scope.example", 8443, "");
  EXPECT_EQ(Snapshot(lookalike).ErrorMessage, refused);
}

}  // namespace lookalikes_test
