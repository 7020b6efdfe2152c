// String lists of the class library.
#include "platform/core/stringlist.h"

#include <cstdint>
#include <utility>

#include "platform/core/atomicfile.h"
#include "platform/core/lists.h"
#include "platform/core/streams.h"

// TStrings -----------------------------------------------------------------

void TStrings::IndexError(int Index) const {
  // For index 7 the message reads "List index out of bounds (7)".
  throw EStringListError(Format("List index out of bounds (%d)", Index));
}

int TStrings::CompareStrings(const AnsiString& S1, const AnsiString& S2) const {
  return CompareText(S1, S2);
}

void TStrings::SetStrings(int Index, const AnsiString& S) {
  // The object is fetched before the delete so the new line gets it back; the update pair reports
  // the delete and the insert as one change.
  TObject* object = Objects(Index);
  BeginUpdate();
  Delete(Index);
  InsertObject(Index, S, object);
  EndUpdate();
}

TObject* TStrings::Objects(int Index) const {
  // The base stores no objects, so after the range check every line reports null.
  if (Index < 0 || Index >= Count()) IndexError(Index);
  return nullptr;
}

// With no storage in the base, the object is dropped.
void TStrings::SetObjects(int, TObject*) {}

int TStrings::Add(const AnsiString& S) {
  // The old count is the new index, since Insert puts the line at the end.
  int index = Count();
  Insert(index, S);
  return index;
}

int TStrings::AddObject(const AnsiString& S, TObject* AObject) {
  int index = Add(S);
  // Uses the index Add returned, which a sorted derived list may set to a place other than the
  // end.
  SetObjects(index, AObject);
  return index;
}

void TStrings::AddStrings(const TStrings* Strings) {
  BeginUpdate();
  // The catch ends the update before rethrowing, so a failed add does not leave notifications held
  // back.
  try {
    for (int i = 0; i < Strings->Count(); ++i) AddObject(Strings->Strings(i), Strings->Objects(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::InsertObject(int Index, const AnsiString& S, TObject* AObject) {
  Insert(Index, S);
  SetObjects(Index, AObject);
}

void TStrings::Exchange(int Index1, int Index2) {
  BeginUpdate();
  // Both lines are copied before either is overwritten, so the second SetStrings does not read
  // text the first already replaced.
  AnsiString s1 = Strings(Index1), s2 = Strings(Index2);
  TObject* o1 = Objects(Index1);
  TObject* o2 = Objects(Index2);
  SetStrings(Index1, s2);
  SetObjects(Index1, o2);
  SetStrings(Index2, s1);
  SetObjects(Index2, o1);
  EndUpdate();
}

void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  BeginUpdate();
  AnsiString s = Strings(CurIndex);
  TObject* object = Objects(CurIndex);
  // NewIndex counts in the list after the removal: Move(0, 2) on a, b, c removes a and inserts it
  // at 2, giving b, c, a.
  Delete(CurIndex);
  InsertObject(NewIndex, s, object);
  EndUpdate();
}

void TStrings::Assign(const TStrings* Source) {
  // Returning early on self matters because Clear would empty the source before it is read.
  if (Source == this) return;
  BeginUpdate();
  Clear();
  AddStrings(Source);
  EndUpdate();
}

bool TStrings::Equals(const TStrings* Other) const {
  // Text is compared byte for byte; objects and CompareStrings play no part.
  if (Count() != Other->Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Strings(i) != Other->Strings(i)) return false;
  return true;
}

int TStrings::IndexOf(const AnsiString& S) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Strings(i), S) == 0) return i;
  return -1;
}

int TStrings::IndexOfObject(TObject* AObject) const {
  for (int i = 0; i < Count(); ++i)
    if (Objects(i) == AObject) return i;
  return -1;
}

AnsiString TStrings::Text() const {
  AnsiString result;
  for (int i = 0; i < Count(); ++i) {
    // An empty list gives an empty string, while a list of one empty line gives a lone CR LF.
    result += Strings(i);
    result += "\r\n";
  }
  return result;
}

