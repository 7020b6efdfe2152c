// Our client against the local server's directory: white-pages searches page by page
// with the last-user marker and the end of the results, every criterion the client
// sends, searches by UIN, e-mail and name, random search, full and short information.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "icq/voruduzitables.h"
#include "tests/servers/e2e/e2e_client.h"

namespace oscartest {
namespace {

// Page size the tests expect from the server. AskAll stops at a page shorter than this, and the
// paging tests check sizes against it: 40 matches come as 20, 20, then "not found".
constexpr size_t kPage = 20;

// Lowercases byte by byte through unsigned char, so bytes above 127 never reach tolower as
// negative values. StartsWith and Contains use it so expectations ignore case.
std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}
// rfind from position 0 can only match at the start, so this is true exactly when the field begins
// with wanted, ignoring case. An empty wanted matches every field.
bool StartsWith(const std::string& field, const std::string& wanted) {
  return Lower(field).rfind(Lower(wanted), 0) == 0;
}
bool Contains(const std::string& field, const std::string& wanted) {
  return Lower(field).find(Lower(wanted)) != std::string::npos;
}

// One answer to one search request: the users in it, or "not found".
struct Page {
  std::vector<FoundUser> users;
  bool not_found = false;
};

// Each test gets its own LocalServer with a generated directory and Ann logged in. ann.found and
// ann.not_found grow over the whole test, so helpers measure only what arrives after their own
// request.
class SearchTest : public ::testing::Test {
 protected:
  // The directory holds the two accounts as well: FullPagesTest passes 38 and asserts 40 people.
  explicit SearchTest(size_t directory_size = 300) : server(E2eOptions(directory_size)) {}

  // ASSERT in SetUp stops the test body from running when the log-in fails.
  void SetUp() override { ASSERT_TRUE(ann.LogIn(server)); }

  // Sends one request and waits for its whole answer: a user marked as the last of
  // its page, or "not found".
  Page Ask(const std::function<void()>& request) {
    // Counts taken before sending, so only answers to this request end the wait and form the page.
    const size_t users_before = ann.found.size();
    const int not_found_before = ann.not_found;
    request();
    Page page;
    // Until runs the main loop for up to kWaitMs. The answer is over when a new "not found"
    // arrives or a new user carries the complete flag that marks the last of a page.
    const bool answered = Until([&] {
      return ann.not_found > not_found_before ||
             std::any_of(ann.found.begin() + users_before, ann.found.end(),
                         [](const FoundUser& u) { return u.complete; });
    });
    // Only EXPECT, so after a timeout the page still holds whatever arrived.
    EXPECT_TRUE(answered) << "no answer to a search";
    // Takes everything after the starting count, including any user that came after the marked one
    // in the same loop turn.
    page.users.assign(ann.found.begin() + users_before, ann.found.end());
    page.not_found = ann.not_found > not_found_before;
    return page;
  }

  // Repeats a paged search as the application does, while the pages come back full.
  // Returns every page; checks that only the last user of each page is marked.
  std::vector<Page> AskAll(const std::function<void()>& request) {
    std::vector<Page> pages;
    // The guard caps a paged search at 100 requests, so a server that keeps sending full pages
    // cannot hang the test.
    for (int guard = 0; guard < 100; ++guard) {
      pages.push_back(Ask(request));
      const Page& p = pages.back();
      for (size_t i = 0; i < p.users.size(); ++i)
        EXPECT_EQ(p.users[i].complete, i + 1 == p.users.size())
            << "user " << i << " of page " << pages.size();
      // A short page or "not found" ends the paging. With 45 matches: 20, 20, 5 means three
      // requests; with exactly 40: 20, 20, then a third request that answers "not found".
      if (p.not_found || p.users.size() < kPage) break;
    }
    return pages;
  }

  static std::vector<std::string> Uins(const std::vector<Page>& pages) {
    std::vector<std::string> out;
    for (const Page& p : pages)
      for (const FoundUser& u : p.users) out.push_back(u.uin);
    return out;
  }

