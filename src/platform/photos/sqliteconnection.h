#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace lv {

class SqliteStatement;

// One SQLite connection, used by one thread. Failures throw LibraryError -1
// naming the catalog.
class SqliteConnection {
public:
    enum class Mode { readOnly, readWrite, create };

    // One snapshot of the catalog for every read until it is destroyed; one made
    // while another is active on the connection joins it.
    class ReadTransaction {
    public:
        explicit ReadTransaction(SqliteConnection& connection);
        ~ReadTransaction();
        ReadTransaction(const ReadTransaction&) = delete;
        ReadTransaction& operator=(const ReadTransaction&) = delete;

    private:
        SqliteConnection& m_connection;
        bool m_outermost;
    };

    // A readOnly connection to a catalog in a folder it cannot write, without
    // WAL files, opens the catalog as immutable.

    SqliteConnection(const QString& path, Mode mode);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void execute(const char* sql);
    // A prepared statement kept for reuse; reset and unbound when handed out.
    SqliteStatement& statement(const QByteArray& sql);
    qint64 lastInsertRowId() const;
    const QString& path() const { return m_path; }

    [[noreturn]] void fail(const char* what) const;

private:
    QString m_path;
    sqlite3* m_db = nullptr;
    QHash<QByteArray, SqliteStatement*> m_statements;
};

class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1.
    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, const QString& value);
    SqliteStatement& bind(int index, const QByteArray& utf8);
    SqliteStatement& bindNull(int index);
    SqliteStatement& bind(int index, const std::optional<double>& value);

    // True while a row is at hand.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The text's bytes, valid until the next step.
    QByteArrayView utf8(int column) const;

private:
    SqliteConnection& m_connection;
    sqlite3_stmt* m_statement;
};

} // namespace lv
