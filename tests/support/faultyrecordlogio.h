#pragma once

#include "persistence/productionjsonlrecordlogio.h"
#include "support/checkpointstepinjector.h"

#include <QHash>

#include <memory>

namespace lv::test {

// Production log I/O with failures injected per path and per checkpoint step.
class FaultyRecordLogIO : public JSONLRecordLogIO {
public:
    explicit FaultyRecordLogIO(std::shared_ptr<CheckpointStepInjector> injector)
        : m_injector(std::move(injector))
    {
    }

    QHash<QString, int> readErrno;
    int appendErrno = 0;

    std::optional<QByteArray> readIfPresent(const QString& path) const override
    {
        if (const int error = readErrno.value(path))
            throw Error::posix(error, {}, path);
        return m_real.readIfPresent(path);
    }
    void append(const QByteArray& bytes, const QString& path) const override
    {
        if (appendErrno)
            throw Error::posix(appendErrno, {}, path);
        m_real.append(bytes, path);
    }
    void synchronizeDirectory(const QString& path) const override
    {
        m_injector->next();
        m_real.synchronizeDirectory(path);
    }
    void writeAtomically(const QByteArray& bytes, const QString& path) const override
    {
        m_injector->next();
        m_real.writeAtomically(bytes, path);
    }
    void synchronizeFile(const QString& path) const override
    {
        m_injector->next();
        m_real.synchronizeFile(path);
    }
    void moveItem(const QString& source, const QString& destination) const override
    {
        m_real.moveItem(source, destination);
    }

private:
    std::shared_ptr<CheckpointStepInjector> m_injector;
    ProductionJSONLRecordLogIO m_real;
};

} // namespace lv::test
