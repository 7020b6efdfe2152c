/*
 * Tests of the sorted string list and its text forms, driven through public members only: sorted
 * insertion under each duplicate rule, binary Find, name=value lines, line-break and
 * comma-separated text, index errors, change events, and files. Each test builds its own lists, so
 * no state passes between tests. Lines flattens a list into a vector so that whole contents
 * compare in one EXPECT_EQ.
 */
#include "platform/core/stringlist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/core/streams.h"

namespace {

// Reads through Count and Strings, so it shows what a caller sees after each change rather than
// the list's storage.
std::vector<AnsiString> Lines(const TStrings& list) {
  std::vector<AnsiString> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

using V = std::vector<AnsiString>;

TEST(StringList, SortedInsertionHonoursDuplicatesIgnoringCase) {
  struct Case {
    TDuplicates dup;
    V expected;
  };
  // Four adds, with "APPLE" last; comparison ignores case, so it meets "apple". Under dupIgnore,
  // Add returns the index of the line already there (0) and the list keeps three lines. Under
  // dupAccept, the new line goes in at 0, ahead of its equal.
  const Case cases[] = {
      {dupIgnore, {"apple", "Banana", "cherry"}},
      {dupAccept, {"APPLE", "apple", "Banana", "cherry"}},  // goes before its equals
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.dup));
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(c.dup);
    list.Add("cherry");
    list.Add("apple");
    list.Add("Banana");
    int index = list.Add("APPLE");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Lines(list), c.expected);
    // Banana sits one before cherry, the last line: index 1 of three lines, or 2 of four.
    EXPECT_EQ(list.IndexOf("BANANA"), int(c.expected.size()) - 2);
    EXPECT_EQ(list.IndexOf("date"), -1);
  }

  TObject first, second;
  TStringList withObjects;
  withObjects.SetSorted(true);
  withObjects.AddObject("x", &first);
  EXPECT_EQ(withObjects.AddObject("X", &second), 0);  // ignored: the line keeps its own object
  EXPECT_EQ(withObjects.Objects(0), &first);

  TStringList strict;
  strict.SetSorted(true);
  strict.SetDuplicates(dupError);
  strict.Add("one");
  try {
    strict.Add("ONE");
    FAIL() << "a duplicate was accepted";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "String list does not allow duplicates");
  }
  // The refused add leaves the list as it was.
  EXPECT_EQ(strict.Count(), 1);
  // Insert and SetStrings throw on this sorted list too, although "zero" is no duplicate.
  EXPECT_THROW(strict.Insert(0, "zero"), EStringListError);
  EXPECT_THROW(strict.SetStrings(0, "zero"), EStringListError);
}

TEST(StringList, FindGivesTheFirstOfEqualLinesOrTheInsertionPoint) {
  TStringList list;
  list.SetDuplicates(dupAccept);
  list.SetSorted(true);
  // Sorted, with duplicates accepted, these become a, b, b, b, b, c.
  for (const char* s : {"b", "a", "b", "c", "b", "b"}) list.Add(s);
  int index = -1;
  EXPECT_TRUE(list.Find("B", index));
  EXPECT_EQ(index, 1);
  // "bb" falls after every "b" and before "c", so Find returns false with index 5, the place where
  // Add would put it.
  EXPECT_FALSE(list.Find("bb", index));
  EXPECT_EQ(index, 5);
  EXPECT_FALSE(list.Find("0", index));
  EXPECT_EQ(index, 0);
}

TEST(StringList, SortingKeepsObjectsWithTheirLinesAndSwitchingCaseSensitivityResorts) {
  TObject one, two, three;
  TStringList list;
  list.AddObject("b", &two);
  list.AddObject("C", &three);
  list.AddObject("a", &one);
  // Turning sorting on sorts the lines already there, and each object moves with its line.
  list.SetSorted(true);
  EXPECT_EQ(Lines(list), (V{"a", "b", "C"}));
  EXPECT_EQ(list.Objects(0), &one);
  EXPECT_EQ(list.Objects(2), &three);

  list.SetCaseSensitive(true);  // byte order puts upper case first
  EXPECT_EQ(Lines(list), (V{"C", "a", "b"}));
  EXPECT_EQ(list.IndexOf("C"), 0);
  EXPECT_EQ(list.IndexOf("b"), 2);
  // Case now counts, so "c" matches nothing.
  EXPECT_EQ(list.IndexOf("c"), -1);
}

TEST(StringList, NameValueLines) {
  TStringList list;
  list.Add("plain line");
  list.Add("Host=login.example");
  list.Add("url=http://x/?a=b");
  EXPECT_EQ(list.Values("HOST"), "login.example");  // names ignore case
  EXPECT_EQ(list.Values("url"), "http://x/?a=b");   // the first '=' splits
  EXPECT_EQ(list.Values("plain line"), "");
  EXPECT_EQ(list.Names(0), "");
  EXPECT_EQ(list.Names(2), "url");

  // The replaced line is rebuilt from the name as passed, so "Host" becomes "host".
  list.SetValues("host", "other");
  EXPECT_EQ(list.Strings(1), "host=other");
  // An absent name is appended as a new line at the end.
  list.SetValues("port", "5190");
  EXPECT_EQ(list.Strings(3), "port=5190");
  // An empty value deletes the line; for an absent name it changes nothing.
  list.SetValues("HOST", "");
  EXPECT_EQ(Lines(list), (V{"plain line", "url=http://x/?a=b", "port=5190"}));
  list.SetValues("absent", "");
  EXPECT_EQ(list.Count(), 3);

  TStringList sorted;
  sorted.SetSorted(true);
  sorted.Add("b=1");
  sorted.Add("a=2");
  sorted.SetValues("b", "3");  // replacing in a sorted list keeps it sorted
  // In a sorted list a new name goes to its sorted place, here ahead of "a=2".
  sorted.SetValues("0", "4");
  EXPECT_EQ(Lines(sorted), (V{"0=4", "a=2", "b=3"}));
}

