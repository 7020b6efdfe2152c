// The ICQ directory's code tables (countries, languages, occupations,
// interests, random-chat groups, organizations, past backgrounds), the
// lookups between codes and names in both directions, and the status text.
// The application fills its search lists straight from the tables.
#pragma once

#include <array>
#include <cstdint>

#include "platform/core/sysutils.h"

namespace icq {

struct TICQCodeRec {
  uint16_t Code;
  const char* Name;
};

extern const std::array<TICQCodeRec, 243> Countries;
extern const std::array<TICQCodeRec, 73> Languages;
extern const std::array<TICQCodeRec, 17> Occupations;
extern const std::array<TICQCodeRec, 51> Interests;
extern const std::array<TICQCodeRec, 11> RandGroups;
extern const std::array<TICQCodeRec, 20> Organizations;
extern const std::array<TICQCodeRec, 8> Pasts;

// Name to code: exact, case-sensitive match, first record in table order wins;
// an unknown name gives 0.
uint16_t StrToCountryI(const AnsiString& Text);
uint16_t StrToLanguageI(const AnsiString& Text);  // low 8 bits of the code
uint16_t StrToOccupationI(const AnsiString& Text);
uint16_t StrToInterestI(const AnsiString& Text);
uint16_t StrToPastI(const AnsiString& Text);
uint16_t StrToOrganizationI(const AnsiString& Text);

// Code to name: an unknown code gives the empty text.
AnsiString CountryToStr(uint16_t Code);
AnsiString LanguageToStr(uint8_t Code);
AnsiString OccupationToStr(uint16_t Code);
AnsiString InterestToStr(uint16_t Code);
AnsiString PastToStr(uint16_t Code);
AnsiString AffiliationToStr(uint16_t Code);

// Text of a status word; flag bits other than the connection-type and web-aware
// bits are not masked, so such a status reads "Online".
AnsiString StatusToStr(uint32_t Status);

}  // namespace icq