  // The two accounts' presence is live on the server; every other person's presence is the fixed
  // online field of the directory.
  bool OnlineNow(const Person& p) const {
    if (p.uin == kAnn || p.uin == kBob) return server.IsOnline(p.uin);
    return p.online;
  }

  // The people a search should find, in the directory's order.
  std::vector<std::string> Expected(const std::function<bool(const Person&)>& wanted) const {
    std::vector<std::string> out;
    for (const Person& p : server.directory().people())
      if (wanted(p)) out.push_back(std::to_string(p.uin));
    return out;
  }

  // A user as a search reports it must be the directory's person.
  void ExpectSamePerson(const FoundUser& u) const {
    // stoul throws on a non-numeric uin, and Find gives null for an unknown one. The ASSERT then
    // leaves only this helper, not the test.
    const Person* p = server.directory().Find(static_cast<uint32_t>(std::stoul(u.uin)));
    ASSERT_TRUE(p) << u.uin;
    EXPECT_EQ(u.nick, p->nick);
    EXPECT_EQ(u.first, p->first);
    EXPECT_EQ(u.last, p->last);
    EXPECT_EQ(u.email, p->email);
    EXPECT_EQ(u.gender, p->gender);
    EXPECT_EQ(u.age, p->age);
    EXPECT_EQ(u.authorize, p->auth_required);  // the flag says that adding asks for authorization
    // Status 1 means online, 0 anything else.
    EXPECT_EQ(u.status, OnlineNow(*p) ? 1 : 0);
  }

  // Everybody is between 1 and 200 years old.
  void SearchEverybody() {
    // The age range 1 to 200 is the only criterion set, and every person falls inside it.
    ann.icq->SearchWhitePages("", "", "", "", 1, 200, 0, "", "", "", "", "", "", "", "", "", "", "", "",
                              false);
  }

  // server must stay declared before ann: members are built in declaration order, and ann's
  // initializer reads the server's login port.
  LocalServer server;
  E2eClient ann{server, kAnn, "annpass"};
};

// Forty people in all: two full pages, then "not found", then the same search starts over.
class FullPagesTest : public SearchTest {
 protected:
  FullPagesTest() : SearchTest(38) {}
};

// Forty people fill exactly two pages, so the third request gets "not found". After that, the same
// search starts again at the first page.
TEST_F(FullPagesTest, WhitePagesComeInFullPagesThenNotFoundThenStartOver) {
  ASSERT_EQ(server.directory().people().size(), 2 * kPage);
  std::vector<Page> pages = AskAll([&] { SearchEverybody(); });
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].users.size(), kPage);
  EXPECT_EQ(pages[1].users.size(), kPage);
  EXPECT_TRUE(pages[2].not_found);
  EXPECT_TRUE(pages[2].users.empty());
  EXPECT_EQ(Uins(pages), Expected([](const Person&) { return true; }));
  for (const Page& p : pages)
    for (const FoundUser& u : p.users) ExpectSamePerson(u);

  // After "not found", the same search returns the first page again.
  Page again = Ask([&] { SearchEverybody(); });
  ASSERT_EQ(again.users.size(), kPage);
  EXPECT_EQ(Uins({again}), Uins({pages[0]}));
}

