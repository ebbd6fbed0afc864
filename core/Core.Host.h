// One monitored host as the host manager owns it. Every write happens under the manager's lock;
// the GUI sees hosts only through snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common.Types.h"

struct THostAddressForms;

class THost {
public:
  THost();

  // Sets Status, and LastStatus unless the host is only being checked, so that views keep the
  // host's colour during a check.
  void SetStatus(TCertStatus status);

  // Whole days until the certificate's NotAfter, judged in UTC; -1 when there is none.
  int32_t DaysLeft() const;
  int32_t DaysLeft(TDateTime nowUtc) const { return DaysLeftAt(CertInfo.NotAfter, nowUtc); }

  int32_t ID = 0;                 // the HOST row's key; 0 = not stored yet
  std::string Address;
  std::string DisplayName;        // empty = show the address
  int32_t Port = 443;             // TCP port; 25 and 587 are probed through STARTTLS
  bool Enabled = true;
  int64_t SortOrder = 0;          // position in the user's order, from 0; as stored, however large
  TDateTime CreatedAt = 0;  // local time
  TCertStatus Status = TCertStatus::csPending;
  TCertStatus LastStatus = TCertStatus::csPending;  // Status, kept during a check
  char Grade = '-';               // 'A' to 'D' or 'F'; '-' = not graded
  TDateTime LastCheck = 0;  // local time; 0 = never checked
  std::string ErrorMessage;       // the last check's failure; empty = none
  TCertificateInfo CertInfo;      // the last successful check's certificate
  TCertChain Chain;               // the built chain, leaf first; empty = none
  // The host manager's change count when this host last changed; the GUI copies a host again
  // only when it is newer than what it holds.
  uint64_t Version = 0;
  // The status group (TStatusGroup) the host manager counts this host in while it is listed;
  // -1 while it is not counted.
  int8_t CountedGroup = -1;
  // The check pass that has yet to probe this host (the host manager's number for it), 0 when
  // none: a host that leaves the list is taken out of the pass at once by it.
  uint64_t PassMark = 0;
  // The host manager's number for this host object, given when it first joins the list and
  // never given to another in the process: a probe's result names its host by it, so that it
  // reaches no host listed later under the same ID. 0 until listed.
  uint64_t Serial = 0;
  // The address, port or display name as loaded or last stored breaks the host rule
  // (HostProblem): the host is shown as its texts would read and never probed. Judged once per
  // load or write, not on every copy.
  bool Refused = false;
  // Refused only because it reads as another listed host (JudgeLookalikeGroup): it passes the
  // host rule, keeps its skeleton, and is judged again whenever a host that reads alike comes,
  // goes or changes.
  bool Lookalike = false;
  // Judged with Refused (JudgeHost), so that neither a look at the list nor an import converts
  // every listed name again; null until judged.
  std::shared_ptr<const THostAddressForms> Forms;
  const std::string& AddressKey() const;
  const std::string& Skeleton() const;
  const std::string& ShownAddress() const;
  // Every reading of the address (HostReadings) and the group of hosts that may read as it
  // (ReadingGroup of the first); empty for a host the rule refuses, kept for a look-alike.
  const std::vector<std::string>& Readings() const;
  const std::string& ReadAlikeGroup() const;
};

// What the host rule made of a host's address: the key the duplicate checks compare
// (HostAddressKey), what it reads as (HostSkeleton; empty for a host the rule refuses, kept for
// a look-alike) and the address as every view and report shows it (ShownHostAddress). Never
// changed once made, so a host and every copy of its keys share one: a look at the list copies
// a pointer, neither a text nor a name.
struct THostAddressForms {
  std::string Key;
  std::string Skeleton;
  std::string Shown;
  std::vector<std::string> Readings;
  std::string Group;
};

// What an address or a display name may hold. Every byte of it reaches the database, the views
// and every report, so text that would change on the way (a NUL byte), that the reports' strict
// readers refuse (invalid UTF-8, control characters), that would make it read as another name
// (text-direction controls, invisible characters) or that no host has (an address longer than a
// DNS name) is refused wherever a host arrives: the host dialog, an imported host list or
// configuration, and the rows found in the database at start.
//
// A display name is shown in a tile, a table cell and a notification line; 1024 bytes (256 to
// 1024 characters) is far more than any of them shows, and keeps a crafted name from costing the
// views and reports real work on every refresh.
constexpr size_t MaxAddressBytes = 253;
constexpr size_t MaxDisplayNameBytes = 1024;

