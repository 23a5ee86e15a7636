// Thin SQLite wrapper: one connection, prepared statements only, RAII transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velunaris::server {

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Stmt {
public:
    Stmt(sqlite3 *db, std::string_view sql);
    ~Stmt();
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    Stmt(Stmt &&other) noexcept;

    // Parameters are numbered from 1.
    Stmt &bind(int index, std::string_view text);
    Stmt &bind(int index, const char *text) { return bind(index, std::string_view(text)); }
    Stmt &bind(int index, const std::string &text) { return bind(index, std::string_view(text)); }
    Stmt &bind(int index, std::int64_t value);
    Stmt &bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Stmt &bind(int index, double value);
    Stmt &bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Stmt &bindNull(int index);
    Stmt &bind(int index, const std::optional<std::string> &text);
    Stmt &bind(int index, const std::optional<std::int64_t> &value);

    // Steps once; true while a row is available.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optText(int column) const;
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optInteger(int column) const;
    double real(int column) const;

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

class Db {
public:
    explicit Db(const std::string &path);
    ~Db();
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }
    // Runs constant SQL text (schema and pragmas only; never built from input).
    void execScript(const char *sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    int userVersion();
    void setUserVersion(int version);

private:
    sqlite3 *db_ = nullptr;
};

// BEGIN IMMEDIATE on construction; rolls back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Db &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Db &db_;
    bool done_ = false;
};

} // namespace velunaris::server
