/*
 * Pins down the SMTP protocol layer without a network: reply parsing, EHLO capabilities, the
 * choice of a mechanism, the AUTH exchanges, base64 and the SMTP error class. Text goes into a
 * parser through Feed and comes out through TryReadReply as owned reply objects, one of which is
 * then loaded into a capabilities object. The parser keeps unread bytes between calls, so a test
 * that needs a clean state makes a new parser or calls Reset. Failures are compared by exact
 * message text, so rewording a message in the library breaks these tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Corvane.Smtp.Protocol.h"

namespace {

using M = TCorvaneSmtpAuthMechanism;

// Feeds the text in one go and takes every complete reply.
std::vector<std::unique_ptr<TCorvaneSmtpReply>> ParseAll(TCorvaneSmtpReplyParser& parser, const std::string& text)
{
  parser.Feed(text.data(), static_cast<int32_t>(text.size()));
  std::vector<std::unique_ptr<TCorvaneSmtpReply>> replies;
  std::unique_ptr<TCorvaneSmtpReply> reply;
  // TryReadReply returns false once no complete reply is left, and an unfinished tail stays in the
  // parser for the next call. If it throws, the replies gathered so far are lost with the
  // exception.
  while (parser.TryReadReply(reply))
    replies.push_back(std::move(reply));
  return replies;
}

// Runs the text through a parser of its own and returns the message of the error it raises, or "no
// error" when the text is accepted. The error's Code has to stay 0, since a malformed reply is not
// a system error with a number.
std::string ParseError(const std::string& text)
{
  TCorvaneSmtpReplyParser parser;
  try {
    ParseAll(parser, text);
  } catch (const ECorvaneException& e) {
    EXPECT_EQ(e.Code, 0);
    return e.Message();
  }
  return "no error";
}

std::string ErrorOf(const std::function<void()>& f)
{
  try {
    f();
  } catch (const ECorvaneException& e) {
    return e.Message();
  }
  return "no error";
}

TEST(SmtpReplyParser, MultiLineReplyAndWhatFollowsIt)
{
  TCorvaneSmtpReplyParser parser;
  auto replies = ParseAll(parser, "250-first\r\n250-second\r\n250 last\r\n220 next");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]->Code, 250);
  EXPECT_EQ(replies[0]->Lines, (std::vector<std::string>{"first", "second", "last"}));
  EXPECT_EQ(replies[0]->GetText(), "first\r\nsecond\r\nlast\r\n");
  // The unfinished "220 next" is 8 bytes long and stays buffered, because only an LF completes a
  // line. The single "\n" fed below finishes it.
  EXPECT_EQ(parser.BufferedCount(), 8);
  auto more = ParseAll(parser, "\n");
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0]->Code, 220);
  EXPECT_EQ(parser.BufferedCount(), 0);
}

TEST(SmtpReplyParser, ByteByByteGivesTheSameReply)
{
  const std::string text = "250-mail.example\r\n250-SIZE 1000\r\n250 STARTTLS\r\n";
  TCorvaneSmtpReplyParser parser;
  std::unique_ptr<TCorvaneSmtpReply> reply;
  for (size_t i = 0; i < text.size(); ++i) {
    // The check comes before the feed, so at step i the parser holds i bytes. The last check still
    // lacks the final LF, which is why each of them must report no reply, even after complete
    // "250-" lines.
    EXPECT_FALSE(parser.TryReadReply(reply)) << i;
    parser.Feed(&text[i], 1);
  }
  ASSERT_TRUE(parser.TryReadReply(reply));
  EXPECT_EQ(reply->Lines, (std::vector<std::string>{"mail.example", "SIZE 1000", "STARTTLS"}));
}

TEST(SmtpReplyParser, LineForms)
{
  struct Case {
    const char* input;
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {"220\r\n", 220, {""}},
      {"250 ok\n", 250, {"ok"}},                                  // bare LF
      {"250 a\rb\r\n", 250, {"a\rb"}},                            // CR inside a line stays
      {"250-x\r\n  stray text\r\n251 other\r\n250 y\r\n", 250, {"x", "stray text", "251 other", "y"}},
      {"250-x\r\n250\r\n", 250, {"x", ""}},
      {"250-x\r\n250X y\r\n250 z\r\n", 250, {"x", "250X y", "z"}},  // same code, odd separator
      {"599 top\r\n", 599, {"top"}},
      {"100 low\r\n", 100, {"low"}},
  };
  // The first line fixes the code, and only that code followed by a space, or standing alone, ends
  // the reply. "251 other" inside a 250 reply is therefore kept whole as text, and "250X y" does
  // not end it either. The stray line loses its leading spaces.
  for (const Case& c : cases) {
    TCorvaneSmtpReplyParser parser;
    auto replies = ParseAll(parser, c.input);
    ASSERT_EQ(replies.size(), 1u) << c.input;
    EXPECT_EQ(replies[0]->Code, c.code) << c.input;
    EXPECT_EQ(replies[0]->Lines, c.lines) << c.input;
  }
}

TEST(SmtpReplyParser, MalformedFirstLines)
{
  // Codes run from 100 to 599, so 099 and 600 sit just outside. "25" and the empty line are too
  // short to hold a code and get the same message.
  EXPECT_EQ(ParseError("099 no\r\n"), "SMTP reply has an invalid code");
  EXPECT_EQ(ParseError("600 no\r\n"), "SMTP reply has an invalid code");
  EXPECT_EQ(ParseError("hello\r\n"), "SMTP reply has an invalid code");
  EXPECT_EQ(ParseError("25\r\n"), "SMTP reply has an invalid code");
  EXPECT_EQ(ParseError("\r\n"), "SMTP reply has an invalid code");
  EXPECT_EQ(ParseError("250x hi\r\n"), "SMTP reply has an invalid separator");
}

TEST(SmtpReplyParser, Limits)
{
  // 256 lines pass, 257 do not.
  std::string ok;
  // 255 continuation lines and the closing one make exactly 256. Putting one more in front below
  // gives 257.
  for (int i = 0; i < 255; ++i)
    ok += "250-x\r\n";
  ok += "250 end\r\n";
  TCorvaneSmtpReplyParser parser;
  EXPECT_EQ(ParseAll(parser, ok).size(), 1u);
  EXPECT_EQ(ParseError("250-x\r\n" + ok), "SMTP reply has too many lines");

  // Line length: 8192 bytes pass, 8193 do not, with or without the LF having arrived.
  const std::string max = "250 " + std::string(8188, 'a');
  // The four bytes of "250 " and 8188 letters make 8192, so the limit counts the code and
  // separator but not the CRLF.
  TCorvaneSmtpReplyParser p2;
  EXPECT_EQ(ParseAll(p2, max + "\r\n").size(), 1u);
  EXPECT_EQ(ParseError(max + "a\r\n"), "SMTP reply line is too long");
  EXPECT_EQ(ParseError(max + "a\n"), "SMTP reply line is too long");
  TCorvaneSmtpReplyParser p3;
  // The buffer holds 8193 bytes here, but the last is a CR that may belong to the line ending, so
  // the parser cannot refuse the line yet. In the next check no CR excuses the excess, and the
  // line is refused without an LF.
  EXPECT_TRUE(ParseAll(p3, max + "\r").empty());  // still waiting for the LF
  EXPECT_EQ(ParseError(max + "ab"), "SMTP reply line is too long");

  // A reply of many long lines runs into the reply size limit.
  std::string big;
  // Each line has 8004 bytes before its CRLF and there are only nine, so neither the line length
  // nor the line count limit is reached. Together they come to 9 * 8006 = 72054 bytes.
  for (int i = 0; i < 9; ++i)
    big += "250-" + std::string(8000, 'b') + "\r\n";
  EXPECT_EQ(ParseError(big), "SMTP reply exceeds its size limit");

  // The buffer limit refuses a feed and keeps nothing of it.
  TCorvaneSmtpReplyParser p4;
  const std::string chunk(40000, 'c');
  // Feed accepts 40000 bytes without an LF although a line may have only 8192, so the line length
  // is checked when reading and not when feeding. A second chunk would make 80000 and is refused
  // whole, which leaves the count at 40000.
  p4.Feed(chunk.data(), 40000);
  EXPECT_EQ(ErrorOf([&] { p4.Feed(chunk.data(), 40000); }), "SMTP reply exceeds its size limit");
  EXPECT_EQ(p4.BufferedCount(), 40000);
  p4.Reset();
  EXPECT_EQ(p4.BufferedCount(), 0);
  EXPECT_EQ(ParseAll(p4, "220 again\r\n").size(), 1u);
}

TEST(SmtpReplyParser, FeedArguments)
{
  TCorvaneSmtpReplyParser parser;
  parser.Feed(nullptr, 0);
  // A null pointer is accepted only together with a count of 0.
  EXPECT_THROW(parser.Feed(nullptr, 5), EArgumentException);
  try {
    parser.Feed(nullptr, 1);
  } catch (const EArgumentException& e) {
    EXPECT_EQ(e.Message(), "SMTP input");
  }
}

TEST(SmtpCapabilities, EhloReplyQueries)
{
  TCorvaneSmtpReplyParser parser;
  auto replies = ParseAll(parser, "250-mail.example.org greets you\r\n250-SIZE 35882577\r\n"
                                  "250-AUTH=LOGIN PLAIN\r\n250-  \r\n250 starttls\r\n");
  ASSERT_EQ(replies.size(), 1u);
  TCorvaneSmtpCapabilities caps;
  caps.LoadFromReply(replies[0].get());
  // The first line of the reply is the server's greeting and not a capability, so it is dropped,
  // and so is the blank line. The rest keep the server's spelling, and Has ignores case.
  EXPECT_EQ(caps.Lines, (std::vector<std::string>{"SIZE 35882577", "AUTH=LOGIN PLAIN", "starttls"}));
  EXPECT_TRUE(caps.Has("STARTTLS"));
  EXPECT_TRUE(caps.Has("size"));
  EXPECT_FALSE(caps.Has("PIPELINING"));
  EXPECT_TRUE(caps.SupportsAuth(M::amLogin));
  EXPECT_TRUE(caps.SupportsAuth(M::amPlain));
  EXPECT_FALSE(caps.SupportsAuth(M::amCramMd5));
  // amAuto asks for a choice and is no mechanism itself, so it is never reported as supported.
  EXPECT_FALSE(caps.SupportsAuth(M::amAuto));
  caps.LoadFromReply(nullptr);
  EXPECT_TRUE(caps.Lines.empty());
}

TEST(SmtpCapabilities, AuthLinesAndAutomaticChoice)
{
  TCorvaneSmtpCapabilities caps;
  // Repeated spaces, a trailing space and lower case must not hide a mechanism, while the keyword
  // has to be exactly AUTH.
  caps.Lines = {"AUTHX CRAM-SHA1", "AUTH  plain   LOGIN CRAM-MD5 ", "X-AUTH XOAUTH2"};
  EXPECT_FALSE(caps.SupportsAuth(M::amCramSha1));  // "AUTHX" is another keyword
  EXPECT_TRUE(caps.SupportsAuth(M::amCramMd5));
  EXPECT_FALSE(caps.SupportsAuth(M::amXOAuth2));

  TCorvaneSmtpAuthMechanisms all{M::amXOAuth2, M::amCramSha1, M::amCramMd5, M::amLogin, M::amPlain};
  // The automatic choice follows the client's own order and not the server's. CRAM-SHA1 is not
  // really advertised here, so CRAM-MD5 is next, and amNone as the request gives the same result.
  EXPECT_EQ(ChooseSmtpAuthMechanism(caps, all, M::amAuto), M::amCramMd5);
  EXPECT_EQ(ChooseSmtpAuthMechanism(caps, all, M::amNone), M::amCramMd5);
  EXPECT_EQ(ChooseSmtpAuthMechanism(caps, {M::amLogin, M::amPlain}, M::amAuto), M::amLogin);
  EXPECT_EQ(ChooseSmtpAuthMechanism(caps, all, M::amPlain), M::amPlain);
  // A named mechanism must be both allowed and advertised. If either is missing the result is
  // amNone, with no fallback to another one.
  EXPECT_EQ(ChooseSmtpAuthMechanism(caps, {M::amLogin}, M::amPlain), M::amNone);
  EXPECT_EQ(ChooseSmtpAuthMechanism(caps, all, M::amCramSha1), M::amNone);

  TCorvaneSmtpCapabilities oauth;
  oauth.Lines = {"AUTH XOAUTH2"};
  // XOAUTH2 is left out of the automatic choice even when it is the only one on offer, and must be
  // requested by name.
  EXPECT_EQ(ChooseSmtpAuthMechanism(oauth, all, M::amAuto), M::amNone);
  EXPECT_EQ(ChooseSmtpAuthMechanism(oauth, all, M::amXOAuth2), M::amXOAuth2);
}

TEST(SmtpAuth, MechanismNames)
{
  EXPECT_EQ(SmtpAuthMechanismName(M::amXOAuth2), "XOAUTH2");
  EXPECT_EQ(SmtpAuthMechanismName(M::amCramSha1), "CRAM-SHA1");
  EXPECT_EQ(SmtpAuthMechanismName(M::amCramMd5), "CRAM-MD5");
  EXPECT_EQ(SmtpAuthMechanismName(M::amLogin), "LOGIN");
  EXPECT_EQ(SmtpAuthMechanismName(M::amPlain), "PLAIN");
  EXPECT_EQ(SmtpAuthMechanismName(M::amAuto), "");
  EXPECT_EQ(SmtpAuthMechanismName(M::amNone), "");
}

// RFC 2195's example exchange, RFC 4616's example credentials and the XOAUTH2 example of its
// published protocol description.
TEST(SmtpAuth, PublishedExamples)
{
  const std::string challenge = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
  EXPECT_EQ(SmtpAuthChallengeResponse(M::amCramMd5, 0, "  " + challenge + " ", "tim", "tanstaaftanstaaf"),
            "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  // The same challenge under HMAC-SHA-1 (digest checked with an independent HMAC).
  EXPECT_EQ(SmtpAuthChallengeResponse(M::amCramSha1, 0, challenge, "tim", "tanstaaftanstaaf"),
            "dGltIDhjYjEwZWQwYThiNzY0YWIwZTA1MTI1ZGQ2ZWFhMjk1ZjE5YjU5NDM=");
  // PLAIN encodes a NUL, the user name, a NUL and the password: 1 + 3 + 1 + 16 = 21 bytes, hence
  // 28 characters without padding.
  EXPECT_EQ(SmtpAuthInitialResponse(M::amPlain, "tim", "tanstaaftanstaaf"), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
  EXPECT_EQ(SmtpAuthChallengeResponse(M::amPlain, 0, "", "tim", "tanstaaftanstaaf"), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
  EXPECT_EQ(SmtpAuthInitialResponse(M::amXOAuth2, "someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"),
            "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRHRXVZMjl0"
            "Q2cBAQ==");
  // LOGIN and CRAM can say nothing until the server has sent a challenge, so their initial
  // response is empty.
  EXPECT_EQ(SmtpAuthInitialResponse(M::amLogin, "tim", "pw"), "");
  EXPECT_EQ(SmtpAuthInitialResponse(M::amCramMd5, "tim", "pw"), "");
}

TEST(SmtpAuth, ChallengeSequences)
{
  // For LOGIN the index selects the answer: 0 gives the user name and 1 the password.
  EXPECT_EQ(SmtpAuthChallengeResponse(M::amLogin, 0, "UGFzc3dvcmQ6", "tim", "pw"), "dGlt");
  EXPECT_EQ(SmtpAuthChallengeResponse(M::amLogin, 1, "VXNlcm5hbWU6", "tim", "pw"), "cHc=");
  EXPECT_EQ(SmtpAuthChallengeResponse(M::amXOAuth2, 0, "eyJzdGF0dXMiOiI0MDEifQ==", "u", "t"), "");

  struct Case {
    M mechanism;
    int index;
    const char* message;
  } cases[] = {
      {M::amLogin, 2, "SMTP LOGIN sent too many challenges"},
      {M::amCramMd5, 1, "SMTP CRAM sent too many challenges"},
      {M::amCramSha1, 1, "SMTP CRAM sent too many challenges"},
      {M::amXOAuth2, 1, "SMTP AUTH sent too many challenges"},
      {M::amPlain, 1, "SMTP AUTH sent too many challenges"},
      {M::amAuto, 0, "SMTP authentication mechanism is invalid"},
      {M::amNone, 0, "SMTP authentication mechanism is invalid"},
  };
  // The index counts challenges from 0, so each row with a real mechanism uses the first index
  // past its last valid one.
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { SmtpAuthChallengeResponse(c.mechanism, c.index, "", "u", "p"); }), c.message)
        << static_cast<int>(c.mechanism);
}

TEST(SmtpAuth, LineBreaksInCredentialsAndCommands)
{
  EXPECT_EQ(ErrorOf([] { SmtpAuthInitialResponse(M::amPlain, "tim\r", "pw"); }), "SMTP username contains a line break");
  // A NUL is refused with the same message as a line break. The explicit length 3 is needed
  // because a plain C string would end at the NUL.
  EXPECT_EQ(ErrorOf([] { SmtpAuthInitialResponse(M::amLogin, "tim", std::string("p\0w", 3)); }),
            "SMTP password contains a line break");
  EXPECT_EQ(ErrorOf([] { SmtpAuthChallengeResponse(M::amLogin, 0, "", "tim\n", "pw"); }),
            "SMTP username contains a line break");
  // A CRLF inside the text would start a second command on the wire, so it is refused rather than
  // cut off.
  EXPECT_EQ(ErrorOf([] { SmtpCommandBytes("EHLO a\r\nMAIL FROM:<x>"); }), "SMTP command contains a line break");
  const TBytes bytes = SmtpCommandBytes("QUIT");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "QUIT\r\n");
}

TEST(SmtpBase64, StrictChallengeDecoding)
{
  auto text = [](const TBytes& b) { return std::string(b.begin(), b.end()); };
  EXPECT_EQ(text(SmtpBase64Decode("  Zm9vYmFy\t")), "foobar");
  EXPECT_EQ(text(SmtpBase64Decode("Zm9vYg==")), "foob");
  EXPECT_EQ(text(SmtpBase64Decode("Zm9vYmE=")), "fooba");
  EXPECT_EQ(text(SmtpBase64Decode("Zm9vYh==")), "foob");  // stray low bits are tolerated
  EXPECT_TRUE(SmtpBase64Decode("   ").empty());

  struct Case {
    const char* input;
    const char* message;
  } cases[] = {
      {"Zm9vY", "invalid SMTP base64 challenge"},
      {"Zm9v=mFy", "invalid SMTP base64 challenge"},
      {"Zm9vY*==", "invalid SMTP base64 challenge"},
      {"Zm9vYm*y", "invalid SMTP base64 challenge"},
      {"Zm9vYmF*", "invalid SMTP base64 challenge"},
      {"Zm9vYm=a", "invalid SMTP base64 padding"},
      {"Zg==Zm9v", "invalid SMTP base64 padding"},
      {"Zm8=Zm9v", "invalid SMTP base64 padding"},
      {"Zm9v Zm9v", "invalid SMTP base64 challenge"},
  };
  // Only blanks around the text are trimmed, so an inner one is an error. Padding that is followed
  // by more data gets a message of its own.
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { SmtpBase64Decode(c.input); }), c.message) << c.input;

  EXPECT_EQ(SmtpBase64EncodeText(""), "");
  EXPECT_EQ(SmtpBase64EncodeText("fooba"), "Zm9vYmE=");
  EXPECT_EQ(SmtpHexLower({0x00, 0xab, 0xff}), "00abff");
}

TEST(SmtpError, MessageAndCodes)
{
  ECorvaneSmtpError e = ECorvaneSmtpError::CreateReply(554, "no service\r\n");
  // The reply text goes into the message unchanged, including its final CRLF. The SMTP code is
  // kept in ReplyCode, apart from the general Code.
  EXPECT_EQ(e.Message(), "SMTP 554: no service\r\n");
  EXPECT_EQ(e.ReplyCode, 554);
  EXPECT_EQ(e.Code, 0);
}

}  // namespace