enum class THostTextFault { htfNone, htfTooLong, htfEncoding, htfControl, htfInvisible, htfUnassigned };

// The first fault of the text: longer than maxBytes, not valid UTF-8, holding a control
// character (general categories Cc, Zl and Zp: C0, DEL, C1 and the line and paragraph
// separators), a format character (Cf: text-direction controls, invisible characters, the soft
// hyphen, tag characters), or a code point that shows nothing of its own (Co private use, Cn
// unassigned, and the non-characters). A control character is named before the others.
THostTextFault HostTextFault(std::string_view text, size_t maxBytes);
// HostTextFault for an address (MaxAddressBytes), but for a zero width non-joiner or joiner,
// which a name may hold where IDNA2008's context rules allow it ("می‌خواهم", "क्‍ष"): the name
// rule judges each where it stands (BreaksContextRules).
THostTextFault AddressTextFault(std::string_view address);
// U+061C, U+200B to U+200F, U+202A to U+202E, U+2060 to U+2064, U+2066 to U+2069 and U+FEFF:
// characters that show nothing themselves but reorder or hide what follows.
bool IsInvisibleCharacter(char32_t c);

// How an address fails the host rule beyond its text (HostTextFault).
enum class THostNameFault {
  hnfNone,
  hnfNotAName,     // no host name and no IP literal: a character outside a name, an empty label
  hnfNumeric,      // ends in a number but is no strict dotted-quad IPv4 literal
  hnfDisallowed,   // a label internationalised names do not allow (IDNA2008), or one that would
                   // be looked up as another text (full-width letters, ignored characters)
  hnfMixedScript,  // a label mixing scripts, digit sets or marks the way look-alikes do
  hnfTooLong,      // a label over 63 or the name over 253 characters in its ASCII form
  hnfUnspecified   // "0.0.0.0" or "::": no host, and a connection to it reaches this machine
};

// A host name or an IP literal (IPv4 as four decimal numbers from 0 to 255 without leading
// zeros; IPv6 without brackets, optionally with a "%zone"), literals read by the resolver's own
// reader (SysParseHostLiteral), so that what the rule takes as a literal is never looked up as
// a name; the unspecified addresses are refused. Brackets belong to the text a user types, not
// to the address.
//
// A name is dotted labels, one trailing dot allowed, no label beginning or ending with "-". An
// ASCII label holds letters, digits, "-" and "_"; a label with other characters is an
// internationalised label, judged by libidn2 under IDNA2008 with UTS #46 non-transitional
// processing (the processing browsers use, so "faß" stays itself): it must be accepted as it is,
// apart from letter case and normalisation to NFC, since a label that the processing maps to
// another text (full-width letters, ignored variation selectors) would be typed as one name and
// probed as another; and no character may stand against IDNA2008's context rules (a middle dot
// not between two "l", BreaksContextRules), whether typed in Unicode or as an A-label. An
// internationalised label must also pass ICU's spoof
// checker at the highly restrictive level the browsers use (no Latin with Cyrillic or Greek in one
// label, one set of digits, no hidden marks), and its A-label must hold only letters, digits and
// hyphens (so a character that normalises to ASCII punctuation, U+037E to ";", is refused). A name
// whose last label is all digits or "0x" and hex digits is accepted only as an IPv4 literal, so
// that no resolver reads it as a number in another form.
THostNameFault HostNameFault(std::string_view address);
bool IsHostAddress(std::string_view address);
// The address as it is looked up, sent as the server name and matched against the certificate:
// each internationalised label as its A-label ("xn--..."), ASCII letters in lower case; an IP
// literal as it is. Empty when the address breaks the host rule.
std::string HostLookupName(std::string_view address);
// What the duplicate checks compare: the lookup name, or, for an address that has none, the
// address with its ASCII letters in lower case.
std::string HostAddressKey(std::string_view address);

