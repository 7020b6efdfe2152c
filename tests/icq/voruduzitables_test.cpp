/*
 * Tests the fixed code and name tables and their lookups: sizes, one-to-one round trips between
 * name and code, exact-match rules, chosen entries, edge codes, and how a status word maps to
 * text. TableUnderTest bundles each table with its expected size and both lookups, so a single
 * loop can check them all.
 */
#include "icq/voruduzitables.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

using namespace icq;

namespace {

// A table's record pointer and length, the length it should have, and its lookups in each
// direction.
struct TableUnderTest {
  const char* name;
  const TICQCodeRec* begin;
  size_t size;
  size_t expectedSize;
  std::function<uint16_t(const AnsiString&)> toCode;  // empty when the table has no lookup
  std::function<AnsiString(uint16_t)> toName;
};

// N comes from the std::array type, so the recorded size always equals the table's real length.
template <size_t N>
TableUnderTest Table(const char* name, const std::array<TICQCodeRec, N>& t, size_t expected,
                     std::function<uint16_t(const AnsiString&)> toCode,
                     std::function<AnsiString(uint16_t)> toName) {
  return {name, t.data(), N, expected, std::move(toCode), std::move(toName)};
}

std::vector<TableUnderTest> AllTables() {
  // RandGroups passes nullptr for both lookups, which leaves empty std::function objects that the
  // round-trip loop skips. LanguageToStr takes a uint8_t, so its lambda narrows the code to the
  // common signature.
  return {
      Table("Countries", Countries, 243, StrToCountryI, CountryToStr),
      Table("Languages", Languages, 73, StrToLanguageI, [](uint16_t c) { return LanguageToStr(uint8_t(c)); }),
      Table("Occupations", Occupations, 17, StrToOccupationI, OccupationToStr),
      Table("Interests", Interests, 51, StrToInterestI, InterestToStr),
      Table("RandGroups", RandGroups, 11, nullptr, nullptr),
      Table("Organizations", Organizations, 20, StrToOrganizationI, AffiliationToStr),
      Table("Pasts", Pasts, 8, StrToPastI, PastToStr),
  };
}

}  // namespace

TEST(DirectoryTables, SizesAndRoundTrips) {
  for (const TableUnderTest& t : AllTables()) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.size, t.expectedSize);
    // Tables without lookups are checked only for size.
    if (!t.toCode) continue;
    std::set<uint16_t> codes;
    std::set<std::string> names;
    for (size_t i = 0; i < t.size; ++i) {
      const TICQCodeRec& r = t.begin[i];
      SCOPED_TRACE(r.Name);
      // Tables with lookups hold each code and each name once, so every record
      // survives name -> code -> name.
      EXPECT_TRUE(codes.insert(r.Code).second);
      EXPECT_TRUE(names.insert(r.Name).second);
      EXPECT_EQ(t.toCode(r.Name), r.Code);
      EXPECT_EQ(t.toName(t.toCode(r.Name)), r.Name);
      EXPECT_EQ(t.toCode(t.toName(r.Code)), r.Code);
    }
    // Names match exactly: case and surrounding blanks count; unknown gives 0.
    const std::string first = t.begin[0].Name;
    // Flipping the case makes the probe differ from the first name, for example "USA" becomes
    // "usa", so an exact-match lookup must return 0.
    EXPECT_EQ(t.toCode(UpperCase(first) == first ? LowerCase(first) : UpperCase(first)), 0);
    EXPECT_EQ(t.toCode(first + " "), 0);
    EXPECT_EQ(t.toCode(""), 0);
    // Code 0 names nothing in any table with lookups.
    EXPECT_EQ(t.toName(0), "");
  }
}

