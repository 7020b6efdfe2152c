// SMS against the scripted OSCAR server: the exact request with its document,
// texts that would break the document, a text too long for the frame, and
// the gateway's refusal, delivery report and a phone's reply.
#include "icq/icqsms.h"

#include <gtest/gtest.h>

#include "icq/voruduzitext.h"
#include "tests/icq/clientfixture.h"
#include "tests/servers/server_packets.h"

namespace icqtest {
namespace {

using oscartest::Hex;
using oscartest::OutFrame;
using oscartest::Reader;
using oscartest::ToHex;
namespace srv = oscartest::server;

// Sender UIN placed in the incoming message blocks that carry a phone's reply.
constexpr uint32_t kPeerUin = 4000000002u;
// 2026-01-01 00:00:00 UTC.
constexpr const char* kTime = "01 Jan 2026 00:00:00 GMT";

// Builds the whole request document the client is expected to send; destination and text go in as
// given and every other element is fixed, so callers pass values already escaped and UTF-8
// encoded.
std::string Document(const std::string& destination, const std::string& text) {
  return "<icq_sms_message><destination>" + destination + "</destination><text>" + text +
         "</text><codepage>1252</codepage><senders_UIN>4000000001</senders_UIN><senders_name>DUVIZozuza</"
         "senders_name><delivery_receipt>Yes</delivery_receipt><time>" +
         kTime + "</time></icq_sms_message>";
}

class SMSTest : public ClientFixture {
 protected:
  // Each SMS event becomes one line in events; events is cleared after log-in so only SMS traffic
  // is compared.
  void SetUp() override {
    client->OnSMSRefused = [this](TObject*) { Log("refused"); };
    client->OnSMSAck = [this](TObject*, const AnsiString& source, const AnsiString& network,
                              const AnsiString& id, bool deliverable) {
      Log("ack " + source + "|" + network + "|" + id + "|" + (deliverable ? "yes" : "no"));
    };
    client->OnSMSReply = [this](TObject*, const AnsiString& source, const AnsiString& sender,
                                const AnsiString& time, const AnsiString& text) {
      Log("reply " + source + "|" + sender + "|" + time + "|" + text);
    };
    ASSERT_TRUE(LogIn());
    events.clear();
  }
  // The document of the SMS request the client sends for Send.
  std::string DocumentOf(const std::function<void()>& Send) {
    // Counting frames before Send lets the wait notice the new request, which is then taken as the
    // last frame.
    const size_t before = server.Frames().size();
    Send();
    EXPECT_TRUE(WaitUntil([&] { return server.Frames().size() > before; }));
    const Bytes f = server.Frames().back().frame.data;
    auto meta = oscartest::ParseMetaRequest(f);
    EXPECT_TRUE(meta);
    if (!meta) return "";
    // Beyond command and subcommand, the data must be a fixed four-byte prefix, sixteen zero
    // bytes, a zero 16-bit value and the document, with nothing after it.
    EXPECT_EQ(meta->command, 2000);
    EXPECT_EQ(meta->subcommand, 5250);
    Reader r(meta->data);
    EXPECT_EQ(ToHex(r.Raw(4)), ToHex(Hex("0001 0016")));
    EXPECT_EQ(ToHex(r.Raw(16)), ToHex(Bytes(16, 0)));
    EXPECT_EQ(r.BE16(), 0);
    const std::string doc = r.WStr();
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.failed());
    return doc;
  }

