// The generated white-pages directory of the local OSCAR server (see directory.h).
#include "tests/servers/directory.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace oscartest {
namespace {

// A small generator with a fixed algorithm: the standard distributions may differ
// between library versions, and the directory must not.
class Rng {
 public:
  // The seed is the generator's whole state, so two generators built from the same seed return the
  // same sequence of values.
  explicit Rng(uint64_t seed) : state_(seed) {}
  // Each call adds a fixed odd constant to the state and then scrambles the sum with xor-shifts
  // and multiplies, so the result depends only on the seed and on how many calls came before.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Reduces Next() modulo n to give a value in [0, n); an n of 0 returns 0 instead of dividing by
  // zero.
  uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }
  // True when Below(100) falls under percent: for example, Chance(30) is true for draws 0 to 29,
  // Chance(0) is never true and 100 or more is always true.
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  // N is deduced from the array type, so only real arrays can be passed, not pointers, and the
  // index is always inside the array.
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  uint64_t state_;
};

// Generate draws from these tables by index, so editing or reordering any entry changes the people
// that a given seed produces.
const char* kFemale[] = {"Anna",  "Maria", "Olga",  "Elena", "Julia",  "Sarah", "Laura",  "Emma", "Sofia",
                         "Irina", "Kate",  "Linda", "Nadia", "Paula",  "Rita",  "Tanya",  "Vera", "Wendy",
                         "Zoe",   "Alice", "Carla", "Diana", "Helena", "Ines",  "Jessica"};
const char* kMale[] = {"Alex", "Boris",  "Carlos", "David", "Erik", "Frank", "George", "Henry", "Igor",
                       "John", "Karl",   "Leo",    "Mark",  "Nick", "Oscar", "Peter",  "Roman", "Sam",
                       "Tom",  "Victor", "Walter", "Yuri",  "Adam", "Brian", "Denis"};
const char* kLast[] = {"Smith",  "Ivanov",  "Miller",  "Garcia", "Novak", "Brown", "Petrov",
                       "Weber",  "Rossi",   "Martin",  "Kowal",  "Nagy",  "Silva", "Jensen",
                       "Dubois", "Lopez",   "Fischer", "Horvat", "Popov", "Clark", "Young",
                       "Walker", "Sokolov", "Berg",    "Moreau", "Costa", "Larsen"};
const char* kNickParts[] = {"star", "wolf", "cat", "sky", "rock", "neo",
                            "zen",  "max",  "fox", "ice", "sun",  "blue"};
const char* kDomains[] = {"mail.test", "post.test", "inbox.test", "example.test"};
const char* kCompanies[] = {"Acme Ltd",  "Globex",      "Initech",        "Umbrella Trading", "Stark Works",
                            "Northwind", "Blue Harbor", "Vertex Systems", "Delta Foods",      "Orion Bank"};
const char* kDepartments[] = {"Sales", "Research", "Support", "Finance", "Engineering", "Marketing", "Legal"};
const char* kPositions[] = {"Manager", "Engineer", "Clerk", "Director", "Analyst", "Designer", "Teacher"};
const char* kKeywords[] = {"chess",   "guitar",  "hiking",  "football", "jazz",
                           "cooking", "travel",  "photo",   "movies",   "reading",
                           "skiing",  "dancing", "fishing", "coding",   "painting"};

// One entry supplies a person's country code (also used as the phone prefix), the city choices and
// the value written to languages[0].
struct CountryCities {
  uint16_t code;
  const char* cities[3];
  uint8_t language;
};
const CountryCities kCountries[] = {
    {1, {"New York", "Chicago", "Boston"}, 12},    {7, {"Moscow", "Kazan", "Omsk"}, 38},
    {33, {"Paris", "Lyon", "Nice"}, 17},           {34, {"Madrid", "Seville", "Valencia"}, 43},
    {39, {"Rome", "Milan", "Naples"}, 26},         {44, {"London", "Leeds", "Bristol"}, 12},
    {49, {"Berlin", "Hamburg", "Munich"}, 19},     {48, {"Warsaw", "Krakow", "Gdansk"}, 35},
    {55, {"Sao Paulo", "Recife", "Curitiba"}, 36}, {61, {"Sydney", "Perth", "Brisbane"}, 12},
    {81, {"Tokyo", "Osaka", "Kyoto"}, 27},         {86, {"Beijing", "Shanghai", "Wuhan"}, 7},
    {91, {"Mumbai", "Delhi", "Pune"}, 22},         {107, {"Toronto", "Ottawa", "Calgary"}, 12},
    {52, {"Mexico City", "Puebla", "Leon"}, 43},   {46, {"Stockholm", "Malmo", "Uppsala"}, 45},
    {31, {"Amsterdam", "Utrecht", "Leiden"}, 11},  {90, {"Istanbul", "Ankara", "Izmir"}, 49},
    {36, {"Budapest", "Szeged", "Pecs"}, 23},      {42, {"Prague", "Brno", "Plzen"}, 9},
};

