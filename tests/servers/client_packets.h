// Frames as our client builds them, for tests that play the client over a raw socket.
// Each returns the data of one frame (after the FLAP header); SNACs include their header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/servers/wire.h"

namespace oscartest::client {

Bytes Ident(const std::string& uin, const std::string& password);  // channel 1
Bytes CookieLogin(const Bytes& cookie);                            // channel 1
Bytes Families();                                                  // 01/17
Bytes AckRates();                                                  // 01/08
Bytes SetIcbm();                                                   // 04/02
Bytes SetUserInfo();                                               // 02/04
Bytes SetStatus(uint32_t status);                                  // 01/1E with the direct-connection block
Bytes Ready();                                                     // 01/02
Bytes AddContacts(const std::vector<std::string>& uins);           // 03/04

// 04/06 on channel 1, with the 8-byte cookie given.
Bytes MessageCh1(uint64_t cookie, const std::string& to, const std::string& text);
// 04/06 on channel 4 (URL message); own is the sender's UIN.
Bytes MessageCh4(uint64_t cookie, uint32_t own, const std::string& to, uint8_t type, const std::string& text);
// The rendezvous block of a channel-2 text message (the value of its TLV 5).
Bytes Ch2Rendezvous(uint16_t id, const std::string& text);
// 04/06 on channel 2, type 1 (advanced message) with the caller's ID in the cookie.
Bytes MessageCh2(uint16_t id, const std::string& to, const std::string& text);

// 15/02 meta request; the request id is 0x00010002 when seq is 2, as our client does.
Bytes Meta(uint32_t own, uint16_t command, uint16_t seq, const Bytes& data = {});
Bytes MetaSub(uint32_t own, uint16_t seq, uint16_t subcommand, const Bytes& data = {});

// White-pages criteria as our client writes them (LE16 type, LE16 length, value).
Bytes TextCriterion(uint16_t type, const std::string& text);
Bytes CodeCriterion(uint16_t type, uint16_t code);
Bytes ByteCriterion(uint16_t type, uint8_t value);
Bytes AgeCriterion(uint16_t min_age, uint16_t max_age);
Bytes KeywordCriterion(uint16_t type, uint16_t code, const std::string& keywords);

}  // namespace oscartest::client
