/*
 * Wraps the SQLite C API so that failed opens, prepares, binds and steps become exceptions
 * carrying SQLite's message and the catalog's path. A connection prepares each SQL text once and
 * owns the resulting statement; callers get it by reference, bind parameters, step through rows
 * and read columns. SQLite's own locking is turned off, so a connection and its statements must
 * not be used by two threads at once. A read transaction groups several reads into one snapshot.
 */
#include "platform/photos/sqliteconnection.h"

#include "platform/fs/syscalls.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/pathkind.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace lv {

namespace {

// A reader opens a catalog in a folder it cannot write (a read-only mount, a
// folder of another owner) and without WAL files, so with no writer at work, as
// immutable: SQLite would otherwise have to create the -shm and -wal files there.
bool isFrozen(const QString& path)
{
    // Either side file may mean a writer is active. An immutable open skips locking and change
    // detection, so reads could then be wrong.
    if (pathKind(path + QLatin1String("-wal")) != PathKind::missing
        || pathKind(path + QLatin1String("-shm")) != PathKind::missing)
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    // AT_EACCESS tests the effective user, whose rights creating a file would need. Any failure
    // counts as frozen, not just a denied write.
    return ::faccessat(AT_FDCWD, sys::encodedPath(folder).constData(), W_OK, AT_EACCESS) != 0;
}

// The catalog as a URI, so that the path's bytes reach the file system as they
// are and no part of a name is taken for a URI parameter.
QByteArray catalogUri(const QString& path, SqliteConnection::Mode mode)
{
    // For example, /p/a?b.sqlite becomes file:/p/a%3Fb.sqlite, while the slashes stay as they are.
    QByteArray uri = "file:" + sys::encodedPath(path).toPercentEncoding("/");
    if (mode == SqliteConnection::Mode::readOnly)
        uri += isFrozen(path) ? "?mode=ro&immutable=1" : "?mode=ro";
    return uri;
}

int openFlags(SqliteConnection::Mode mode)
{
    switch (mode) {
    case SqliteConnection::Mode::readOnly:
        return SQLITE_OPEN_READONLY;
    case SqliteConnection::Mode::readWrite:
        return SQLITE_OPEN_READWRITE;
    case SqliteConnection::Mode::create:
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    }
    return SQLITE_OPEN_READONLY;
}

} // namespace

SqliteConnection::SqliteConnection(const QString& path, Mode mode)
    : m_path(path)
{
    const int result = sqlite3_open_v2(catalogUri(path, mode).constData(), &m_db,
                                       openFlags(mode) | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                                       nullptr);
    if (result != SQLITE_OK) {
        // SQLite usually leaves a handle even after a failed open, and its message must be copied
        // before the close. Without a handle the text comes from the result code. The close
        // happens here because a throwing constructor does not run the destructor.
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(result));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw LibraryError(LibraryErrorCode::internalError, QStringLiteral("Cannot open the catalog: %1").arg(message), path);
    }
    // Calls wait up to 5 seconds for another connection's lock before they fail as busy.
    sqlite3_busy_timeout(m_db, 5000);
}

SqliteConnection::ReadTransaction::ReadTransaction(SqliteConnection& connection)
    : m_connection(connection)
    , m_outermost(sqlite3_get_autocommit(connection.m_db) != 0)
{
    // A plain BEGIN is deferred: the snapshot is fixed by the first read, not by this line.
    if (m_outermost)
        m_connection.execute("BEGIN");
}

// Calls sqlite3_exec directly, since execute() throws and an exception leaving a destructor would
// end the program. A nested transaction leaves the ending to the outermost one.
SqliteConnection::ReadTransaction::~ReadTransaction()
{
    // Ending a transaction that only read cannot lose anything; a rollback makes
    // sure that no snapshot outlives it.
    if (m_outermost && sqlite3_exec(m_connection.m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(m_connection.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

SqliteConnection::~SqliteConnection()
{
    // Statements must be finalized first, as sqlite3_close refuses to close a connection that
    // still has some.
    qDeleteAll(m_statements);
    m_statements.clear();
    sqlite3_close(m_db);
}

void SqliteConnection::execute(const char* sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("execute");
}

// The same text gives the same object, so asking for it again while its rows are still being read
// restarts that earlier loop. The reference holds until the connection is destroyed, because the
// hash stores pointers.
SqliteStatement& SqliteConnection::statement(const QByteArray& sql)
{
    if (SqliteStatement* cached = m_statements.value(sql)) {
        cached->reset();
        return *cached;
    }
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
        != SQLITE_OK)
        fail("prepare");
    auto* statement = new SqliteStatement(*this, prepared);
    m_statements.insert(sql, statement);
    return *statement;
}

qint64 SqliteConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

void SqliteConnection::fail(const char* what) const
{
    throw LibraryError(LibraryErrorCode::internalError,
                       QStringLiteral("Catalog %1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(m_db))),
                       m_path);
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, sqlite3_stmt* statement)
    : m_connection(connection)
    , m_statement(statement)
{
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        m_connection.fail("bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value)
{
    if (sqlite3_bind_double(m_statement, index, value) != SQLITE_OK)
        m_connection.fail("bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value)
{
    return bind(index, value.toUtf8());
}

SqliteStatement& SqliteStatement::bind(int index, const QByteArray& utf8)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which the QString overload needs because it
    // passes a temporary. An empty array is bound as empty text, not as NULL.
    if (sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_connection.fail("bind");
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK)
        m_connection.fail("bind");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<double>& value)
{
    return value ? bind(index, *value) : bindNull(index);
}

bool SqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    // The statement is reset when it is next handed out.
    m_connection.fail("step");
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    // The result is ignored because it repeats the error of the last step. A reset keeps the
    // bindings, so they are cleared separately; otherwise a parameter left unbound would keep its
    // old value.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

// Columns count from 0, unlike parameters. NULL reads as 0, so use isNull() where the difference
// matters.
qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    // Fetched before the size, so that the byte count is that of the UTF-8 form. NULL gives a null
    // pointer and length 0, hence a null string.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

QByteArrayView SqliteStatement::utf8(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // Points into SQLite's memory without a copy, so a reset ends its validity too, including the
    // one done when the statement is handed out again.
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

} // namespace lv