// Two of the reasons below, for callers that find the same fault before them: an address that
// names no host, and a port out of range.
inline constexpr const char* NotHostAddressText = "The address is not a host name or an IP address.";
inline constexpr const char* PortRangeText = "The port must be a number from 1 to 65535.";
// The English reason why an address and display name cannot be stored, for the user; empty
// when both can. The address is checked first.
std::string HostTextsProblem(std::string_view address, std::string_view displayName);
// HostTextsProblem, and the port's range 1 to 65535.
std::string HostProblem(std::string_view address, int32_t port, std::string_view displayName);

// Why a new address is refused beside a listed host it reads as (THostLookalikes); %s is that
// host's address as shown.
inline constexpr const char* LookalikeText = "The address reads as %s, a host already in the list.";

// What an address reads as: the folded skeleton (FoldedSkeleton, marks dropped) of each label of
// its lookup name, an A-label converted back to Unicode; two addresses with one skeleton look
// alike ("аррӏе.example" and "apple.example", "ВАТ.com" and "bat.com", "bücher.example" and
// "bucher.example", but also "modern.example" and "modem.example"). Empty for an address the
// host rule refuses.
std::string HostSkeleton(std::string_view address);
// Everything an address reads as, each label read with every reading its letters have
// (FoldedReading: "аррӏє.bg" reads as "apple.bg" and as "applc.bg"): in the order its labels are
// stored and, when that reads otherwise, as the line draws the address shown (ShownHostAddress),
// second: a run of right-to-left letters in the order it is drawn (DrawnOrder), a label shown in
// its "xn--" form as those ASCII letters, which end such a run ("חחו.co.il", drawn "ınn.co.il",
// reads as "nni.co.il" and as "inn.co.il"; "חו.וּ.il", shown "חו.xn--kdb3c.il", is drawn and read
// as "in.xn--kdb3c.il"). Empty for an address the host rule refuses.
std::vector<std::string> HostReadings(std::string_view address);
// Whether two addresses' readings (HostReadings) meet (ReadingsMeet), in the order they are stored
// or as they are drawn (the last reading; an address of one reads as drawn as stored): the names
// read alike.
bool ReadAlike(const std::vector<std::string>& a, const std::vector<std::string>& b);
// The address as every view and report shows it, made from its lookup name, never from the text
// typed (which stays the stored address): ASCII labels in lower case, each A-label converted back
// to Unicode when it passes the display policy (JudgeShownLabel: identifier status, scripts,
// numbers, marks, context rules, punctuation look-alikes, and no label drawn as ASCII: "аррӏе",
// "ɡoogle", "ѕсо̀ре" outside a delegated top-level domain of its script; "ВАТ" is shown as
// "ват", whose letters only tell it apart from "bat"), else in its "xn--" form; an IP literal as it is. For a refused host (refused true), the lookup
// name with every label beyond ASCII in its "xn--" form; for an address the rule refuses, as
// VisibleHostAddress.
std::string ShownHostAddress(std::string_view address, bool refused);
// The host's texts judged once: Refused and Forms set from its
// address, port and display name; answers why it is refused (HostProblem), empty when it is not.
std::string JudgeHost(THost& host);

// What a list's hosts read as, to find a new address that would read as one of them. Two ASCII
// names are never judged alike (both are real names); a name beyond ASCII (ReadsBeyondAscii)
// that reads as a listed host with another address imitates it.
class THostLookalikes {
public:
  void Add(const std::string& skeleton, const std::string& key, const std::string& shown);
  void Add(std::vector<std::string> readings, const std::string& key, const std::string& shown);
  // A refused host reads as its "xn--" form and is never imitated.
  void Add(const THost& host);
  // The listed host's shown address that the text (with its key and skeleton) would read as, one
  // it reads as drawn before one it reads as only as stored ("חו.il", drawn "ın.il", names "in.il"
  // before "ni.il"); null when none, or when the text is all ASCII.
  const std::string* Imitated(std::string_view text, const std::string& key, const std::string& skeleton) const;
  // The same for a host judged by JudgeHost: a host beyond ASCII (ReadsBeyondAscii), typed in
  // Unicode or as its "xn--" form, is judged as one name.
  const std::string* Imitated(const THost& candidate) const;

private:
  // The first listed host with another key that reads alike as drawn, else the first that reads
  // alike as stored.
  const std::string* Find(const std::string& key, const std::vector<std::string>& readings) const;
  struct TListed {
    std::string Key, Shown;
    std::vector<std::string> Readings;
  };
  // Read-alike group (ReadingGroup) to the listed hosts in it.
  std::unordered_map<std::string, std::vector<TListed>> Entries;
};