TEST_F(SearchTest, WhitePagesEndWithAShortPageAndTheNextSearchStartsOver) {
  auto wanted = [](const Person& p) { return p.gender == 1; };
  const auto expected = Expected(wanted);
  // The directory is the same for the same seed; the case needs a short last page.
  ASSERT_GT(expected.size(), 2 * kPage);
  ASSERT_NE(expected.size() % kPage, 0u);
  auto women = [&] {
    ann.icq->SearchWhitePages("", "", "", "", 0, 0, 1, "", "", "", "", "", "", "", "", "", "", "", "", false);
  };
  std::vector<Page> pages = AskAll(women);
  ASSERT_EQ(pages.size(), expected.size() / kPage + 1);
  EXPECT_EQ(pages.back().users.size(), expected.size() % kPage);
  // A short last page ends the paging without a "not found" answer.
  EXPECT_FALSE(pages.back().not_found);
  EXPECT_EQ(Uins(pages), expected);
  for (const Page& p : pages)
    for (const FoundUser& u : p.users) ExpectSamePerson(u);

  // After a short last page, asking again restarts at the first page.
  Page again = Ask(women);
  EXPECT_EQ(Uins({again}), Uins({pages[0]}));

  // Another search in between starts its own paging, and the first one then starts over.
  Page other = Ask([&] { SearchEverybody(); });
  EXPECT_EQ(other.users.size(), kPage);
  EXPECT_EQ(Uins({Ask(women)}), Uins({pages[0]}));
}

// Each criterion goes out as the client writes it and the server narrows the search by
// it: the results are exactly the directory's people that match.
TEST_F(SearchTest, EveryCriterionTheClientSendsNarrowsTheResults) {
  // Field order follows the argument order of SearchWhitePages in the loop below.
  struct Criteria {
    std::string first, last, nick, email;
    uint16_t min_age = 0, max_age = 0;
    uint8_t gender = 0;
    std::string language, city, country, company, department, position, occupation, organization,
        org_keywords, past, past_keywords, keywords;
    bool online_only = false;
  };
  // A coded entry matches on its code. An empty keywords matches any entry with that code;
  // otherwise its keywords must contain the text, ignoring case.
  auto has_coded = [](const std::vector<CodedText>& list, uint16_t code, const std::string& keywords) {
    return std::any_of(list.begin(), list.end(), [&](const CodedText& c) {
      return c.code == code && (keywords.empty() || Contains(c.keywords, keywords));
    });
  };
  struct Case {
    const char* name;
    Criteria c;
    std::function<bool(const Person&)> wanted;
  };
  std::vector<Case> cases;
  // Each case starts from default Criteria and sets only its own fields, so every other criterion
  // stays empty or zero.
  auto add = [&](const char* name, std::function<void(Criteria&)> set, std::function<bool(const Person&)> w) {
    Case c{name, {}, std::move(w)};
    set(c.c);
    cases.push_back(std::move(c));
  };
  // The query's case differs from the predicate's, which checks that the server matches names
  // without regard to case.
  add(
      "first name by its start", [](Criteria& c) { c.first = "AN"; },
      [](const Person& p) { return StartsWith(p.first, "an"); });
  add(
      "last name by its start", [](Criteria& c) { c.last = "smi"; },
      [](const Person& p) { return StartsWith(p.last, "smi"); });
  add(
      "nick by its start", [](Criteria& c) { c.nick = "Star"; },
      [](const Person& p) { return StartsWith(p.nick, "star"); });
  // E-mail is matched anywhere in the address, whereas names are matched only at their start.
  add(
      "e-mail anywhere in it", [](Criteria& c) { c.email = "INBOX"; },
      [](const Person& p) { return Contains(p.email, "inbox"); });
  add(
      "gender and age range",
      [](Criteria& c) {
        c.gender = 2;
        c.min_age = 30;
        c.max_age = 39;
      },
      [](const Person& p) { return p.gender == 2 && p.age >= 30 && p.age <= 39; });
  add(
      "city", [](Criteria& c) { c.city = "york"; }, [](const Person& p) { return Contains(p.city, "york"); });
  add(
      "country and language by their names",
      [](Criteria& c) {
        // Country and language go out as names from the tables, while the expectation compares the
        // stored codes. The server therefore has to map the names back to the same codes.
        c.country = icq::CountryToStr(49);
        c.language = icq::LanguageToStr(12);
      },
      [](const Person& p) {
        // Matches when any of the person's language slots holds the code.
        return p.country == 49 && std::count(std::begin(p.languages), std::end(p.languages), 12) > 0;
      });
  add(
      "company, department and position",
      [](Criteria& c) {
        c.company = "globex";
        c.department = "Research";
        c.position = "eng";
      },
      [](const Person& p) {
        return Contains(p.company, "globex") && Contains(p.department, "research") &&
               Contains(p.position, "eng");
      });
  add(
      "occupation by its name", [](Criteria& c) { c.occupation = icq::OccupationToStr(3); },
      [](const Person& p) { return p.occupation == 3; });
  add(
      "past background with keywords",
      [](Criteria& c) {
        // A background entry must carry both the code and the keyword.
        c.past = icq::PastToStr(300);
        c.past_keywords = "navy";
      },
      [&](const Person& p) { return has_coded(p.pasts, 300, "navy"); });
  // With no keywords, the code alone selects.
  add(
      "organization without keywords", [](Criteria& c) { c.organization = icq::AffiliationToStr(201); },
      [&](const Person& p) { return has_coded(p.affiliations, 201, ""); });
  add(
      "keywords in the interests, background or about text", [](Criteria& c) { c.keywords = "chess"; },
      [](const Person& p) {
        // The keywords criterion spans the about text and the keywords of all three coded lists.
        bool any = Contains(p.about, "chess");
        for (const auto* list : {&p.interests, &p.pasts, &p.affiliations})
          for (const CodedText& t : *list) any = any || Contains(t.keywords, "chess");
        return any;
      });
  add(
      "online users only",
      [](Criteria& c) {
        // Online-only is combined with a gender so the result is a proper subset, judged with
        // OnlineNow.
        c.gender = 1;
        c.online_only = true;
      },
      [&](const Person& p) { return p.gender == 1 && OnlineNow(p); });

  // Each case must keep some people and drop others, or it could not tell its filter from no
  // filter. These ASSERTs end the whole test at the first case that fails.
  const size_t everyone = server.directory().people().size();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto expected = Expected(k.wanted);
    // The case means something only when it keeps some people and leaves out others.
    ASSERT_FALSE(expected.empty());
    ASSERT_LT(expected.size(), everyone);
    const Criteria& c = k.c;
    // The lambda holds c by reference, and AskAll sends it again for each page with the same
    // criteria.
    std::vector<Page> pages = AskAll([&] {
      ann.icq->SearchWhitePages(c.first, c.last, c.nick, c.email, c.min_age, c.max_age, c.gender, c.language,
                                c.city, c.country, c.company, c.department, c.position, c.occupation,
                                c.organization, c.org_keywords, c.past, c.past_keywords, c.keywords,
                                c.online_only);
    });
    EXPECT_EQ(Uins(pages), expected);
  }
}

