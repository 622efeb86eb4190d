#pragma once

#include "app/appenvironment.h"
#include "platform/async/taskhandle.h"

#include <QObject>
#include <QString>

#include <optional>

namespace lv {

// What the start page shows until the library window takes its place: the
// library access, the library with its item count, the destination and Export
// All with its progress. Main thread; tested without widgets.
class StartPageModel : public QObject {
    Q_OBJECT

public:
    enum class Access { notDetermined, authorized, unavailable };

    explicit StartPageModel(AppEnvironment environment, QObject* parent = nullptr);
    ~StartPageModel() override;

    Access access() const;
    QString accessText() const;
    QString libraryText() const;
    // Absent until counted.
    std::optional<qint64> itemCount() const { return m_itemCount; }
    QString destinationText() const;
    bool canChooseFolder() const;
    bool canExportAll() const;
    QString progressText() const;
    // 0 to 1 while a run has jobs; absent otherwise.
    std::optional<double> progressFraction() const;
    // Nothing is loading any more: the library is counted (or cannot be) and the history is loaded.
    bool isSettled() const;

    // The first appearance asks for access once, while it was never answered.
    void appear();
    void requestAccess();
    void chooseFolder();
    void exportAll();

signals:
    void changed();

private:
    void observeSources();
    // Why Export All cannot start; empty when it can.
    QString exportUnavailableReason() const;
    void recount();

    AppEnvironment m_environment;
    bool m_appeared = false;
    std::optional<qint64> m_itemCount;
    bool m_countFailed = false;
    TaskHandle<void> m_counting;
    TaskHandle<void> m_asking;
    TaskHandle<void> m_choosing;
};

} // namespace lv