// The char is converted to unsigned char before tolower because passing a negative char value,
// such as bytes of 0x80 and above, is undefined.
std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// rfind starting at position 0 can only match at the start: "Anna" starts with "an", but "Joanna"
// does not; an empty wanted would match anything, and callers skip empty criteria.
bool StartsWith(const std::string& field, const std::string& wanted) {
  return Lower(field).rfind(Lower(wanted), 0) == 0;
}

bool Contains(const std::string& field, const std::string& wanted) {
  return Lower(field).find(Lower(wanted)) != std::string::npos;
}

// The code must be equal; empty wanted keywords accept any entry with that code, otherwise the
// entry's keywords must contain them, so {300, "navy"} matches {300, "Navy"}.
bool HasCoded(const std::vector<CodedText>& list, const CodedText& wanted) {
  for (const CodedText& c : list)
    if (c.code == wanted.code && (wanted.keywords.empty() || Contains(c.keywords, wanted.keywords)))
      return true;
  return false;
}

}  // namespace

// Reads records made of an LE16 type, an LE16 length and that many value bytes. Each value is
// parsed by its own Reader, so extra bytes in a value are ignored and never shift the next record.
// A repeated type overwrites the earlier one, and empty data gives default criteria that match
// everyone.
std::optional<SearchCriteria> ParseCriteria(const Bytes& data) {
  SearchCriteria c;
  Reader r(data);
  while (!r.AtEnd()) {
    uint16_t type = r.LE16();
    uint16_t len = r.LE16();
    Bytes value = r.Raw(len);
    // A length that runs past the end of data makes the whole criteria set malformed.
    if (r.failed()) return std::nullopt;
    Reader v(value);
    switch (type) {
      case 0x0140:
        c.first = v.LNTS();
        break;
      case 0x014A:
        c.last = v.LNTS();
        break;
      case 0x0154:
        c.nick = v.LNTS();
        break;
      case 0x015E:
        c.email = v.LNTS();
        break;
      case 0x017C:
        c.gender = v.U8();
        break;
      case 0x0168:
        // Both bounds come from one value, the minimum first; MatchesCriteria uses them only when
        // both are nonzero.
        c.min_age = v.LE16();
        c.max_age = v.LE16();
        break;
      case 0x0190:
        c.city = v.LNTS();
        break;
      case 0x01A4:
        c.country = v.LE16();
        break;
      case 0x0186:
        c.language = v.LE16();
        break;
      case 0x01AE:
        c.company = v.LNTS();
        break;
      case 0x01B8:
        c.department = v.LNTS();
        break;
      case 0x01CC:
        c.occupation = v.LE16();
        break;
      case 0x01C2:
        c.position = v.LNTS();
        break;
      case 0x01D6:
        c.past.code = v.LE16();
        c.past.keywords = v.LNTS();
        break;
      case 0x01FE:
        c.organization.code = v.LE16();
        c.organization.keywords = v.LNTS();
        break;
      case 0x0226:
        c.keywords = v.LNTS();
        break;
      case 0x0230:
        c.online_only = v.U8() != 0;
        break;
      default:
        break;  // criteria we do not know narrow nothing
    }
    // A value too short for what its type reads, such as a one-byte country, rejects the whole
    // set.
    if (v.failed()) return std::nullopt;
  }
  return c;
}

