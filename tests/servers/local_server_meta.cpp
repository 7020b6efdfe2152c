// The meta channel of the local OSCAR server: directory searches, user information,
// changes of the own entry and stored messages (part of the LocalServer unit).
#include <algorithm>
#include <cctype>

#include "tests/servers/local_server.h"
#include "tests/servers/server_packets.h"

namespace oscartest {

namespace {

// The text between the first <Tag> and the first </Tag> of a document.
std::string XmlElement(const std::string& tag, const std::string& doc) {
  // Finds the first opening tag and the first closing tag independently and returns what lies
  // between them, or an empty string when either tag is missing or the closing tag starts before
  // the opening one ends. Example: tag "text" in "<text>hi</text>": open is 0, the content starts
  // at 0+4+2 = 6, close is 8, so two bytes, "hi", are taken.
  const size_t open = doc.find("<" + tag + ">");
  const size_t close = doc.find("</" + tag + ">");
  // This check keeps the unsigned length given to substr from wrapping; "<text></text>" still
  // passes, with close equal to open+6, and yields an empty string.
  if (open == std::string::npos || close == std::string::npos || close < open + tag.size() + 2) return "";
  return doc.substr(open + tag.size() + 2, close - open - tag.size() - 2);
}

}  // namespace

// Handles one meta request from a logged-in BOS session. Every answer goes out on channel 2 with
// the request's own sequence number and SNAC request id, so the client can pair it with what it
// asked. Malformed or unknown requests get no answer at all, and the connection stays open.
void LocalServer::OnMeta(Conn& c, const SnacHeader& h, const Frame& f) {
  std::string who = "bos uin=" + std::to_string(c.uin) + " 15/02 ";
  auto m = ParseMetaRequest(f.data);
  if (!m) return Log(who + "malformed meta request ignored");
  // The explicit counter is checked first and, while positive, short-circuits the random draw, so
  // a drop it causes takes nothing from rng_. Otherwise the draw advances the same seeded
  // generator used for stored-message cookies and the random search below, so any drop rate above
  // zero also shifts those later values.
  if (drop_next_meta_ > 0 ||
      (options_.drop_rate > 0 && std::uniform_real_distribution<>(0, 1)(rng_) < options_.drop_rate)) {
    if (drop_next_meta_ > 0) --drop_next_meta_;
    return Log(who + "command " + std::to_string(m->command) + " dropped on purpose");
  }
  // Wraps one subcommand answer; it captures the parsed request and the connection by reference,
  // so it is only usable inside this call.
  auto reply = [&](uint16_t sub, const Bytes& data) {
    Emit(c, 2, server::MetaSub(c.uin, m->seq, sub, data, h.request_id));
  };
  // operator[] adds an empty account when the UIN has none, as after the unregister case below has
  // erased it while the session is still open; later requests then find no stored messages.
  Account& self = accounts_[c.uin];
  // Command 60 sends every stored message in the order stored, then the done marker. Entries that
  // carry a channel-1 message block go out as an ordinary incoming message with a fresh random
  // 32-bit cookie; the rest go out as offline-message records. Nothing is removed here, so a
  // second 60 before the acknowledgement sends the same list again.
  if (m->command == 60) {
    for (const auto& o : self.offline) {
      if (!o.message_tlv.empty()) {
        Bytes snac = server::IncomingMessage(static_cast<uint64_t>(rng_()) & 0xFFFFFFFFull, 1, o.from,
                                             o.message_tlv, 0, o.stamp, 0);
        // The time stamp is appended after the message as TLV 0x16, at the very end of the SNAC
        // body.
        const Bytes stamp = Writer().TLV32(0x16, o.stamp).Take();
        snac.insert(snac.end(), stamp.begin(), stamp.end());
        Emit(c, 2, snac);
        continue;
      }
      Emit(c, 2,
           server::OfflineMessage(c.uin, m->seq, o.from, o.year, o.month, o.day, o.hour, o.minute, o.kind,
                                  o.text));
    }
    // Remembers how many were sent, so that the acknowledgement removes exactly those; messages
    // stored after this point survive it.
    self.offline_sent = self.offline.size();
    Emit(c, 2, server::OfflineDone(c.uin, m->seq));
    return Log(who + "offline messages: " + std::to_string(self.offline_sent) + " sent");
  }
  if (m->command == 62) {
    // Example: three sent, then one more stored before the acknowledgement: size is 4, n is 3, and
    // only the three oldest go. The min keeps the erase inside the vector if it shrank in between.
    // Changed() wakes WaitUntil callers watching OfflineCount.
    size_t n = std::min(self.offline_sent, self.offline.size());
    self.offline.erase(self.offline.begin(), self.offline.begin() + static_cast<long>(n));
    self.offline_sent = 0;
    Changed();
    return Log(who + "offline messages acknowledged, " + std::to_string(n) + " removed");
  }
  if (m->command != 2000) return Log(who + "unknown command " + std::to_string(m->command) + " ignored");
  Reader r(m->data);
  who += "subcommand " + std::to_string(m->subcommand) + " ";
  // Null when the session's UIN has no directory entry; the own-entry changes 1002, 1021 and 1030
  // then answer failure, while lookups of other people still work.
  Person* me = directory_.Find(c.uin);
  switch (m->subcommand) {
    // Both subcommands send the full record as seven answers, in the order 200, 220, 235, 210,
    // 230, 240, 250, each starting with the success byte. An unknown or unreadable UIN gets only a
    // single 200 answer carrying 0x14.
    case 1202:
    case 1232: {
      uint32_t uin = r.LE32();
      const Person* p = r.failed() ? nullptr : directory_.Find(uin);
      if (!p) {
        reply(200, Bytes{0x14});
        return Log(who + "full info of " + std::to_string(uin) + ": not found");
      }
      Writer g;
      g.U8(server::kMetaOk);
      // Eleven strings in this fixed order; subcommand 1002 reads changes back in the same order.
      for (const std::string* s : {&p->nick, &p->first, &p->last, &p->email, &p->city, &p->state, &p->phone,
                                   &p->fax, &p->street, &p->cellular, &p->zip})
        g.LNTS(*s);
      g.LE16(p->country).U8(p->timezone).U8(p->publish_email ? 1 : 0);
      reply(200, g.Take());
      Writer more;
      more.U8(server::kMetaOk)
          .LE16(p->age)
          .U8(p->gender)
          .LNTS(p->homepage)
          .LE16(p->birth_year)
          .U8(p->birth_month);
      more.U8(p->birth_day).U8(p->languages[0]).U8(p->languages[1]).U8(p->languages[2]);
      reply(220, more.Take());
      Writer emails;
      emails.U8(server::kMetaOk).U8(p->more_emails.size());
      // Each extra address is preceded by a zero byte.
      for (const auto& e : p->more_emails) emails.U8(0).LNTS(e);
      reply(235, emails.Take());
      Writer work;
      work.U8(server::kMetaOk);
      for (const std::string* s :
           {&p->work_city, &p->work_state, &p->work_phone, &p->work_fax, &p->work_address, &p->work_zip})
        work.LNTS(*s);
      work.LE16(p->work_country).LNTS(p->company).LNTS(p->department).LNTS(p->position);
      work.LE16(p->occupation).LNTS(p->work_homepage);
      reply(210, work.Take());
      reply(230, Writer().U8(server::kMetaOk).LNTS(p->about).Take());
      Writer interests;
      interests.U8(server::kMetaOk).U8(p->interests.size());
      for (const auto& i : p->interests) interests.LE16(i.code).LNTS(i.keywords);
      reply(240, interests.Take());
      Writer back;
      back.U8(server::kMetaOk).U8(p->pasts.size());
      for (const auto& i : p->pasts) back.LE16(i.code).LNTS(i.keywords);
      back.U8(p->affiliations.size());
      for (const auto& i : p->affiliations) back.LE16(i.code).LNTS(i.keywords);
      reply(250, back.Take());
      return Log(who + "full info of " + std::to_string(uin));
    }
    case 1210: {
      uint32_t uin = r.LE32();
      const Person* p = r.failed() ? nullptr : directory_.Find(uin);
      if (!p) {
        reply(260, Bytes{0x14});
        return Log(who + "short info of " + std::to_string(uin) + ": not found");
      }
      // The authorization byte is inverted: 0 when the person requires authorization, 1 when not.
      reply(260, Writer()
                     .U8(server::kMetaOk)
                     .LNTS(p->nick)
                     .LNTS(p->first)
                     .LNTS(p->last)
                     .LNTS(p->email)
                     .U8(p->auth_required ? 0 : 1)
                     .U8(0)
                     .U8(p->gender)
                     .Take());
      return Log(who + "short info of " + std::to_string(uin));
    }
    // The criteria are parsed from the whole request body, not from the reader. Directory people
    // who are also accounts count as online only while logged in; the rest use their seeded flag.
    // The raw body doubles as the paging key, so sending the same bytes again asks for the next
    // page.
    case 1375: {
      auto criteria = ParseCriteria(m->data);
      if (!criteria) {
        reply(430, Bytes{server::kMetaFail});
        return Log(who + "white pages: malformed criteria");
      }
      std::vector<const Person*> found;
      for (const Person& p : directory_.people()) {
        bool online = accounts_.count(p.uin) ? Online(p.uin) : p.online;
        if (MatchesCriteria(p, *criteria, online)) found.push_back(&p);
      }
      OnSearch(c, h, m->seq, m->data, found, true);
      return;
    }
    // Skips four bytes before the UIN. A lookup by UIN yields at most one person and is never
    // paged.
    case 1385: {
      r.Skip(4);
      uint32_t uin = r.LE32();
      std::vector<const Person*> found;
      if (const Person* p = r.failed() ? nullptr : directory_.Find(uin)) found.push_back(p);
      OnSearch(c, h, m->seq, m->data, found, false);
      return;
    }
    // A case-insensitive match of the whole address. An empty address in the request matches
    // nobody, not even people without one. Never paged.
    case 1395: {
      r.Skip(4);
      std::string email = r.LNTS();
      std::vector<const Person*> found;
      auto lower = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
      };
      for (const Person& p : directory_.people())
        if (!email.empty() && lower(p.email) == lower(email)) found.push_back(&p);
      OnSearch(c, h, m->seq, m->data, found, false);
      return;
    }
    // Picks uniformly from directory people flagged online who are not accounts, so a logged-in
    // account is never offered. When there are none, a failure byte is sent.
    case 1870: {
      std::vector<const Person*> online;
      for (const Person& p : directory_.people())
        if (p.online && !accounts_.count(p.uin)) online.push_back(&p);
      if (online.empty()) {
        reply(870, Bytes{server::kMetaFail});
        return Log(who + "random search: nobody online");
      }
      // The answer carries loopback in both address fields and fixed trailing values; only the UIN
      // varies.
      const Person* p = online[rng_() % online.size()];
      reply(870, Writer()
                     .U8(server::kMetaOk)
                     .LE32(p->uin)
                     .Raw(Hex("7F000001"))
                     .LE32(0)
                     .Raw(Hex("7F000001"))
                     .U8(4)
                     .LE16(8)
                     .Take());
      return Log(who + "random search: " + std::to_string(p->uin));
    }
    // The eleven strings arrive in the order the 200 answer sends them, followed by country, time
    // zone and the publish flag. Nothing is written unless the whole body parsed and the sender
    // has a directory entry, so a truncated request leaves the entry untouched.
    case 1002: {
      std::string t[11];
      for (auto& s : t) s = r.LNTS();
      uint16_t country = r.LE16();
      uint8_t tz = r.U8();
      uint8_t publish = r.U8();
      bool ok = !r.failed() && me;
      if (ok) {
        me->nick = t[0], me->first = t[1], me->last = t[2], me->email = t[3], me->city = t[4],
        me->state = t[5];
        me->phone = t[6], me->fax = t[7], me->street = t[8], me->cellular = t[9], me->zip = t[10];
        // Only the value 1 publishes the address; any other byte hides it.
        me->country = country, me->timezone = tz, me->publish_email = publish == 1;
      }
      reply(100, Bytes{ok ? server::kMetaOk : server::kMetaFail});
      return Log(who + "own general info " + (ok ? "changed" : "refused"));
    }
    // The same all-or-nothing rule as 1002: age, gender, homepage, birth date and three language
    // bytes are applied together or not at all.
    case 1021: {
      uint16_t age = r.LE16();
      uint8_t gender = r.U8();
      std::string homepage = r.LNTS();
      uint16_t year = r.LE16();
      uint8_t month = r.U8(), day = r.U8();
      uint8_t langs[3] = {r.U8(), r.U8(), r.U8()};
      bool ok = !r.failed() && me;
      if (ok) {
        me->age = age, me->gender = gender, me->homepage = homepage, me->birth_year = year;
        me->birth_month = month, me->birth_day = day;
        std::copy(std::begin(langs), std::end(langs), me->languages);
      }
      reply(120, Bytes{ok ? server::kMetaOk : server::kMetaFail});
      return Log(who + "own more info " + (ok ? "changed" : "refused"));
    }
    case 1030: {
      std::string about = r.LNTS();
      bool ok = !r.failed() && me;
      if (ok) me->about = about;
      reply(130, Bytes{ok ? server::kMetaOk : server::kMetaFail});
      return Log(who + "own about text " + (ok ? "changed" : "refused"));
    }
    // Accepts one to sixteen bytes and stores them on the account, not in the directory entry.
    case 1070: {
      std::string password = r.LNTS();
      bool ok = !r.failed() && !password.empty() && password.size() <= 16;
      if (ok) self.spec.password = password;
      reply(170, Bytes{ok ? server::kMetaOk : server::kMetaFail});
      return Log(who + "password " + (ok ? "changed" : "refused"));
    }
    // A zero byte turns authorization on and any other value turns it off. The answer is success
    // even when nothing could be set.
    case 1060: {
      uint8_t auth = r.U8();
      if (me && !r.failed()) me->auth_required = auth == 0;
      reply(160, Bytes{server::kMetaOk});
      return Log(who + "authorization setting");
    }
    // Needs the session's own UIN and its current password; any other request is answered with
    // 0x14.
    case 1220: {
      uint32_t uin = r.LE32();
      std::string password = r.LNTS();
      bool ok = !r.failed() && uin == c.uin && password == self.spec.password;
      reply(180, Bytes{static_cast<uint8_t>(ok ? server::kMetaOk : 0x14)});
      if (ok) accounts_.erase(c.uin);  // the session ends when the client logs off
      return Log(who + "unregister " + (ok ? "done" : "refused"));
    }
    // SMS: skips twenty bytes and a 16-bit field, then takes the destination and the text from the
    // XML string. The destination must be '+' followed by one or more digits: "+49123" is taken,
    // while "+" and "49123" are refused with an empty answer under subcommand 1.
    case 5250: {
      r.Skip(4 + 16);
      r.BE16();
      const std::string doc = r.WStr();
      const std::string destination = XmlElement("destination", doc);
      const std::string text = XmlElement("text", doc);
      const bool ok = !r.failed() && destination.size() > 1 && destination[0] == '+' &&
                      std::all_of(destination.begin() + 1, destination.end(),
                                  [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
      if (!ok) {
        reply(1, Bytes{});
        return Log(who + "SMS to \"" + destination + "\" refused");
      }
      // Each accepted SMS is recorded. The report's message id counts them, so the first is
      // "sms-1".
      sms_.push_back({c.uin, destination, text});
      const std::string report = "<sms_response><source>local</source><deliverable>Yes</deliverable><network>"
                                 "Local Network</network><message_id>sms-" +
                                 std::to_string(sms_.size()) + "</message_id></sms_response>";
      // Success byte, twelve zero bytes, then the report as a little-endian length and its raw
      // bytes. Changed() wakes callers waiting on SMS().
      reply(150, Writer().U8(server::kMetaOk).Zeros(12).LE16(report.size()).Raw(report).Take());
      Changed();
      return Log(who + "SMS to " + destination + " delivered");
    }
    // Answered with success; no state is kept.
    case 1880:
      reply(880, Bytes{server::kMetaOk});
      return Log(who + "random-chat group set");
    default:
      return Log(who + "not handled");
  }
}

// Works out which slice of the found list to send. A paged search whose key equals the remembered
// one continues at the stored offset; any other key starts at zero and becomes the remembered key.
// Unpaged lookups and a static directory forget the key, so they always start at the first user.
void LocalServer::OnSearch(Conn& c, const SnacHeader& h, uint16_t seq, const Bytes& key,
                           const std::vector<const Person*>& found, bool paged) {
  std::string who = "bos uin=" + std::to_string(c.uin) + " 15/02 search ";
  size_t offset = 0;
  if (paged && !options_.static_directory) {
    if (c.search_key && *c.search_key == key) offset = c.search_offset;
    c.search_key = key;
  } else {
    c.search_key.reset();
  }

  // Also reached with an empty list. Example with exactly 40 found: the third identical request
  // starts at 40 and gets not-found, and the reset makes the fourth start over at the first user.
  if (offset >= found.size()) {
    c.search_key.reset();  // the next identical search starts over
    Emit(c, 2, server::SearchNotFound(c.uin, seq, h.request_id));
    return Log(who + "found nothing more (" + std::to_string(found.size()) + " in all)");
  }
  // Example with 45 found: successive identical requests give users 1-20 (25 left), 21-40 (5
  // left), then 41-45. That last page is short and resets the key, so a fourth request begins
  // again at user 1.
  size_t end = std::min(found.size(), offset + kMaxPage);
  for (size_t i = offset; i < end; ++i) {
    const Person& p = *found[i];
    bool online = accounts_.count(p.uin) ? Online(p.uin) : p.online;
    server::Found user{p.uin, p.nick, p.first, p.last, p.email, p.auth_required, online, p.gender, p.age};
    // The last record of a page is flagged and carries the count still left after this page.
    Emit(c, 2,
         server::SearchResult(c.uin, seq, user, i + 1 == end, static_cast<uint32_t>(found.size() - end),
                              h.request_id));
  }
  // The offset is stored even when the key is reset just below; it is only read back when a later
  // key matches the remembered one.
  c.search_offset = end;
  // A short page ends the search for the client; a full one may be asked for again.
  if (end - offset < kMaxPage) c.search_key.reset();
  Log(who + "page of " + std::to_string(end - offset) + " (" + std::to_string(offset + 1) + "-" +
      std::to_string(end) + " of " + std::to_string(found.size()) + ")");
}

}  // namespace oscartest
