// Query execution: which records of a cursor's table satisfy a compiled
// query, found through the best index the condition allows, through a
// START FROM / FOLLOW BY walk, or by a scan of the table (split over worker
// threads for large tables), in the order the query asks for.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine270/cursor.h"

namespace engine {

// Fills the cursor's selection with the records of its table that satisfy
// `query` (compiling it for the table first when needed).
void select(dbDatabase* db, dbAnyCursor* cursor, dbQuery& query);
// The all-records mode of a cursor.
void selectAll(dbDatabase* db, dbAnyCursor* cursor);
// Whether record `oid` of `table` satisfies the boolean tree `condition`.
bool evaluateCondition(dbDatabase* db, const dbExprNode* condition, oid_t oid, dbTableDescriptor* table,
                       const void* paramBase);

}  // namespace engine

// Worker threads kept for the parts of parallel scans; tasks run truly in
// parallel, each on its own thread.
class dbThreadPool {
 public:
  class dbPooledThread;
  dbThreadPool() = default;
  ~dbThreadPool();
  dbThreadPool(const dbThreadPool&) = delete;
  dbThreadPool& operator=(const dbThreadPool&) = delete;

  dbPooledThread* start(std::function<void()> task);
  void join(dbPooledThread* thread);

 private:
  std::mutex mutex;
  std::vector<std::unique_ptr<dbPooledThread>> threads;
  std::vector<dbPooledThread*> idle;
};

// The pool of a database (created on first use, ends with the program).
dbThreadPool& dbPoolOf(dbDatabase* db);