TEST(DirectoryTables, ContentSpotChecks) {
  EXPECT_EQ(Countries.front().Code, 1);
  EXPECT_STREQ(Countries.front().Name, "USA");
  EXPECT_EQ(Countries.back().Code, 9999);
  EXPECT_STREQ(Countries.back().Name, "Unknown");
  EXPECT_EQ(CountryToStr(389), "F.Y.R.O.M. (Former Yugoslav Republic of Macedonia)");
  EXPECT_EQ(CountryToStr(691), "Micronesia, Federated States of");
  EXPECT_EQ(CountryToStr(886), "Taiwan, Republic of China");
  EXPECT_EQ(CountryToStr(6721), "Australian Antarctic Territory");
  EXPECT_EQ(LanguageToStr(72), "Belorussian");
  EXPECT_EQ(InterestToStr(134), "60's");
  EXPECT_EQ(AffiliationToStr(209), "Nature and Environment Org.");
  EXPECT_EQ(PastToStr(305), "Past Work Place");
  EXPECT_EQ(OccupationToStr(13), "ICQ - Providing Help");
  EXPECT_STREQ(RandGroups[4].Name, "20 something");
  // The random-chat groups carry "Romance" twice.
  EXPECT_STREQ(RandGroups[1].Name, "Romance");
  // The duplicate name carries its own code, 9, at index 8.
  EXPECT_STREQ(RandGroups[8].Name, "Romance");
  EXPECT_EQ(RandGroups[8].Code, 9);
  // Occupations and interests are looked up by position, so their codes run
  // without gaps.
  for (size_t i = 0; i < Occupations.size(); ++i) EXPECT_EQ(Occupations[i].Code, 1 + i);
  for (size_t i = 0; i < Interests.size(); ++i) EXPECT_EQ(Interests[i].Code, 100 + i);
}

TEST(DirectoryTables, LookupEdges) {
  EXPECT_EQ(StrToCountryI("Germany"), 49);
  EXPECT_EQ(StrToCountryI("germany"), 0);
  EXPECT_EQ(CountryToStr(9999), "Unknown");
  EXPECT_EQ(CountryToStr(2), "");
  // Language code 255 is named even though the table has 73 entries, and 73 itself is not a code.
  EXPECT_EQ(LanguageToStr(255), "Unknown");
  EXPECT_EQ(StrToLanguageI("Unknown"), 255);
  EXPECT_EQ(LanguageToStr(73), "");
  EXPECT_EQ(OccupationToStr(0), "");
  EXPECT_EQ(OccupationToStr(18), "");
  EXPECT_EQ(OccupationToStr(17), "Medical/Health");
  EXPECT_EQ(InterestToStr(99), "");
  EXPECT_EQ(InterestToStr(100), "Art");
  EXPECT_EQ(InterestToStr(150), "Home automation");
  EXPECT_EQ(InterestToStr(151), "");
  // Organizations and Pasts both name "Other" but with codes 299 and 399; each lookup searches
  // only its own table.
  EXPECT_EQ(AffiliationToStr(299), "Other");
  EXPECT_EQ(PastToStr(399), "Other");
  EXPECT_EQ(StrToPastI("Other"), 399);
  EXPECT_EQ(StrToOrganizationI("Other"), 299);
  EXPECT_EQ(PastToStr(299), "");
  EXPECT_EQ(AffiliationToStr(399), "");
}

// The high-half bits in the Away, N/A, Occupied and DND cases are ignored, but 0x00080000 is not.
// With that bit set, or with a low word that is not exactly one known state (0x0101, 0x0002, all
// ones), the text falls back to "Online".
TEST(StatusText, MasksOnlyTheConnectionFlags) {
  struct Case {
    uint32_t status;
    const char* text;
  };
  for (const Case& c : {Case{0x00000000, "Online"}, Case{0x00000100, "Invisible"}, Case{0x00010001, "Away"},
                        Case{0x10000005, "N/A"}, Case{0x20020011, "Occupied"}, Case{0x30030013, "DND"},
                        Case{0x00000020, "FFC"}, Case{0x00080100, "Online"}, Case{0x00080001, "Online"},
                        Case{0x00000101, "Online"}, Case{0x00000002, "Online"}, Case{0xFFFFFFFF, "Online"}}) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(StatusToStr(c.status), c.text);
  }
}