void TStrings::SetText(const AnsiString& Value) {
  BeginUpdate();
  try {
    Clear();
    size_t pos = 0;
    const size_t n = Value.size();
    while (pos < n) {
      // Splitting "a\r\n\nb" gives a, an empty line and b: CR LF is one break and the following LF
      // is another.
      size_t end = Value.find_first_of("\r\n", pos);
      if (end == AnsiString::npos) end = n;
      Add(Value.substr(pos, end - pos));
      pos = end;
      // A CR followed by LF counts as one break; a lone CR or a lone LF counts as one break as
      // well.
      if (pos < n && Value[pos] == '\r') {
        ++pos;
        if (pos < n && Value[pos] == '\n') ++pos;
      } else if (pos < n) {
        ++pos;
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

namespace {

bool NeedsQuotes(const AnsiString& s) {
  // An empty line is quoted so it still appears as an item: lines "" and x give "",x.
  if (s.empty()) return true;
  for (unsigned char c : s)
    if (c <= ' ' || c == ',' || c == '"') return true;
  return false;
}

}  // namespace

AnsiString TStrings::CommaText() const {
  AnsiString result;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) result += ',';
    AnsiString s = Strings(i);
    if (!NeedsQuotes(s)) {
      result += s;
      continue;
    }
    result += '"';
    for (char c : s) {
      // An inner quote is doubled: say "hi" becomes "say ""hi""".
      if (c == '"') result += '"';
      result += c;
    }
    result += '"';
  }
  return result;
}

void TStrings::SetCommaText(const AnsiString& Value) {
  auto blank = [](unsigned char c) { return c <= ' '; };
  BeginUpdate();
  try {
    Clear();
    size_t p = 0;
    const size_t n = Value.size();
    while (p < n && blank(static_cast<unsigned char>(Value[p]))) ++p;
    while (p < n) {
      AnsiString item;
      if (Value[p] == '"') {
        ++p;
        // An opening quote with no closing one takes the rest of the text as the line.
        while (p < n) {
          if (Value[p] == '"') {
            if (p + 1 < n && Value[p + 1] == '"') {
              item += '"';
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          item += Value[p++];
        }
      } else {
        size_t start = p;
        while (p<n&& static_cast<unsigned char>(Value[p])> ' ' && Value[p] != ',') ++p;
        item = Value.substr(start, p - start);
      }
      // Tracing ' a, "b ""c""" ,': a, then b "c" after the blanks and comma, then the final comma
      // adds an empty third line.
      Add(item);
      while (p < n && blank(static_cast<unsigned char>(Value[p]))) ++p;
      if (p < n && Value[p] == ',') {
        if (p + 1 == n) Add(AnsiString());  // a trailing comma ends with an empty line
        ++p;
        while (p < n && blank(static_cast<unsigned char>(Value[p]))) ++p;
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

AnsiString TStrings::Names(int Index) const {
  AnsiString s = Strings(Index);
  size_t eq = s.find('=');
  // Only the first '=' splits, so "a=b=c" has name a and value b=c.
  return eq == AnsiString::npos ? AnsiString() : s.substr(0, eq);
}

AnsiString TStrings::ValueFromIndex(int Index) const {
  AnsiString s = Strings(Index);
  size_t eq = s.find('=');
  return eq == AnsiString::npos ? AnsiString() : s.substr(eq + 1);
}

int TStrings::IndexOfName(const AnsiString& Name) const {
  for (int i = 0; i < Count(); ++i) {
    AnsiString s = Strings(i);
    size_t eq = s.find('=');
    // Lines without '=' never match, and names compare through CompareStrings, so in the base
    // "KEY" finds the line "key=1".
    if (eq != AnsiString::npos && CompareStrings(s.substr(0, eq), Name) == 0) return i;
  }
  return -1;
}

AnsiString TStrings::Values(const AnsiString& Name) const {
  int index = IndexOfName(Name);
  return index < 0 ? AnsiString() : ValueFromIndex(index);
}

void TStrings::SetValues(const AnsiString& Name, const AnsiString& Value) {
  int index = IndexOfName(Name);
  if (!Value.empty()) {
    if (index < 0) {
      // The line is written with the caller's spelling of Name, which may differ in case from the
      // line it replaces.
      Add(Name + "=" + Value);
    } else {
      SetStrings(index, Name + "=" + Value);
    }
  } else if (index >= 0) {
    Delete(index);
  }
}

void TStrings::BeginUpdate() {
  // Only the outermost of nested BeginUpdate calls reaches SetUpdateState.
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below zero.
  if (updateCount_ == 0) return;
  --updateCount_;
  // The count is back at zero before SetUpdateState(false) runs, so a derived class checking it
  // sees no update open.
  if (updateCount_ == 0) SetUpdateState(false);
}

void TStrings::LoadFromStream(TStream* Stream) {
  // Reads from the current position to the end, not from the start; a negative remainder gives
  // empty text.
  int64_t size = Stream->Size() - Stream->Position();
  // Read counts are 32-bit, so a longer remainder is refused.
  if (size > INT32_MAX) throw EReadError("Stream read error");
  AnsiString text(size_t(size > 0 ? size : 0), '\0');
  if (!text.empty()) Stream->ReadBuffer(text.data(), int32_t(text.size()));
  SetText(text);
}

void TStrings::SaveToStream(TStream* Stream) const {
  AnsiString text = Text();
  // An empty list writes zero bytes, which WriteBuffer accepts without calling Write.
  Stream->WriteBuffer(text.data(), int32_t(text.size()));
}

void TStrings::LoadFromFile(const AnsiString& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TStrings::SaveToFile(const AnsiString& FileName) const {
  TAtomicFileStream file(FileName);
  SaveToStream(&file);
  // Commit is reached only when SaveToStream did not throw.
  file.Commit();
}

// TStringList --------------------------------------------------------------

TStringList::~TStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
}

void TStringList::Check(int Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
}

int TStringList::CompareStrings(const AnsiString& S1, const AnsiString& S2) const {
  // Case-sensitive order is by byte value, so "B" comes before "a"; otherwise ASCII case is
  // folded.
  return caseSensitive_ ? CompareStr(S1, S2) : CompareText(S1, S2);
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating) {
    // BeginUpdate calls this while the count is still 0, so OnChanging fires once for the whole
    // update, and EndUpdate calls it once the count is back to 0, so OnChange fires once at its
    // end.
    Changing();
  } else {
    Changed();
  }
}

void TStringList::Changed() {
  // Inside an update single edits fire nothing; the final EndUpdate reports them together.
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

AnsiString TStringList::Strings(int Index) const {
  Check(Index);
  return items_[size_t(Index)].text;
}

void TStringList::SetStrings(int Index, const AnsiString& S) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  Check(Index);
  Changing();
  // Unlike the base, the text is replaced in place, so the object stays with no delete and insert.
  items_[size_t(Index)].text = S;
  Changed();
}

TObject* TStringList::Objects(int Index) const {
  Check(Index);
  return items_[size_t(Index)].object;
}

void TStringList::SetObjects(int Index, TObject* AObject) {
  Check(Index);
  Changing();
  items_[size_t(Index)].object = AObject;
  Changed();
}

int TStringList::Add(const AnsiString& S) {
  return AddObject(S, nullptr);
}

int TStringList::AddObject(const AnsiString& S, TObject* AObject) {
  // Unsorted lists append; in a sorted one Find moves index to the line's place in order.
  int index = Count();
  if (sorted_ && Find(S, index)) {
    switch (duplicates_) {
      case dupIgnore:
        // Returns the index of the equal line already there, with no change and no event.
        return index;
      case dupError:
        throw EStringListError("String list does not allow duplicates");
      case dupAccept:
        break;
    }
  }
  // With dupAccept, Find gives the first of the equal lines, so the new line goes in front of
  // them.
  InsertItem(index, S, AObject);
  return index;
}

void TStringList::Insert(int Index, const AnsiString& S) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  // Index may equal Count, which appends.
  if (Index < 0 || Index > Count()) IndexError(Index);
  InsertItem(Index, S, nullptr);
}

void TStringList::InsertItem(int Index, const AnsiString& S, TObject* AObject) {
  // Changing comes before and Changed after the vector changes, so handlers see the list on both
  // sides of the edit.
  Changing();
  items_.insert(items_.begin() + Index, Item{S, AObject});
  Changed();
}

void TStringList::Delete(int Index) {
  Check(Index);
  Changing();
  items_.erase(items_.begin() + Index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list fires no events.
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
  Check(Index1);
  Check(Index2);
  // Text and object are swapped together under one notification pair, where the base would make
  // four separate changes.
  Changing();
  std::swap(items_[size_t(Index1)], items_[size_t(Index2)]);
  Changed();
}

int TStringList::IndexOf(const AnsiString& S) const {
  // An unsorted list falls back to the linear search through CompareStrings.
  if (!sorted_) return TStrings::IndexOf(S);
  int index;
  return Find(S, index) ? index : -1;
}

void TStringList::SetValues(const AnsiString& Name, const AnsiString& Value) {
  int index = IndexOfName(Name);
  // The old line's object is not carried over, since Add attaches none, and Add's duplicate rules
  // apply to the new line.
  if (sorted_ && index >= 0 && !Value.empty()) {
    BeginUpdate();
    Delete(index);
    Add(Name + "=" + Value);
    EndUpdate();
    return;
  }
  // A new name goes through Add, which finds its sorted place, and deleting works in any list, so
  // the base handles these cases.
  TStrings::SetValues(Name, Value);
}

bool TStringList::Find(const AnsiString& S, int& Index) const {
  bool found = false;
  // Searching b in a, b, b, c with dupAccept: mid 1 matches and hi drops to 0, mid 0 is below b so
  // lo becomes 1, giving Index 1, the first b.
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(items_[size_t(mid)].text, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Setting lo to mid while hi is mid - 1 ends the loop at the first match found; when
        // nothing matches, lo ends where S would go, e.g. 1 for b in a, c.
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

void TStringList::SortBy(const std::function<int(int, int)>& compare) {
  if (Count() < 2) return;
  // Indices are sorted instead of the items, so compare reads items_ unchanged the whole time.
  std::vector<int> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  platform::SafeStableSort(order, [&](int a, int b) { return compare(a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  // Changing fires only once the sort is done, so a compare that throws leaves the list and its
  // handlers untouched.
  Changing();
  for (int i : order) sorted.push_back(std::move(items_[size_t(i)]));
  items_.swap(sorted);
  Changed();
}

void TStringList::Sort() {
  SortBy([this](int a, int b) { return CompareStrings(items_[size_t(a)].text, items_[size_t(b)].text); });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  // The comparison sees the list as it was before sorting started.
  SortBy([&](int a, int b) { return Compare(this, a, b); });
}

void TStringList::SetSorted(bool value) {
  if (value == sorted_) return;
  // The list is sorted before the flag is set; turning Sorted off leaves the lines in their
  // present order.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == caseSensitive_) return;
  caseSensitive_ = value;
  if (sorted_) Sort();
}