  // The fake clock stays installed for the whole test; every expected document carries kTime as
  // its time element.
  platform::FakeClock clock;
  platform::ScopedClock scopedClock{clock};
};

TEST_F(SMSTest, RequestCarriesTheDocument) {
  const size_t sent = tapOut.size();
  client->SendSMS("+15550100", "");  // an empty text sends nothing
  EXPECT_EQ(tapOut.size(), sent);
  // The one-byte character of the text appears in the document as a two-byte UTF-8 sequence.
  EXPECT_EQ(DocumentOf([&] { client->SendSMS("+15550100", "Caf\xE9 at 5"); }),
            Document("+15550100", "Caf\xC3\xA9 at 5"));

  // What would end an element early is written as entity references.
  EXPECT_EQ(DocumentOf([&] { client->SendSMS("<1&2>", "a</text>b & c"); }),
            Document("&lt;1&amp;2&gt;", "a&lt;/text&gt;b &amp; c"));

  // A text too long for the frame is cut between characters, and the
  // document stays whole.
  const std::string doc = DocumentOf([&] { client->SendSMS("+1", std::string(9000, '\xE9')); });
  // 9000 one-byte characters would need 18000 UTF-8 bytes. The last 30 bytes match those of an
  // empty document, so the end of the time element and the closing tag survive the cut.
  EXPECT_EQ(doc.substr(doc.size() - 30), Document("", "").substr(Document("", "").size() - 30));
  const std::string text = icq::GetXMLEntry("text", doc);
  EXPECT_GT(text.size(), 7000u);
  // Each character takes two bytes, so an even length shows no character was split; converting
  // back yields text.size() / 2 copies of the original character.
  EXPECT_EQ(text.size() % 2, 0u);
  EXPECT_EQ(icq::UTF8ToStr(text), std::string(text.size() / 2, '\xE9'));
}

TEST_F(SMSTest, GatewayAnswersAndPhoneReplies) {
  // A gateway report: a meta reply with subcommand 150 whose data is the result byte, twelve zero
  // bytes, the little-endian document length and the document.
  auto report = [](uint8_t result, const std::string& doc) {
    return OutFrame{
        2,
        srv::MetaSub(kUin, 3, 150, Writer().U8(result).Zeros(12).LE16(uint32_t(doc.size())).Raw(doc).Take())};
  };
  const std::string ok =
      "<sms_response><source>airtel</source><deliverable>Yes</deliverable><network>Net &amp; Co</"
      "network><message_id>m-1</message_id></sms_response>";
  // The same element with a lowercase value; the expected events show only Yes counts as
  // deliverable and that missing elements come out empty.
  const std::string lower = "<deliverable>yes</deliverable>";

  // An incoming message from kPeerUin whose block names a plugin and carries the document after
  // its 32-bit length; only plugin name and document vary.
  auto phone = [](const std::string& plugin, const std::string& doc) {
    const Bytes block = Writer()
                            .LE32(kPeerUin)
                            .LE16(0x001A)
                            .LNTS("")
                            .LE16(0x4F)
                            .Zeros(16)
                            .BE16(0)
                            .LE32(uint32_t(plugin.size()))
                            .Raw(plugin)
                            .Zeros(7)
                            .LE32(uint32_t(doc.size()))
                            .Raw(doc)
                            .Take();
    return OutFrame{2, srv::IncomingMessage(1, 4, kPeerUin, block)};
  };
  const std::string reply =
      "<sms_message><source>ICQ</source><sender>+4471</sender><text>Caf\xC3\xA9 \xA9</text><time>Wed, 01 "
      "Jan</time></sms_message>";

  // The first frame yields refused. The two reports with result 0x0A give acks; the one with 0x32
  // gives none. The ICQSMSX message gives nothing. In the reply, &amp; is decoded, the UTF-8 pair
  // becomes one byte while the lone byte after it passes through, and a document with only a text
  // element gives empty source, sender and time.
  Deliver({{2, srv::MetaSub(kUin, 3, 1, Bytes{})},
           report(0x0A, ok),
           report(0x0A, lower),
           report(0x32, ok),
           phone("ICQSMS", reply),
           phone("ICQSMSX", reply),
           phone("ICQSMS", "<text>plain</text>")});
  EXPECT_EQ(events, (std::vector<std::string>{"refused", "ack airtel|Net & Co|m-1|yes", "ack |||no",
                                              "reply ICQ|+4471|Wed, 01 Jan|Caf\xE9 \xA9", "reply |||plain"}));
}

}  // namespace
}  // namespace icqtest
