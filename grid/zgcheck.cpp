// Cell text checkers: the tag helper for descendants and the capitalising check.
#include "grid/zgcheck.h"

#include <vector>

#include "grid/gridtext.h"

AnsiString TRirIrovevEdodCheck::HiLight(const AnsiString& S, const AnsiString& Word, const AnsiString& Tag,
                                        bool CaseSensitive) const {
  if (Word.empty()) return S;
  // Visible positions are counted as VisibleToRawPos counts them (a line
  // break tag shows no character), and every position is taken in the text
  // as given: tags inserted for one word must not shift or, with a "<" of
  // the text before them, swallow the next.
  const AnsiString plain = StripTags(S);
  struct Mark {
    int open, close;
  };
  std::vector<Mark> marks;
  int from = 0, p = 0;
  while (FindWordFrom(Word, plain, from, p, CaseSensitive) > 0) {
    const int after = p + static_cast<int>(Word.size());
    // Before the word's first character, ahead of a tag that opens there; after
    // its last, ahead of a tag that closes there.
    const int open = VisibleToRawPos(S, p), close = VisibleToRawPos(S, after);
    if (open <= 0 || close <= 0) break;
    marks.push_back({open, close});
    // On right after the word, so a word repeated without a gap is found again.
    from = after - 1;
  }
  AnsiString out = S;
  // From the end, so the positions stay true; a word's opening tag goes in
  // before the previous word's closing tag at the same place, ending up after it.
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
    out.insert(static_cast<size_t>(it->close - 1), "</" + Tag + ">");
    out.insert(static_cast<size_t>(it->open - 1), "<" + Tag + ">");
  }
  return out;
}

AnsiString TRirIrovevEdodCheck::ReplaceOnce(const AnsiString& S, const AnsiString& OldPattern,
                                            const AnsiString& NewPattern) const {
  if (OldPattern.empty()) return S;
  AnsiString out = S;
  const size_t at = out.find(OldPattern);
  if (at != AnsiString::npos) out.replace(at, OldPattern.size(), NewPattern);
  return out;
}

AnsiString TCapitalCheck::Correct(int, int, const AnsiString& Value) {
  AnsiString out = Value;
  // As if the text followed a full stop and a space.
  char before2 = '.', before1 = ' ';
  for (char& c : out) {
    const char original = c;
    if (before1 == ' ' && (before2 == '.' || before2 == '!' || before2 == '?') && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    before2 = before1;
    before1 = original;
  }
  return out;
}
