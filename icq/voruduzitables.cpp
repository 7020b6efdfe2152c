// Directory code tables and their lookups.
#include "icq/voruduzitables.h"

namespace icq {

// Country codes with their names in ascending code order; the lookups search linearly, so that
// order is not relied upon, but the element count in the type has to grow with each entry added.
// 9999 is the table's own "Unknown".
const std::array<TICQCodeRec, 243> Countries = {{
    {1, "USA"},
    {7, "Russia"},
    {20, "Egypt"},
    {27, "South Africa"},
    {30, "Greece"},
    {31, "Netherlands"},
    {32, "Belgium"},
    {33, "France"},
    {34, "Spain"},
    {36, "Hungary"},
    {39, "Italy"},
    {40, "Romania"},
    {41, "Switzerland"},
    {42, "Czech Republic"},
    {43, "Austria"},
    {44, "United Kingdom"},
    {45, "Denmark"},
    {46, "Sweden"},
    {47, "Norway"},
    {48, "Poland"},
    {49, "Germany"},
    {51, "Peru"},
    {52, "Mexico"},
    {53, "Cuba"},
    {54, "Argentina"},
    {55, "Brazil"},
    {56, "Chile"},
    {57, "Colombia"},
    {58, "Venezuela"},
    {60, "Malaysia"},
    {61, "Australia"},
    {62, "Indonesia"},
    {63, "Philippines"},
    {64, "New Zealand"},
    {65, "Singapore"},
    {66, "Thailand"},
    {81, "Japan"},
    {82, "Korea (Republic of)"},
    {84, "Vietnam"},
    {86, "China"},
    {90, "Turkey"},
    {91, "India"},
    {92, "Pakistan"},
    {93, "Afghanistan"},
    {94, "Sri Lanka"},
    {95, "Myanmar"},
    {98, "Iran"},
    {101, "Anguilla"},
    {102, "Antigua"},
    {103, "Bahamas"},
    {104, "Barbados"},
    {105, "Bermuda"},
    {106, "British Virgin Islands"},
    {107, "Canada"},
    {108, "Cayman Islands"},
    {109, "Dominica"},
    {110, "Dominican Republic"},
    {111, "Grenada"},
    {112, "Jamaica"},
    {113, "Montserrat"},
    {114, "Nevis"},
    {115, "St. Kitts"},
    {116, "St. Vincent and the Grenadines"},
    {117, "Trinidad and Tobago"},
    {118, "Turks and Caicos Islands"},
    {120, "Barbuda"},
    {121, "Puerto Rico"},
    {122, "Saint Lucia"},
    {123, "United States Virgin Islands"},
    {212, "Morocco"},
    {213, "Algeria"},
    {216, "Tunisia"},
    {218, "Libya"},
    {220, "Gambia"},
    {221, "Senegal Republic"},
    {222, "Mauritania"},
    {223, "Mali"},
    {224, "Guinea"},
    {225, "Ivory Coast"},
    {226, "Burkina Faso"},
    {227, "Niger"},
    {228, "Togo"},
    {229, "Benin"},
    {230, "Mauritius"},
    {231, "Liberia"},
    {232, "Sierra Leone"},
    {233, "Ghana"},
    {234, "Nigeria"},
    {235, "Chad"},
    {236, "Central African Republic"},
    {237, "Cameroon"},
    {238, "Cape Verde Islands"},
    {239, "Sao Tome and Principe"},
    {240, "Equatorial Guinea"},
    {241, "Gabon"},
    {242, "Congo"},
    {243, "Dem. Rep. of the Congo"},
    {244, "Angola"},
    {245, "Guinea-Bissau"},
    {246, "Diego Garcia"},
    {247, "Ascension Island"},
    {248, "Seychelle Islands"},
    {249, "Sudan"},
    {250, "Rwanda"},
    {251, "Ethiopia"},
    {252, "Somalia"},
    {253, "Djibouti"},
    {254, "Kenya"},
    {255, "Tanzania"},
    {256, "Uganda"},
    {257, "Burundi"},
    {258, "Mozambique"},
    {260, "Zambia"},
    {261, "Madagascar"},
    {262, "Reunion Island"},
    {263, "Zimbabwe"},
    {264, "Namibia"},
    {265, "Malawi"},
    {266, "Lesotho"},
    {267, "Botswana"},
    {268, "Swaziland"},
    {269, "Mayotte Island"},
    {290, "St. Helena"},
    {291, "Eritrea"},
    {297, "Aruba"},
    {298, "Faeroe Islands"},
    {299, "Greenland"},
    {350, "Gibraltar"},
    {351, "Portugal"},
    {352, "Luxembourg"},
    {353, "Ireland"},
    {354, "Iceland"},
    {355, "Albania"},
    {356, "Malta"},
    {357, "Cyprus"},
    {358, "Finland"},
    {359, "Bulgaria"},
    {370, "Lithuania"},
    {371, "Latvia"},
    {372, "Estonia"},
    {373, "Moldova"},
    {374, "Armenia"},
    {375, "Belarus"},
    {376, "Andorra"},
    {377, "Monaco"},
    {378, "San Marino"},
    {379, "Vatican City"},
    {380, "Ukraine"},
    {381, "Yugoslavia"},
    {385, "Croatia"},
    {386, "Slovenia"},
    {387, "Bosnia and Herzegovina"},
    {389, "F.Y.R.O.M. (Former Yugoslav Republic of Macedonia)"},
    {500, "Falkland Islands"},
    {501, "Belize"},
    {502, "Guatemala"},
    {503, "El Salvador"},
    {504, "Honduras"},
    {505, "Nicaragua"},
    {506, "Costa Rica"},
    {507, "Panama"},
    {508, "St. Pierre and Miquelon"},
    {509, "Haiti"},
    {590, "Guadeloupe"},
    {591, "Bolivia"},
    {592, "Guyana"},
    {593, "Ecuador"},
    {594, "French Guiana"},
    {595, "Paraguay"},
    {596, "Martinique"},
    {597, "Suriname"},
    {598, "Uruguay"},
    {599, "Netherlands Antilles"},
    {670, "Saipan Island"},
    {671, "Guam"},
    {672, "Christmas Island"},
    {673, "Brunei"},
    {674, "Nauru"},
    {675, "Papua New Guinea"},
    {676, "Tonga"},
    {677, "Solomon Islands"},
    {678, "Vanuatu"},
    {679, "Fiji Islands"},
    {680, "Palau"},
    {681, "Wallis and Futuna Islands"},
    {682, "Cook Islands"},
    {683, "Niue"},
    {684, "American Samoa"},
    {685, "Western Samoa"},
    {686, "Kiribati Republic"},
    {687, "New Caledonia"},
    {688, "Tuvalu"},
    {689, "French Polynesia"},
    {690, "Tokelau"},
    {691, "Micronesia, Federated States of"},
    {692, "Marshall Islands"},
    {705, "Kazakhstan"},
    {706, "Kyrgyz Republic"},
    {708, "Tajikistan"},
    {709, "Turkmenistan"},
    {711, "Uzbekistan"},
    {800, "International Freephone Service"},
    {850, "Korea (North)"},
    {852, "Hong Kong"},
    {853, "Macau"},
    {855, "Cambodia"},
    {856, "Laos"},
    {870, "INMARSAT"},
    {871, "INMARSAT (Atlantic-East)"},
    {872, "INMARSAT (Pacific)"},
    {873, "INMARSAT (Indian)"},
    {874, "INMARSAT (Atlantic-West)"},
    {880, "Bangladesh"},
    {886, "Taiwan, Republic of China"},
    {960, "Maldives"},
    {961, "Lebanon"},
    {962, "Jordan"},
    {963, "Syria"},
    {964, "Iraq"},
    {965, "Kuwait"},
    {966, "Saudi Arabia"},
    {967, "Yemen"},
    {968, "Oman"},
    {971, "United Arab Emirates"},
    {972, "Israel"},
    {973, "Bahrain"},
    {974, "Qatar"},
    {975, "Bhutan"},
    {976, "Mongolia"},
    {977, "Nepal"},
    {994, "Azerbaijan"},
    {995, "Georgia"},
    {2691, "Comoros"},
    {4101, "Liechtenstein"},
    {4201, "Slovak Republic"},
    {5399, "Guantanamo Bay"},
    {5901, "French Antilles"},
    {6101, "Cocos-Keeling Islands"},
    {6701, "Rota Island"},
    {6702, "Tinian Island"},
    {6721, "Australian Antarctic Territory"},
    {6722, "Norfolk Island"},
    {9999, "Unknown"},
}};

// Language codes 1 to 72 and 255 for "Unknown"; every code fits in a byte, so the masking to the
// low byte in StrToLanguageI and LanguageToStr changes no code listed here.
const std::array<TICQCodeRec, 73> Languages = {{
    {1, "Arabic"},      {2, "Bhojpuri"},     {3, "Bulgarian"},    {4, "Burmese"},         {5, "Cantonese"},
    {6, "Catalan"},     {7, "Chinese"},      {8, "Croatian"},     {9, "Czech"},           {10, "Danish"},
    {11, "Dutch"},      {12, "English"},     {13, "Esperanto"},   {14, "Estonian"},       {15, "Farci"},
    {16, "Finnish"},    {17, "French"},      {18, "Gaelic"},      {19, "German"},         {20, "Greek"},
    {21, "Hebrew"},     {22, "Hindi"},       {23, "Hungarian"},   {24, "Icelandic"},      {25, "Indonesian"},
    {26, "Italian"},    {27, "Japanese"},    {28, "Khmer"},       {29, "Korean"},         {30, "Lao"},
    {31, "Latvian"},    {32, "Lithuanian"},  {33, "Malay"},       {34, "Norwegian"},      {35, "Polish"},
    {36, "Portuguese"}, {37, "Romanian"},    {38, "Russian"},     {39, "Serbo-Croatian"}, {40, "Slovak"},
    {41, "Slovenian"},  {42, "Somali"},      {43, "Spanish"},     {44, "Swahili"},        {45, "Swedish"},
    {46, "Tagalog"},    {47, "Tatar"},       {48, "Thai"},        {49, "Turkish"},        {50, "Ukrainian"},
    {51, "Urdu"},       {52, "Vietnamese"},  {53, "Yiddish"},     {54, "Yoruba"},         {55, "Afrikaans"},
    {56, "Bosnian"},    {57, "Persian"},     {58, "Albanian"},    {59, "Armenian"},       {60, "Punjabi"},
    {61, "Chamorro"},   {62, "Mongolian"},   {63, "Mandarin"},    {64, "Taiwanese"},      {65, "Macedonian"},
    {66, "Sindhi"},     {67, "Welsh"},       {68, "Azerbaijani"}, {69, "Kurdish"},        {70, "Gujarati"},
    {71, "Tamil"},      {72, "Belorussian"}, {255, "Unknown"},
}};

// Codes 1 to 17 without a gap and in order: OccupationToStr finds a name by position, so a gap or
// a reordering would give wrong names.
const std::array<TICQCodeRec, 17> Occupations = {{
    {1, "Academic"},
    {2, "Administrative"},
    {3, "Art/Entertainment"},
    {4, "College Student"},
    {5, "Computers"},
    {6, "Community & Social"},
    {7, "Education"},
    {8, "Engineering"},
    {9, "Financial Services"},
    {10, "Government"},
    {11, "High School Student"},
    {12, "Home"},
    {13, "ICQ - Providing Help"},
    {14, "Law"},
    {15, "Managerial"},
    {16, "Manufacturing"},
    {17, "Medical/Health"},
}};

// Codes 100 to 150 without a gap, for the same positional lookup as the occupations: code 113 sits
// at index 13, "Music".
const std::array<TICQCodeRec, 51> Interests = {{
    {100, "Art"},
    {101, "Cars"},
    {102, "Celebrity Fans"},
    {103, "Collections"},
    {104, "Computers"},
    {105, "Culture & Literature"},
    {106, "Fitness"},
    {107, "Games"},
    {108, "Hobbies"},
    {109, "ICQ - Providing Help"},
    {110, "Internet"},
    {111, "Lifestyle"},
    {112, "Movies/TV"},
    {113, "Music"},
    {114, "Outdoor Activities"},
    {115, "Parenting"},
    {116, "Pets/Animals"},
    {117, "Religion"},
    {118, "Science/Technology"},
    {119, "Skills"},
    {120, "Sports"},
    {121, "Web Design"},
    {122, "Nature and Environment"},
    {123, "News & Media"},
    {124, "Government"},
    {125, "Business & Economy"},
    {126, "Mystics"},
    {127, "Travel"},
    {128, "Astronomy"},
    {129, "Space"},
    {130, "Clothing"},
    {131, "Parties"},
    {132, "Women"},
    {133, "Social science"},
    {134, "60's"},
    {135, "70's"},
    {136, "80's"},
    {137, "50's"},
    {138, "Finance and corporate"},
    {139, "Entertainment"},
    {140, "Consumer electronics"},
    {141, "Retail stores"},
    {142, "Health and beauty"},
    {143, "Media"},
    {144, "Household products"},
    {145, "Mail order catalog"},
    {146, "Business services"},
    {147, "Audio and visual"},
    {148, "Sporting and athletic"},
    {149, "Publishing"},
    {150, "Home automation"},
}};

// Names here are not unique: "Romance" has codes 2 and 9, so a search by name with the first-match
// lookups of this file would find 2.
const std::array<TICQCodeRec, 11> RandGroups = {{
    {1, "General"},
    {2, "Romance"},
    {3, "Games"},
    {4, "Students"},
    {5, "20 something"},
    {6, "30 something"},
    {7, "40 something"},
    {8, "50+"},
    {9, "Romance"},
    {10, "Man requesting woman"},
    {11, "Woman requesting man"},
}};

// Codes 200 to 218 and then 299, so names are found by search (NameOf) and not by position.
const std::array<TICQCodeRec, 20> Organizations = {{
    {200, "Alumni Org."},
    {201, "Charity Org."},
    {202, "Club/Social Org."},
    {203, "Community Org."},
    {204, "Cultural Org."},
    {205, "Fan Clubs"},
    {206, "Fraternity/Sorority"},
    {207, "Hobbyists Org."},
    {208, "International Org."},
    {209, "Nature and Environment Org."},
    {210, "Professional Org."},
    {211, "Scientific/Technical Org."},
    {212, "Self Improvement Group"},
    {213, "Spiritual/Religious Org."},
    {214, "Sports Org."},
    {215, "Support Org."},
    {216, "Trade and Business Org."},
    {217, "Union"},
    {218, "Volunteer Org."},
    {299, "Other"},
}};

// Codes 300 to 306 and then 399, so these are looked up by search as well.
const std::array<TICQCodeRec, 8> Pasts = {{
    {300, "Elementary School"},
    {301, "High School"},
    {302, "College"},
    {303, "University"},
    {304, "Military"},
    {305, "Past Work Place"},
    {306, "Past Organization"},
    {399, "Other"},
}};
namespace {

// The whole name has to compare equal; the first record that matches gives its code. 0 means not
// found, and no table here uses 0 as a code.
template <size_t N>
uint16_t CodeOf(const std::array<TICQCodeRec, N>& Table, const AnsiString& Text) {
  for (const TICQCodeRec& r : Table)
    if (Text == r.Name) return r.Code;
  return 0;
}

// The first record with the code gives its name; the empty text when none has it, so
// CountryToStr(0) gives the empty text.
template <size_t N>
AnsiString NameOf(const std::array<TICQCodeRec, N>& Table, uint16_t Code) {
  for (const TICQCodeRec& r : Table)
    if (r.Code == Code) return r.Name;
  return AnsiString();
}

// Occupations and interests hold consecutive codes, so a code is its position.
template <size_t N>
AnsiString NameAt(const std::array<TICQCodeRec, N>& Table, uint16_t Code) {
  // The table's first code is the base, and a code's position is Code - first; the table must not
  // be empty.
  const uint16_t first = Table.front().Code;
  // Codes below the base or past the last position give the empty text: for Interests, 99 is below
  // and 151 would be position 51 of 51 entries.
  if (Code < first || size_t(Code - first) >= N) return AnsiString();
  return Table[Code - first].Name;
}

}  // namespace

uint16_t StrToCountryI(const AnsiString& Text) {
  // Example: "Germany" gives 49, an unlisted name 0.
  return CodeOf(Countries, Text);
}
uint16_t StrToLanguageI(const AnsiString& Text) {
  // The mask keeps the result within a byte, the width LanguageToStr takes.
  return CodeOf(Languages, Text) & 0xFF;
}
uint16_t StrToOccupationI(const AnsiString& Text) {
  return CodeOf(Occupations, Text);
}
uint16_t StrToInterestI(const AnsiString& Text) {
  return CodeOf(Interests, Text);
}
uint16_t StrToPastI(const AnsiString& Text) {
  return CodeOf(Pasts, Text);
}
uint16_t StrToOrganizationI(const AnsiString& Text) {
  return CodeOf(Organizations, Text);
}

AnsiString CountryToStr(uint16_t Code) {
  return NameOf(Countries, Code);
}

AnsiString LanguageToStr(uint8_t Code) {
  // Compared on the low byte of each code, so 255 gives "Unknown" and an unlisted byte the empty
  // text.
  for (const TICQCodeRec& r : Languages)
    if ((r.Code & 0xFF) == Code) return r.Name;
  return AnsiString();
}

AnsiString OccupationToStr(uint16_t Code) {
  // By position: 1 gives "Academic", while 0 and 18 give the empty text.
  return NameAt(Occupations, Code);
}
AnsiString InterestToStr(uint16_t Code) {
  // By position: 100 gives "Art", 150 "Home automation".
  return NameAt(Interests, Code);
}
AnsiString PastToStr(uint16_t Code) {
  // By search, since 399 stands apart from 300 to 306.
  return NameOf(Pasts, Code);
}
AnsiString AffiliationToStr(uint16_t Code) {
  // By search as well, since 299 stands apart from 200 to 218.
  return NameOf(Organizations, Code);
}

AnsiString StatusToStr(uint32_t Status) {
  // The bits 0x00030000 and 0x30000000 are cleared first, so they never change the name; what
  // remains must equal a listed value exactly. Example: 0x00020011 gives "Occupied".
  switch (Status & ~uint32_t(0x00030000 | 0x30000000)) {
    case 0x0100:
      return "Invisible";
    case 0x01:
      return "Away";
    case 0x05:
      return "N/A";
    case 0x11:
      return "Occupied";
    case 0x13:
      return "DND";
    case 0x20:
      return "FFC";
    default:
      // Any value not listed, 0 included, is "Online"; 0x0101 ends here too, as only an exact
      // 0x0100 is "Invisible".
      return "Online";
  }
}

}  // namespace icq