// Every criterion that is set must hold; zero or empty fields are unset and match anything. Only
// the online argument is used for online_only, and p.online is never read here.
bool MatchesCriteria(const Person& p, const SearchCriteria& c, bool online) {
  if (!c.first.empty() && !StartsWith(p.first, c.first)) return false;
  if (!c.last.empty() && !StartsWith(p.last, c.last)) return false;
  if (!c.nick.empty() && !StartsWith(p.nick, c.nick)) return false;
  if (!c.email.empty() && !Contains(p.email, c.email)) return false;
  if (c.gender && p.gender != c.gender) return false;
  // With min 20 and max 0 the age is not checked at all; with 20 and 30, ages 20 through 30 pass,
  // both ends included.
  if (c.min_age && c.max_age && (p.age < c.min_age || p.age > c.max_age)) return false;
  if (!c.city.empty() && !Contains(p.city, c.city)) return false;
  if (c.country && p.country != c.country) return false;
  // Any of the three language slots may match; unused slots hold 0, which never equals a set
  // language.
  if (c.language && std::none_of(std::begin(p.languages), std::end(p.languages),
                                 [&](uint8_t l) { return l == c.language; }))
    return false;
  if (!c.company.empty() && !Contains(p.company, c.company)) return false;
  if (!c.department.empty() && !Contains(p.department, c.department)) return false;
  if (c.occupation && p.occupation != c.occupation) return false;
  if (!c.position.empty() && !Contains(p.position, c.position)) return false;
  if (c.past.code && !HasCoded(p.pasts, c.past)) return false;
  if (c.organization.code && !HasCoded(p.affiliations, c.organization)) return false;
  // The keywords may appear in the about text or in the keywords of any interest, past or
  // affiliation entry.
  if (!c.keywords.empty()) {
    bool any = Contains(p.about, c.keywords);
    for (const auto* list : {&p.interests, &p.pasts, &p.affiliations})
      for (const CodedText& t : *list) any = any || Contains(t.keywords, c.keywords);
    if (!any) return false;
  }
  if (c.online_only && !online) return false;
  return true;
}

// UINs start at 200000 plus up to 99999 and climb by 1 to 997 each step, so they are unique and
// increasing. A reserved UIN is skipped after its step was drawn, so later UINs still follow the
// same sequence. The extra capacity lets up to 8 AddAccountPerson calls push without reallocating.
Directory::Directory(uint64_t seed, size_t count, const std::vector<uint32_t>& reserved) : seed_(seed) {
  std::set<uint32_t> taken(reserved.begin(), reserved.end());
  Rng rng(seed);
  uint32_t uin = 200000 + rng.Below(100000);
  people_.reserve(count + 8);
  while (people_.size() < count) {
    uin += 1 + rng.Below(997);
    if (taken.count(uin)) continue;
    people_.push_back(Generate(uin, rng.Next()));
  }
}

// Linear search returning the first match, or nullptr. The pointer stays valid only until people_
// reallocates.
Person* Directory::Find(uint32_t uin) {
  for (Person& p : people_)
    if (p.uin == uin) return &p;
  return nullptr;
}

// Reuses the non-const search; nothing is modified through the cast.
const Person* Directory::Find(uint32_t uin) const {
  return const_cast<Directory*>(this)->Find(uin);
}

// An existing person is returned unchanged and the nick is ignored. Otherwise the key mixes the
// seed with the UIN, so an account gets the same details whatever order accounts are added in.
Person& Directory::AddAccountPerson(uint32_t uin, const std::string& nick) {
  if (Person* p = Find(uin)) return *p;
  Person p = Generate(uin, seed_ ^ (0xACC0000000000000ull + uin));
  if (!nick.empty()) p.nick = nick;
  // Accounts start offline whatever the draw said; they are online only while logged in.
  p.online = false;
  people_.push_back(std::move(p));
  return people_.back();
}

