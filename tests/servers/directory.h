// The white-pages directory of the local OSCAR server: a few thousand people
// generated from a seed, so that every run with the same seed answers every
// search with the same people in the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/servers/wire.h"

namespace oscartest {

struct CodedText {
  uint16_t code = 0;
  std::string keywords;
};

struct Person {
  uint32_t uin = 0;
  std::string nick, first, last, email;
  std::string city, state, phone, fax, street, cellular, zip;
  uint16_t country = 0;
  uint8_t timezone = 0;
  bool publish_email = false;
  uint16_t age = 0;
  uint8_t gender = 0;  // 1 female, 2 male
  std::string homepage;
  uint16_t birth_year = 0;
  uint8_t birth_month = 0, birth_day = 0;
  uint8_t languages[3] = {0, 0, 0};
  std::string work_city, work_state, work_phone, work_fax, work_address, work_zip;
  uint16_t work_country = 0;
  std::string company, department, position;
  uint16_t occupation = 0;
  std::string work_homepage;
  std::string about;
  std::vector<std::string> more_emails;
  std::vector<CodedText> interests, pasts, affiliations;
  bool auth_required = false;
  bool online = false;  // generated people "sit online"; accounts are online while logged in
};

// White-pages criteria as our client sends them (subcommand 1375). Texts are compared
// without regard to case: names and nick by their start, the other texts anywhere in the field.
struct SearchCriteria {
  std::string first, last, nick, email, city, company, department, position, keywords;
  uint8_t gender = 0;
  uint16_t min_age = 0, max_age = 0;
  uint16_t country = 0, language = 0, occupation = 0;
  CodedText past, organization;
  bool online_only = false;
};

// Nullopt when the criteria data is malformed (a criterion runs past the end).
std::optional<SearchCriteria> ParseCriteria(const Bytes& data);
bool MatchesCriteria(const Person& p, const SearchCriteria& c, bool online);

class Directory {
 public:
  // Generates count people; UINs listed in reserved are never used.
  Directory(uint64_t seed, size_t count, const std::vector<uint32_t>& reserved = {});

  const std::vector<Person>& people() const { return people_; }
  Person* Find(uint32_t uin);
  const Person* Find(uint32_t uin) const;
  // Adds a person made from the seed for an account (nick given or generated).
  Person& AddAccountPerson(uint32_t uin, const std::string& nick);

 private:
  Person Generate(uint32_t uin, uint64_t key) const;
  uint64_t seed_;
  std::vector<Person> people_;
};

}  // namespace oscartest
