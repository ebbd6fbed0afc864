/*
 * Pins down the byte-level contract of the TLS writer, the reader and the two framing helpers by
 * comparing results with hand-written hex. Writer tests cover truncation, length limits, hand-over
 * and buffer growth, and reader tests cover big-endian reads, windows and what a failed read
 * consumes. The framing tests check headers and maximum sizes. Each error check gives the exact
 * text and a number that matches a TLS alert code, such as 50 for decode_error and 80 for
 * internal_error, so changing either one breaks these tests.
 */
#include <gtest/gtest.h>

#include "Corvane.Tls.Messages.h"
#include "TlsTestUtil.h"

namespace {

using tlstest::Hex;
using tlstest::Seq;

TEST(TlsWriter, IntegersVectorsAndHandOver)
{
  TCorvaneTlsWriter w;
  // The 8- and 16-bit writes keep only the low bits, so 0x1FF becomes ff and 0x12345 becomes 2345.
  // WriteUInt24 throws instead.
  w.WriteUInt8(0x1FF);
  w.WriteUInt16(0x12345);
  w.WriteUInt24(16777215);
  w.WriteVector8({7, 8});
  w.WriteVector16({9});
  w.WriteBytes(Seq(6), 2, 3);
  // An offset equal to the size is valid when the count is zero, and adds nothing.
  w.WriteBytes(Seq(6), 6, 0);
  TBytes out;
  w.ToBytes(out);
  EXPECT_EQ(out, Hex("ff 2345 ffffff 02 0708 0001 09 020304"));
  // The first ToBytes emptied the writer, so this call must clear what out still holds. The writer
  // stays usable afterwards.
  w.ToBytes(out);
  EXPECT_TRUE(out.empty());
  w.WriteUInt8(1);
  w.ToBytes(out);
  EXPECT_EQ(out, TBytes{1});
}

TEST(TlsWriter, Limits)
{
  TCorvaneTlsWriter w;
  w.WriteVector8(TBytes(255, 1));
  EXPECT_EQ(w.Length(), 256);
  EXPECT_TLS_ERROR(w.WriteVector8(TBytes(256)), "TLS vector8 is too long", 80);
  TCorvaneTlsWriter v;
  v.WriteVector16(TBytes(65535));
  EXPECT_EQ(v.Length(), 65537);
  EXPECT_TLS_ERROR(v.WriteVector16(TBytes(65536)), "TLS vector16 is too long", 80);
  EXPECT_TLS_ERROR(v.WriteUInt24(16777216), "TLS uint24 value is out of range", 80);
  const TBytes six = Seq(6);
  // The last two pairs fail because 4 + 3 passes the six bytes, and because offset 7 lies beyond
  // the end even for zero bytes.
  for (auto [offset, count] : {std::pair{-1, 1}, {0, -1}, {4, 3}, {7, 0}})
    EXPECT_TLS_ERROR(v.WriteBytes(six, offset, count), "TLS message input range is out of bounds", 80);
  // Failed writes leave the writer as it was.
  EXPECT_EQ(v.Length(), 65537);
}

TEST(TlsWriter, CapacityStartsAt64AndDoubles)
{
  TCorvaneTlsWriter a;
  a.WriteUInt8(0);
  EXPECT_EQ(a.Capacity(), 64);
  TCorvaneTlsWriter b;
  b.WriteBytes(TBytes(65));
  EXPECT_EQ(b.Capacity(), 128);
  // 65 + 64 = 129 bytes no longer fit in 128, so the capacity doubles once more.
  b.WriteBytes(TBytes(64));
  EXPECT_EQ(b.Capacity(), 256);
}

TEST(TlsReader, ReadsBigEndianAndChecksEveryWidth)
{
  const TBytes data = Hex("01 0203 040506 0708090a 02 aabb 0001 cc 000002 ddee");
  TCorvaneTlsReader r(data);
  EXPECT_EQ(r.ReadUInt8(), 0x01);
  EXPECT_EQ(r.ReadUInt16(), 0x0203);
  EXPECT_EQ(r.ReadUInt24(), 0x040506u);
  EXPECT_EQ(r.ReadUInt32(), 0x0708090au);
  TBytes v;
  r.ReadVector8(v);
  EXPECT_EQ(v, Hex("aabb"));
  r.ReadVector16(v);
  EXPECT_EQ(v, Hex("cc"));
  r.ReadVector24(v);
  EXPECT_EQ(v, Hex("ddee"));
  r.ExpectEnd();
}

TEST(TlsReader, ShortfallsAreDecodeErrors)
{
  const TBytes empty;
  TCorvaneTlsReader e(empty);
  EXPECT_TLS_ERROR(e.ReadUInt8(), "Truncated TLS message", 50);
  e.ExpectEnd();

  // Each width needs all its bytes, and nothing is consumed when it fails.
  const TBytes three = Hex("010203");
  TCorvaneTlsReader r(three);
  EXPECT_TLS_ERROR(r.ReadUInt32(), "Truncated TLS message", 50);
  EXPECT_EQ(r.Position(), 0);
  TBytes out;
  EXPECT_TLS_ERROR(r.ReadBytes(out, 4), "Truncated TLS message", 50);
  EXPECT_TLS_ERROR(r.ReadBytes(out, -1), "Truncated TLS message", 50);
  // All three bytes are still there after the failed reads; this read uses them up.
  EXPECT_EQ(r.ReadUInt24(), 0x010203u);
  EXPECT_TLS_ERROR(r.ReadUInt16(), "Truncated TLS message", 50);

  // A vector whose length claims too much fails after its length field.
  const TBytes claim = Hex("0005 010203");
  TCorvaneTlsReader c(claim);
  EXPECT_TLS_ERROR(c.ReadVector16(out), "Truncated TLS message", 50);
  // The two length bytes stay consumed, unlike in a failed fixed-width read.
  EXPECT_EQ(c.Position(), 2);
  EXPECT_TLS_ERROR(c.ExpectEnd(), "Trailing data in TLS message", 50);

  const TBytes claim24 = Hex("000004 010203");
  TCorvaneTlsReader d(claim24);
  EXPECT_TLS_ERROR(d.ReadVector24(out), "Truncated TLS message", 50);
  EXPECT_EQ(d.Position(), 3);
}

TEST(TlsReader, WindowStopsAtItsLimit)
{
  const TBytes data = Hex("00 11 22 33 44");
  TCorvaneTlsReader r(data, 1, 2);
  EXPECT_EQ(r.Remaining(), 2);
  EXPECT_EQ(r.ReadUInt16(), 0x1122);
  // Byte 33 exists in data but lies outside the window of 11 22.
  EXPECT_TLS_ERROR(r.ReadUInt8(), "Truncated TLS message", 50);
  r.ExpectEnd();
  TCorvaneTlsReader whole(data, 5, 0);
  whole.ExpectEnd();
  for (auto [offset, count] : {std::pair{-1, 1}, {0, -1}, {3, 3}, {6, 0}})
    EXPECT_TLS_ERROR(TCorvaneTlsReader(data, offset, count), "TLS message range is out of bounds", 50);
}

TEST(TlsFraming, HandshakeMessagesAndPlaintextRecords)
{
  TBytes message;
  TlsBuildHandshakeMessage(message, 20, Hex("aabbcc"));
  EXPECT_EQ(message, Hex("14 000003 aabbcc"));
  // The second build replaces the earlier message instead of appending to it.
  TlsBuildHandshakeMessage(message, 1, {});
  EXPECT_EQ(message, Hex("01 000000"));

  TBytes record;
  TlsBuildPlaintextRecord(record, 22, Hex("0102"), 0x0301);
  EXPECT_EQ(record, Hex("16 0301 0002 0102"));

  struct Case {
    size_t size;
    bool ok;
  };
  for (Case c : {Case{16384, true}, Case{16385, false}}) {
    if (c.ok) {
      TlsBuildPlaintextRecord(record, 23, TBytes(c.size, 9), 0x0303);
      EXPECT_EQ(record.size(), c.size + 5);
      // 16384 is 0x4000, so the length bytes are 40 00.
      EXPECT_EQ(record[3], 0x40);
      EXPECT_EQ(record[4], 0x00);
    } else {
      EXPECT_TLS_ERROR(TlsBuildPlaintextRecord(record, 23, TBytes(c.size), 0x0303), "TLS plaintext record is too large", 22);
    }
  }
}

TEST(TlsFraming, HandshakeBodyLimit)
{
  TBytes message;
  // The largest length that three bytes can hold; the four header bytes bring the message to
  // 16777219.
  TBytes body(16777215);
  TlsBuildHandshakeMessage(message, 11, body);
  EXPECT_EQ(message.size(), 16777219u);
  EXPECT_EQ(TBytes(message.begin(), message.begin() + 4), Hex("0b ffffff"));
  message.clear();
  body.push_back(0);
  EXPECT_TLS_ERROR(TlsBuildHandshakeMessage(message, 11, body), "TLS handshake message is too large", 50);
}

}  // namespace
