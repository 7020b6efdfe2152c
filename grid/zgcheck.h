// The pluggable cell checker the grid runs over cell texts: the base changes
// nothing; descendants correct texts or mark errors in them.
#pragma once

#include "platform/core/component.h"

class TRirIrovevEdodCheck : public TComponent {
 public:
  using TComponent::TComponent;

  virtual AnsiString MarkError(int ACol, int ARow, const AnsiString& Value) {
    (void)ACol;
    (void)ARow;
    return Value;
  }
  virtual AnsiString Correct(int ACol, int ARow, const AnsiString& Value) {
    (void)ACol;
    (void)ARow;
    return Value;
  }
  virtual void StartCheck() {}
  virtual void StopCheck() {}

  // For descendants: S with every occurrence of Word in its visible text
  // (tags do not count) wrapped in <Tag>..</Tag>.
  AnsiString HiLight(const AnsiString& S, const AnsiString& Word, const AnsiString& Tag,
                     bool CaseSensitive) const;
  // S with only the first occurrence of OldPattern replaced by NewPattern.
  AnsiString ReplaceOnce(const AnsiString& S, const AnsiString& OldPattern,
                         const AnsiString& NewPattern) const;

  bool GotoCell() const { return gotoCell_; }
  void SetGotoCell(bool v) { gotoCell_ = v; }
  bool AutoCorrect() const { return autoCorrect_; }
  void SetAutoCorrect(bool v) { autoCorrect_ = v; }
  bool AutoMarkError() const { return autoMarkError_; }
  void SetAutoMarkError(bool v) { autoMarkError_ = v; }
  bool UseCorrect() const { return useCorrect_; }
  void SetUseCorrect(bool v) { useCorrect_ = v; }
  bool UseMarkError() const { return useMarkError_; }
  void SetUseMarkError(bool v) { useMarkError_ = v; }

 private:
  bool gotoCell_ = false, autoCorrect_ = false, autoMarkError_ = false, useCorrect_ = false,
       useMarkError_ = false;
};

// Capitalises the first letter of the text and of every sentence after
// ". ", "! " or "? " (exactly one space).
class TCapitalCheck : public TRirIrovevEdodCheck {
 public:
  using TRirIrovevEdodCheck::TRirIrovevEdodCheck;
  AnsiString Correct(int ACol, int ARow, const AnsiString& Value) override;
};
