/*
 * Checks that SQLite can create a table in an in-memory database, store a row and read the same
 * bytes back. Owning pointers close the database and finalise the statement on every way out,
 * including a failed check.
 */
#include "zarnit_common/PluginTests/PluginTest.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
struct CloseDatabase
{
    void operator() (sqlite3* database) const { sqlite3_close (database); }
};

struct FinalizeStatement
{
    void operator() (sqlite3_stmt* statement) const { sqlite3_finalize (statement); }
};
}

void PluginTest::executeSQL (sqlite3* database, const char* statement)
{
    char* error = nullptr;
    // SQLite allocates the error text and leaves it to the caller, so it is copied into a string
    // and freed before anything can throw. Freeing null does nothing.
    const int result = sqlite3_exec (database, statement, nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free (error);
    if (result != SQLITE_OK)
        throw std::runtime_error ("expected SQLite statement to execute: " + message);
}

void PluginTest::runSQLiteTest()
{
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2 (":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes ownership before the result is checked, because a failed open can still return a
    // handle that needs closing. Being declared before the statement, it is destroyed after it;
    // sqlite3_close refuses while a statement is still open.
    const std::unique_ptr<sqlite3, CloseDatabase> database (handle);
    require (opened == SQLITE_OK, "expected SQLite in-memory database to open");
    require (database != nullptr, "expected SQLite database handle to be populated");

    executeSQL (database.get(), "create table plugin_test (id integer primary key, name text not null)");
    executeSQL (database.get(), "insert into plugin_test (name) values ('zarnit')");

    sqlite3_stmt* prepared = nullptr;
    // The first row of an empty table with an integer primary key gets id 1.
    const int preparedResult = sqlite3_prepare_v2 (database.get(), "select name from plugin_test where id = 1", -1, &prepared, nullptr);
    const std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement (prepared);
    require (preparedResult == SQLITE_OK, "expected SQLite select statement to prepare");

    require (sqlite3_step (statement.get()) == SQLITE_ROW, "expected SQLite row to be returned");
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement.get(), 0));
    require (text != nullptr, "expected SQLite text column to be populated");
    // The text pointer lasts only until the next step, so length and content are checked before
    // stepping again.
    const int length = sqlite3_column_bytes (statement.get(), 0);
    require (length == 6 && std::memcmp (text, "zarnit", 6) == 0, "expected SQLite text column to round-trip");
    require (sqlite3_step (statement.get()) == SQLITE_DONE, "expected SQLite result set to be exhausted");
}
