#pragma once

#include "platform/async/task.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

namespace lv {

class PhotoLibraryService;

// How many assets, and how many edited ones, each month of the timeline holds,
// from the library's cached counts. A refresh counts year after year, the twelve
// months of a year at once; a newer refresh or an invalidation supersedes it.
// Main thread.
class TimelineSidebarCounts : public QObject {
    Q_OBJECT

public:
    struct MonthCounts {
        qint64 total = 0;
        // Absent until known, or after its count failed.
        std::optional<qint64> adjusted;
        friend bool operator==(const MonthCounts&, const MonthCounts&) = default;
    };

    // One count of a month: its value, its failure, or its cancellation.
    struct Count {
        bool isTotal = false;
        std::optional<qint64> value;
        std::exception_ptr error;
        bool cancelled = false;
    };

    explicit TimelineSidebarCounts(PhotoLibraryService& service, QObject* parent = nullptr);
    ~TimelineSidebarCounts() override;

    // "2024-3": the month without a leading zero.
    static QString key(int year, int month);
    // The first year (when listed) ahead of the others, once.
    static QList<int> prioritizedYears(const QList<int>& years, std::optional<int> first);

    const QHash<QString, MonthCounts>& countsByYearMonth() const { return m_counts; }
    std::optional<MonthCounts> counts(int year, int month) const;
    // The failure of the last count that failed in the running refresh.
    const std::exception_ptr& lastError() const { return m_lastError; }
    // The months of the year holding at least one asset, ascending.
    QList<int> monthsWithAssets(int year) const;

    Task<void> refresh(QList<int> years, std::optional<int> prioritizing = std::nullopt);
    void invalidate();

signals:
    void countsChanged();
    void lastErrorChanged();

private:
    bool isCurrent(bool cancelled, quint64 generation) const;
    Task<void> refreshYear(int year, quint64 generation);
    static Task<bool> loadMonthCounts(QPointer<TimelineSidebarCounts> self, int year, int month, quint64 generation);
    void applyTotal(const QString& monthKey, const Count& total);
    void applyAdjusted(const QString& monthKey, const Count& total, const Count& adjusted);
    void store(const QString& key, const MonthCounts& counts);
    void setLastError(std::exception_ptr error);

    PhotoLibraryService& m_service;
    QHash<QString, MonthCounts> m_counts;
    std::exception_ptr m_lastError;
    quint64 m_generation = 0;
};

} // namespace lv
