// String lists of the class library: the abstract TStrings with its text,
// comma text and Name=Value services, and TStringList with sorting,
// duplicates and change events. Objects attached to lines are not owned.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/component.h"

class TStream;

class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TObject {
 public:
  virtual int Count() const = 0;
  virtual AnsiString Strings(int Index) const = 0;
  // Replaces the text of a line, keeping its object.
  virtual void SetStrings(int Index, const AnsiString& S);
  virtual TObject* Objects(int Index) const;
  virtual void SetObjects(int Index, TObject* AObject);

  // Returns the index the line got (in a sorted list, its place in order).
  virtual int Add(const AnsiString& S);
  virtual int AddObject(const AnsiString& S, TObject* AObject);
  void AddStrings(const TStrings* Strings);
  virtual void Insert(int Index, const AnsiString& S) = 0;
  void InsertObject(int Index, const AnsiString& S, TObject* AObject);
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int Index1, int Index2);
  void Move(int CurIndex, int NewIndex);
  // Lines and objects of Source replace ours.
  void Assign(const TStrings* Source);
  bool Equals(const TStrings* Other) const;

  virtual int IndexOf(const AnsiString& S) const;
  int IndexOfObject(TObject* AObject) const;

  // Every line followed by CR LF. Setting splits on CR LF, LF or CR; a final
  // line break does not make an empty last line.
  AnsiString Text() const;
  virtual void SetText(const AnsiString& Value);
  // Lines separated by commas, a line quoted in double quotes (inner quotes
  // doubled) when it is empty or holds a blank, control character, comma or
  // quote. Setting also splits unquoted text at blanks.
  AnsiString CommaText() const;
  void SetCommaText(const AnsiString& Value);

  // Name=Value lines: Names(i) is the text before the first '=' (empty when
  // the line has none); Values(name) the text after it on the first line of
  // that name (empty when there is none). SetValues with an empty value deletes
  // the line.
  AnsiString Names(int Index) const;
  AnsiString ValueFromIndex(int Index) const;
  int IndexOfName(const AnsiString& Name) const;
  AnsiString Values(const AnsiString& Name) const;
  virtual void SetValues(const AnsiString& Name, const AnsiString& Value);

  // Change notifications are held back between the outermost pair.
  void BeginUpdate();
  void EndUpdate();

  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream) const;
  void LoadFromFile(const AnsiString& FileName);
  void SaveToFile(const AnsiString& FileName) const;

 protected:
  // Case-insensitive for ASCII letters unless a derived class decides otherwise.
  virtual int CompareStrings(const AnsiString& S1, const AnsiString& S2) const;
  virtual void SetUpdateState(bool) {}
  int UpdateCount() const { return updateCount_; }
  [[noreturn]] void IndexError(int Index) const;

 private:
  int updateCount_ = 0;
};

class TStringList;
using TStringListSortCompare = std::function<int(TStringList* List, int Index1, int Index2)>;

class TStringList : public TStrings {
 public:
  TStringList() = default;
  ~TStringList() override;

  int Count() const override { return int(items_.size()); }
  AnsiString Strings(int Index) const override;
  // Raises EStringListError "Operation not allowed on sorted list" when Sorted.
  void SetStrings(int Index, const AnsiString& S) override;
  TObject* Objects(int Index) const override;
  void SetObjects(int Index, TObject* AObject) override;

  // In a sorted list a line equal to one present is ignored (dupIgnore), added
  // (dupAccept) or refused with "String list does not allow duplicates" (dupError).
  int Add(const AnsiString& S) override;
  // A line ignored as a duplicate keeps its own object.
  int AddObject(const AnsiString& S, TObject* AObject) override;
  // Raises "Operation not allowed on sorted list" when Sorted.
  void Insert(int Index, const AnsiString& S) override;
  void Delete(int Index) override;
  void Clear() override;
  void Exchange(int Index1, int Index2) override;
  // Binary search in a sorted list, linear otherwise.
  int IndexOf(const AnsiString& S) const override;
  // A sorted list keeps its order: an existing line is taken out and the new one added.
  void SetValues(const AnsiString& Name, const AnsiString& Value) override;

  // Binary search (the list must be sorted): true when S is present; Index is
  // its position (the first of equal lines when duplicates are accepted) or
  // where it would go.
  bool Find(const AnsiString& S, int& Index) const;
  void Sort();
  void CustomSort(const TStringListSortCompare& Compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool CaseSensitive() const { return caseSensitive_; }
  // A sorted list is sorted again by the new comparison.
  void SetCaseSensitive(bool value);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  int CompareStrings(const AnsiString& S1, const AnsiString& S2) const override;
  void SetUpdateState(bool Updating) override;
  virtual void Changed();
  virtual void Changing();

 private:
  struct Item {
    AnsiString text;
    TObject* object;
  };
  void Check(int Index) const;
  void InsertItem(int Index, const AnsiString& S, TObject* AObject);
  void SortBy(const std::function<int(int, int)>& compare);

  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
};
