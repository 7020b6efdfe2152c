// The word-processor automation server "word.application", writing .docx
// documents made of tables.
//
// Members: application Documents, Quit; documents Add, Count; document
// Range(start, end), Tables, SaveAs(FileName); tables Add(Range, NumRows,
// NumColumns), Count, Item; table Cell(Row, Column); cell Range; a cell's
// range InsertAfter(Text), Text, ParagraphFormat; paragraph format
// Alignment (0 left, 1 centre, 2 right, 3 justified; get and put).
//
// A table added at a range that starts at 0 goes before every other table
// of the document; at any other range it goes after them.
#pragma once

#include <memory>

#include "platform/core/comobj.h"

namespace office {

std::shared_ptr<IDispatchObject> NewWordApplication();

}  // namespace office