TEST_F(SearchTest, AccountsAreInTheDirectoryWithTheirPresence) {
  // Searches by the nick "bob", with or without the online-only flag.
  auto bobs = [&](bool online_only) {
    return Ask([&] {
      ann.icq->SearchWhitePages("", "", "bob", "", 0, 0, 0, "", "", "", "", "", "", "", "", "", "", "", "",
                                online_only);
    });
  };
  // Before Bob logs in, online-only finds nobody, so the answer is "not found".
  EXPECT_TRUE(bobs(true).not_found);
  Page any = bobs(false);
  ASSERT_EQ(any.users.size(), 1u);
  // "100002" is kBob as text. Status 0 shows him offline until he logs in.
  EXPECT_EQ(any.users[0].uin, "100002");
  EXPECT_EQ(any.users[0].status, 0);

  // Bob's log-in makes the server count him online, so the same online-only search now finds him
  // with status 1.
  E2eClient bob(server, kBob, "bobpass");
  ASSERT_TRUE(bob.LogIn(server));
  Page online = bobs(true);
  ASSERT_EQ(online.users.size(), 1u);
  EXPECT_EQ(online.users[0].uin, "100002");
  EXPECT_EQ(online.users[0].status, 1);
}

TEST_F(SearchTest, SearchesByUinEmailAndNameFindTheirPerson) {
  // Index 7 requires at least eight people in the directory.
  const Person& p = server.directory().people()[7];
  const std::string uin = std::to_string(p.uin);

  Page by_uin = Ask([&] { ann.icq->SearchByUIN(p.uin); });
  ASSERT_EQ(by_uin.users.size(), 1u);
  EXPECT_EQ(by_uin.users[0].uin, uin);
  EXPECT_TRUE(by_uin.users[0].complete);
  ExpectSamePerson(by_uin.users[0]);

  // The address is sent in upper case to show mail search ignores case. Exactly one result means
  // no one else has that address.
  std::string email = p.email;
  for (char& ch : email) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Page by_mail = Ask([&] { ann.icq->SearchByMail(email); });
  ASSERT_EQ(by_mail.users.size(), 1u);
  EXPECT_EQ(by_mail.users[0].uin, uin);

  // Name search is paged and matches both names by their start, so others sharing the prefixes may
  // come back; the person must be among them.
  std::vector<Page> by_name = AskAll([&] { ann.icq->SearchByName(p.first, p.last, "", ""); });
  EXPECT_EQ(Uins(by_name), Expected([&](const Person& q) {
              return StartsWith(q.first, p.first) && StartsWith(q.last, p.last);
            }));
  const auto names = Uins(by_name);
  EXPECT_NE(std::find(names.begin(), names.end(), uin), names.end());

  // Nobody has these: the answer says so and names no one.
  for (auto request : std::vector<std::function<void()>>{
           [&] { ann.icq->SearchByUIN(1); }, [&] { ann.icq->SearchByMail("nobody@nowhere.test"); },
           [&] { ann.icq->SearchByMail(""); }, [&] { ann.icq->SearchByName("Zzz", "", "", ""); }}) {
    Page none = Ask(request);
    EXPECT_TRUE(none.not_found);
    EXPECT_TRUE(none.users.empty());
  }
}