// Which hosts of a group that reads alike (one skeleton; every host passes the host rule, a
// look-alike among them too) are look-alikes, as a pure function of the group, so that a list
// judged group by group as hosts come, go and change is judged as it would be when read again
// as a whole. An ASCII name (ReadsBeyondAscii false) is never one. The others are judged by ID,
// the host stored first before those stored after it (the user's order has no say: moving a
// host changes nothing), each against the ASCII names and the names kept before it: a name that
// reads as one of them with another address (HostAddressKey) is a look-alike of it. Answers, for
// each host in the order given, the host it imitates (among those with another address, one it
// reads as drawn before one it reads as only as stored, and then an ASCII name before a kept one
// beyond ASCII, each by lowest ID), or null when it is kept.
std::vector<const THost*> JudgeLookalikeGroup(const std::vector<THost*>& group);
// Whether a host that passes the host rule names a host beyond ASCII: typed with characters
// beyond ASCII, or as an "xn--" form, which stands for the same name ("xn--pypal-4ve.com" is
// "pаypal.com" with a Cyrillic "а") and is judged as it.
bool ReadsBeyondAscii(const THost& host);
// Whether a host is judged among the hosts that read alike (JudgeLookalikeGroup): it passes the
// host rule, a look-alike too, so it has a skeleton. A list read as a whole and the host
// manager's groups take the same hosts.
bool JudgedAmongLookalikes(const THost& host);
// Makes a host that passes the host rule a look-alike (Refused, shown with every label beyond
// ASCII in its "xn--" form, its skeleton kept) or, when it was one, a host as JudgeHost makes
// it. Status and message are the caller's.
void SetLookalike(THost& host, bool lookalike);

// Refuses the hosts of a list read as a whole (the database at start, an imported
// configuration) that read as another of its hosts (JudgeLookalikeGroup): they stay in the
// list, Refused and shown in their "xn--" form; a host no longer a look-alike is taken again.
// Answers each refused host with the shown address it imitates.
std::vector<std::pair<THost*, std::string>> RefuseLookalikes(const std::vector<std::unique_ptr<THost>>& hosts);

// The text as the views and reports show it: every character that could make it read as
// another text (control, format, private-use and unassigned characters, bytes that are no
// UTF-8) is shown as U+FFFD, and a text longer than maxBytes is cut before it, at a character,
// with "…". Texts that can be stored come back unchanged; this is for rows found in the database.
std::string VisibleHostText(std::string_view text, size_t maxBytes);
// The address of a row found in the database as the views and reports show it: as
// VisibleHostText, and when the address breaks the host rule, each label with characters beyond
// ASCII in its "xn--" form of exactly the characters stored, so that a refused look-alike never
// reads as the name it imitates; an address the rule takes as ShownHostAddress (refused false)
// shows it.
std::string VisibleHostAddress(std::string_view address);

// What the host dialog and the host-list import read as a host: a URL is reduced to its host
// and port (scheme, path, query and fragment dropped; the port from the URL,
// else from a TLS scheme: https 443, smtp 25, smtps 465, imaps 993, pop3s 995, mqtts 8883),
// then ParseHostPort splits "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 literal.
// A scheme is read only at the start of the text (a letter, then letters, digits, "+", "-" or
// ".", then "://"); without one the host ends at the first "/", "?" or "#", so that a URL in
// a path or query never names the host.
// The port is written only when the text names one, so callers preset their default. False
// when no host is left or the port is not a port; the address is then what could be read.
bool SplitHostInput(std::string_view text, std::string& address, int32_t& port);