TEST(StringList, TextSplitsOnAnyLineBreak) {
  struct Case {
    AnsiString text;
    V lines;
  };
  // A break is CR LF, a lone LF or a lone CR. A break at the very end adds no empty line, while
  // "\n\r" and "\r\r" are two breaks with an empty line between them.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n", {""}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {AnsiString("a\0b", 3), {AnsiString("a\0b", 3)}},  // nothing after a NUL is lost
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    TStringList list;
    // SetText replaces what was there, so "old" must be gone even for empty text.
    list.Add("old");
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines);
  }
  TStringList list;
  list.SetText("x\ny");
  // Text writes CR LF after every line, the last one included.
  EXPECT_EQ(list.Text(), "x\r\ny\r\n");
}

TEST(StringList, CommaTextQuotesWhatWouldNotSurviveAndReadsItBack) {
  TStringList list;
  for (const char* s : {"a", "b c", "", "x\"y", "d,e", "\xE9t\xE9"}) list.Add(s);
  // Quotes go round an item that is empty or holds a space, a quote or a comma, and inner quotes
  // are doubled; the other items are written bare.
  EXPECT_EQ(list.CommaText(), "a,\"b c\",\"\",\"x\"\"y\",\"d,e\",\xE9t\xE9");
  TStringList back;
  back.SetCommaText(list.CommaText());
  EXPECT_EQ(Lines(back), Lines(list));

  struct Case {
    AnsiString text;
    V lines;
  };
  // When reading, spaces separate items like commas do, and leading blanks are skipped. A trailing
  // comma yields an empty item, while blanks alone yield none. A closing quote ends its item at
  // once, an unclosed quote runs to the end, and a NUL separates.
  const Case cases[] = {
      {"a b, c", {"a", "b", "c"}},     {"a,", {"a", ""}},    {"  ", {}},
      {" \"q\"x ,y", {"q", "x", "y"}}, {"\"open", {"open"}}, {AnsiString("a\0b", 3), {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    TStringList l;
    l.SetCommaText(c.text);
    EXPECT_EQ(Lines(l), c.lines);
  }
}

TEST(StringList, IndexErrorsNameTheIndex) {
  TStringList list;
  list.Add("only");
  // A negative index and one too large use the same message, with the index put in.
  for (int bad : {-1, 1, 5}) {
    try {
      list.Strings(bad);
      FAIL();
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.Message(), Format("List index out of bounds (%d)", bad));
    }
  }
  EXPECT_THROW(list.Delete(1), EStringListError);
  EXPECT_THROW(list.Objects(-1), EStringListError);
  // Insert accepts 0 to Count, so 2 is one past the end of a one-line list.
  EXPECT_THROW(list.Insert(2, "x"), EStringListError);
  list.Insert(1, "end");  // inserting at Count appends
  EXPECT_EQ(list.Strings(1), "end");
}

TEST(StringList, ChangeEventsAreHeldBackDuringAnUpdate) {
  TStringList list;
  std::vector<AnsiString> events;
  list.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    events.push_back("changing");
  };
  list.OnChange = [&](TObject*) { events.push_back("change"); };
  list.Add("a");
  EXPECT_EQ(events, (V{"changing", "change"}));
  events.clear();
  // Between BeginUpdate and EndUpdate three changes raise no events; EndUpdate then gives a single
  // changing and change pair.
  list.BeginUpdate();
  list.Add("b");
  list.Delete(0);
  list.SetText("x\ny");
  list.EndUpdate();
  EXPECT_EQ(events, (V{"changing", "change"}));
  EXPECT_EQ(Lines(list), (V{"x", "y"}));
}

TEST(StringList, FilesRoundTripAndMissingFilesAreNamed) {
  // mkdtemp replaces the six X's in place, so afterwards the buffer holds the new folder's name.
  char dirTemplate[] = "/tmp/strlistXXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  std::filesystem::path dir(dirTemplate);
  AnsiString file = (dir / "lines.txt").string();

  TStringList out;
  out.Add("first");
  out.Add("");
  out.Add("\xE9\x80");
  out.SaveToFile(file);
  TStringList in;
  in.LoadFromFile(file);
  EXPECT_EQ(Lines(in), Lines(out));
  EXPECT_EQ(std::filesystem::file_size(file), 13u);  // CR LF after every line

  AnsiString missing = (dir / "missing.txt").string();
  try {
    in.LoadFromFile(missing);
    FAIL();
  } catch (const EFOpenError& e) {
    // The message must name the path in double quotes.
    EXPECT_NE(e.Message().find("\"" + missing + "\""), AnsiString::npos) << e.Message();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