TEST_F(SearchTest, RandomSearchFindsSomeoneOnlineWhoIsNoAccount) {
  for (uint16_t group : {1, 2, 11}) {
    SCOPED_TRACE(group);
    Page page = Ask([&] { ann.icq->SearchRandom(group); });
    ASSERT_EQ(page.users.size(), 1u);
    const FoundUser& u = page.users[0];
    EXPECT_TRUE(u.complete);
    // Random search reports no nick, and the user found must be an online directory person, never
    // one of the two accounts.
    EXPECT_EQ(u.nick, "");
    const Person* p = server.directory().Find(static_cast<uint32_t>(std::stoul(u.uin)));
    ASSERT_TRUE(p) << u.uin;
    EXPECT_TRUE(p->online);
    EXPECT_NE(p->uin, kAnn);
    EXPECT_NE(p->uin, kBob);
  }
}

// Full information comes as several replies; each is matched to its own request even
// when two are asked at once.
TEST_F(SearchTest, FullAndShortInformationOfDirectoryPeople) {
  const auto& people = server.directory().people();
  // Picks someone with extra e-mails, background entries and several interests, so the joined
  // lists show their comma separators.
  auto rich = std::find_if(people.begin(), people.end(), [](const Person& p) {
    return !p.more_emails.empty() && !p.pasts.empty() && !p.affiliations.empty() && p.interests.size() > 1;
  });
  ASSERT_NE(rich, people.end());
  const Person& p = *rich;
  // q is people[0], unless that is p, in which case it is people[1].
  const Person& q = people[0].uin == p.uin ? people[1] : people[0];

  // All three requests go out before any wait. Settle then waits for its own request about Ann,
  // which the server answers after the earlier ones on the same connection.
  ann.icq->RequestInfo(p.uin);
  ann.icq->RequestInfo(q.uin);
  ann.icq->RequestInfo(1);  // nobody: no information at all
  ASSERT_TRUE(ann.Settle());

  for (const Person* x : {&p, &q}) {
    const std::string uin = std::to_string(x->uin);
    SCOPED_TRACE(uin);
    // The space after the uin keeps a prefix such as "general 1 " from matching "general 100001
    // ...".
    EXPECT_EQ(ann.Starting("general " + uin + " "),
              "general " + uin + " " + x->nick + "|" + x->first + "|" + x->last + "|" + x->email + "|" +
                  x->city + "|" + x->state + "|" + x->phone + "|" + x->fax + "|" + x->street + "|" +
                  x->cellular + "|" + x->zip + "|" + icq::CountryToStr(x->country) + "|" +
                  std::to_string(x->timezone) + "|" + (x->publish_email ? "1" : "0"));
    EXPECT_EQ(ann.Starting("work " + uin + " "),
              "work " + uin + " " + x->work_city + "|" + x->work_state + "|" + x->work_phone + "|" +
                  x->work_fax + "|" + x->work_address + "|" + x->work_zip + "|" +
                  icq::CountryToStr(x->work_country) + "|" + x->company + "|" + x->department + "|" +
                  x->position + "|" + icq::OccupationToStr(x->occupation) + "|" + x->work_homepage);
    EXPECT_EQ(ann.Starting("more " + uin + " "),
              "more " + uin + " " + std::to_string(x->age) + "|" + std::to_string(x->gender) + "|" +
                  x->homepage + "|" + std::to_string(x->birth_year) + "-" + std::to_string(x->birth_month) +
                  "-" + std::to_string(x->birth_day) + "|" + icq::LanguageToStr(x->languages[0]) + "|" +
                  icq::LanguageToStr(x->languages[1]) + "|" + icq::LanguageToStr(x->languages[2]));
    EXPECT_EQ(ann.Starting("about " + uin + " "), "about " + uin + " " + x->about);
    std::string emails, interests, pasts, affiliations;
    // Joined with commas, as the client's Joined writes lists into the log.
    for (const auto& e : x->more_emails) emails += (emails.empty() ? "" : ",") + e;
    for (const auto& i : x->interests)
      interests += (interests.empty() ? "" : ",") + icq::InterestToStr(i.code) + "=" + i.keywords;
    for (const auto& i : x->pasts)
      pasts += (pasts.empty() ? "" : ",") + icq::PastToStr(i.code) + "=" + i.keywords;
    for (const auto& i : x->affiliations)
      affiliations += (affiliations.empty() ? "" : ",") + icq::AffiliationToStr(i.code) + "=" + i.keywords;
    EXPECT_EQ(ann.Starting("emails " + uin + " "), "emails " + uin + " " + emails);
    EXPECT_EQ(ann.Starting("interests " + uin + " "), "interests " + uin + " " + interests);
    // The background line is the pasts, a semicolon, then the affiliations.
    EXPECT_EQ(ann.Starting("background " + uin + " "),
              "background " + uin + " " + pasts + ";" + affiliations);
  }
  // UIN 1 must produce none of the detailed information events.
  for (const char* kind : {"general", "work", "more", "about", "emails", "interests", "background"})
    EXPECT_EQ(ann.Starting(std::string(kind) + " 1 "), "") << kind;

  // Clearing the log leaves only the three short replies, so their order can be compared exactly.
  ann.events.clear();
  ann.icq->RequestInfoShort(p.uin);
  ann.icq->RequestInfoShort(1);
  ann.icq->RequestInfoShort(q.uin);
  ASSERT_TRUE(Until([&] { return ann.events.size() >= 3; }));
  auto short_of = [](const Person& x) {
    return "short " + std::to_string(x.uin) + " " + x.nick + "|" + x.first + "|" + x.last + "|" + x.email +
           " found" + (x.auth_required ? " auth" : "");
  };
  // Replies come in request order. The unknown UIN 1 gives empty fields and "unknown".
  EXPECT_EQ(ann.events, (std::vector<std::string>{short_of(p), "short 1 ||| unknown", short_of(q)}));
}

}  // namespace
}  // namespace oscartest