// All fields are drawn from one generator in a fixed order, so inserting, removing or reordering a
// draw changes every field after it.
Person Directory::Generate(uint32_t uin, uint64_t key) const {
  Rng rng(key);
  Person p;
  p.uin = uin;
  p.gender = rng.Chance(50) ? 1 : 2;
  p.first = p.gender == 1 ? rng.Pick(kFemale) : rng.Pick(kMale);
  p.last = rng.Pick(kLast);
  p.nick = std::string(rng.Pick(kNickParts)) + std::to_string(rng.Below(1000));
  // The first nick's draws were already made, so this override leaves the later draws in step.
  if (rng.Chance(30)) p.nick = Lower(p.first) + "_" + std::to_string(rng.Below(100));
  // For example, Anna Smith with UIN 250123 gets anna.smith123 at a picked domain.
  p.email = Lower(p.first) + "." + Lower(p.last) + std::to_string(uin % 1000) + "@" + rng.Pick(kDomains);
  const CountryCities& home = rng.Pick(kCountries);
  p.country = home.code;
  p.city = home.cities[rng.Below(3)];
  p.state = rng.Chance(50) ? "" : "ST" + std::to_string(rng.Below(50));
  p.phone = "+" + std::to_string(home.code) + " " + std::to_string(1000000 + rng.Below(9000000));
  p.cellular = rng.Chance(60)
                   ? "+" + std::to_string(home.code) + " 9" + std::to_string(100000 + rng.Below(900000))
                   : "";
  p.street = std::to_string(1 + rng.Below(200)) + " Main Street";
  p.zip = std::to_string(10000 + rng.Below(90000));
  p.timezone = static_cast<uint8_t>(rng.Below(48));
  p.publish_email = rng.Chance(50);
  // Ages run from 16 to 75, and the birth year follows from the age: 30 gives 1971. Days are
  // capped at 28 so that every month is valid.
  p.age = static_cast<uint16_t>(16 + rng.Below(60));
  p.birth_year = static_cast<uint16_t>(2001 - p.age);
  p.birth_month = static_cast<uint8_t>(1 + rng.Below(12));
  p.birth_day = static_cast<uint8_t>(1 + rng.Below(28));
  p.homepage = rng.Chance(30) ? "http://www." + Lower(p.last) + std::to_string(uin % 100) + ".test/" : "";
  p.languages[0] = home.language;
  // The second slot is either 12 or 0, which leaves the slot empty.
  p.languages[1] = rng.Chance(50) ? 12 : 0;
  p.languages[2] = rng.Chance(20) ? static_cast<uint8_t>(1 + rng.Below(72)) : 0;
  p.occupation = static_cast<uint16_t>(1 + rng.Below(17));
  p.company = rng.Pick(kCompanies);
  p.department = rng.Pick(kDepartments);
  p.position = rng.Pick(kPositions);
  p.work_city = p.city;
  p.work_country = p.country;
  p.work_phone = p.phone;
  p.work_address = std::to_string(1 + rng.Below(90)) + " Market Square";
  p.work_zip = p.zip;
  // The domain comes from the company's first word, so "Umbrella Trading" gives umbrella. For a
  // one-word name find returns npos, and substr then takes the whole name.
  p.work_homepage = "http://www." + Lower(p.company.substr(0, p.company.find(' '))) + ".test/";
  p.about = "Likes " + std::string(rng.Pick(kKeywords)) + " and " + rng.Pick(kKeywords) + ".";
  if (rng.Chance(40)) p.more_emails.push_back(Lower(p.nick) + "@" + rng.Pick(kDomains));
  // n is drawn once, giving 1 to 3 interests with codes from 100 to 150.
  for (uint32_t i = 0, n = 1 + rng.Below(3); i < n; ++i)
    p.interests.push_back({static_cast<uint16_t>(100 + rng.Below(51)), rng.Pick(kKeywords)});
  const uint16_t past_codes[] = {300, 301, 302, 303, 304, 305, 306, 399};
  const uint16_t org_codes[] = {200, 201, 202, 203, 204, 205, 206, 207, 208, 209,
                                210, 211, 212, 213, 214, 215, 216, 217, 218, 299};
  // A past's keywords are "Navy" or a company name, which keyword and coded searches can then
  // find.
  if (rng.Chance(70))
    p.pasts.push_back({rng.Pick(past_codes), rng.Chance(50) ? "Navy" : rng.Pick(kCompanies)});
  if (rng.Chance(50))
    p.affiliations.push_back({rng.Pick(org_codes), rng.Chance(50) ? "UN" : rng.Pick(kKeywords)});
  p.auth_required = rng.Chance(25);
  p.online = rng.Chance(40);
  return p;
}

}  // namespace oscartest
