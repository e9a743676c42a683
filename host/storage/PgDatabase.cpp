// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/storage/PgDatabase.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <vector>

namespace host {

std::string redactedConnection(const std::string& connection)
{
    // URI: postgresql://user:secret@host/db?password=secret
    static const std::regex kUriPassword(R"(^(postgres(?:ql)?://[^:@/?]*):[^@/?]*@)");
    static const std::regex kQueryPassword(R"(([?&])password=[^&]*&?)");
    // key=value: password=secret or password='a secret'
    static const std::regex kKeyPassword(R"(\s*\bpassword\s*=\s*('([^'\\]|\\.)*'|\S*))");
    std::string out = std::regex_replace(connection, kUriPassword, "$1@");
    out = std::regex_replace(out, kQueryPassword, "$1");
    out = std::regex_replace(out, kKeyPassword, "");
    if (!out.empty() && (out.back() == '?' || out.back() == '&'))
        out.pop_back();
    out.erase(0, out.find_first_not_of(' '));
    return out;
}

namespace {

// "?" placeholders become $1, $2, ... (the storage's SQL has none in literals).
std::string numberedPlaceholders(const std::string& sql)
{
    std::string out;
    int n = 0;
    for (char c : sql) {
        if (c == '?')
            out += "$" + std::to_string(++n);
        else
            out += c;
    }
    return out;
}

bool isConstraintViolation(const PGresult* result)
{
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state && state[0] == '2' && state[1] == '3';
}

}  // namespace

void PgDatabase::check(PGconn* conn, PGresult* result, const char* what)
{
    const auto status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return;
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    PQclear(result);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    if (PQstatus(conn) == CONNECTION_BAD)
        throw StorageError(std::string("the database connection is lost (") + what + ")");
    throw StorageError(std::string("database error (") + what + "): " + message);
}

class PgDatabase::Statement final : public SqlStatement {
public:
    Statement(PGconn* conn, std::string name) : conn_(conn), name_(std::move(name)) { }
    ~Statement() override { PQclear(result_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void reset()
    {
        PQclear(result_);
        result_ = nullptr;
        row_ = -1;
        values_.clear();
        formats_.clear();
    }

    SqlStatement& bind(int index, std::int64_t value) override
    {
        return set(index, std::to_string(value), 0);
    }
    SqlStatement& bindReal(int index, double value) override
    {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        return set(index, text, 0);
    }
    SqlStatement& bindText(int index, std::string_view text) override
    {
        return set(index, std::string(text), 0);
    }
    SqlStatement& bindBlob(int index, std::string_view bytes) override
    {
        return set(index, std::string(bytes), 1);
    }

    bool step() override
    {
        if (!result_)
            execute();
        return ++row_ < PQntuples(result_);
    }
    bool run() override
    {
        if (!execute())
            return false;
        const char* tuples = PQcmdTuples(result_);
        changes_ = *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
        return true;
    }
    std::int64_t changes() const override { return changes_; }

    bool isNull(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
    std::int64_t integer(int column) const override
    {
        const char* value = PQgetvalue(result_, row_, column);
        if (*value == 't')
            return 1;  // a boolean
        return std::strtoll(value, nullptr, 10);
    }
    double real(int column) const override
    {
        return std::strtod(PQgetvalue(result_, row_, column), nullptr);
    }
    std::string text(int column) const override
    {
        return {PQgetvalue(result_, row_, column),
                static_cast<std::size_t>(PQgetlength(result_, row_, column))};
    }
    // bytea arrives in text results as "\x" and hex digits; libpq decodes it.
    std::string blob(int column) const override
    {
        const std::string hex = text(column);
        if (hex.size() < 2 || hex[0] != '\\' || hex[1] != 'x')
            return hex;
        std::size_t length = 0;
        unsigned char* bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(hex.c_str()), &length);
        if (!bytes)
            throw StorageError("out of memory decoding a stored value");
        std::string out(reinterpret_cast<const char*>(bytes), length);
        PQfreemem(bytes);
        return out;
    }

private:
    SqlStatement& set(int index, std::string value, int format)
    {
        const auto at = static_cast<std::size_t>(index - 1);
        if (values_.size() <= at) {
            values_.resize(at + 1);
            formats_.resize(at + 1, 0);
        }
        values_[at] = std::move(value);
        formats_[at] = format;
        return *this;
    }

    // False for a constraint violation; throws for any other failure.
    bool execute()
    {
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (const auto& v : values_) {
            values.push_back(v.data());
            lengths.push_back(static_cast<int>(v.size()));
        }
        PQclear(result_);
        result_ = PQexecPrepared(conn_, name_.c_str(), static_cast<int>(values.size()),
                                 values.data(), lengths.data(), formats_.data(), 0);
        const auto status = PQresultStatus(result_);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return true;
        if (isConstraintViolation(result_)) {
            PQclear(result_);
            result_ = nullptr;
            changes_ = 0;
            return false;
        }
        PGresult* failed = result_;
        result_ = nullptr;
        check(conn_, failed, name_.c_str());
        return false;
    }

    PGconn* conn_;
    std::string name_;
    PGresult* result_ = nullptr;
    int row_ = -1;
    std::int64_t changes_ = 0;
    std::vector<std::string> values_;
    std::vector<int> formats_;
};

PgDatabase::PgDatabase(const std::string& connection)
{
    conn_ = PQconnectdb(connection.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn_);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        PQfinish(conn_);
        conn_ = nullptr;
        throw StorageError("cannot connect to the database " + redactedConnection(connection) +
                           ": " + message);
    }
    PQsetClientEncoding(conn_, "UTF8");
    exec("SET client_min_messages = warning");
}

PgDatabase::~PgDatabase()
{
    statements_.clear();
    PQfinish(conn_);
}

SqlStatement& PgDatabase::prepare(const std::string& sql)
{
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        std::string name = "q" + std::to_string(statements_.size() + 1);
        PGresult* prepared =
            PQprepare(conn_, name.c_str(), numberedPlaceholders(sql).c_str(), 0, nullptr);
        check(conn_, prepared, "prepare");
        PQclear(prepared);
        it = statements_.emplace(sql, std::make_unique<Statement>(conn_, std::move(name))).first;
    }
    it->second->reset();
    used_.push_back(it->second.get());
    return *it->second;
}

void PgDatabase::exec(const std::string& script)
{
    PGresult* result = PQexec(conn_, script.c_str());
    check(conn_, result, "statement");
    PQclear(result);
}

void PgDatabase::begin()
{
    exec("BEGIN");
}

void PgDatabase::beginSnapshot()
{
    exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

void PgDatabase::commit()
{
    PGresult* result = PQexec(conn_, "COMMIT");
    check(conn_, result, "commit");
    // COMMIT of a failed transaction answers ROLLBACK and succeeds.
    const std::string status = PQcmdStatus(result);
    PQclear(result);
    if (status != "COMMIT")
        throw StorageError("the transaction was rolled back");
}

void PgDatabase::rollback() noexcept
{
    PQclear(PQexec(conn_, "ROLLBACK"));
}

void PgDatabase::idle() noexcept
{
    for (auto* statement : used_)
        statement->reset();
    used_.clear();
}

bool PgDatabase::healthy() const
{
    return PQstatus(conn_) == CONNECTION_OK;
}

}  // namespace host
