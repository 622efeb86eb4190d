#pragma once

#include "platform/photos/authorizationstatus.h"
#include "ui/design/viewtask.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lv {

class PhotoLibraryManager;

// The photo library access screen: why access is needed, and by the status either
// a wait for the answer, "Allow Access…" after a refusal, or "Try Again" while the
// library folder cannot be read. Each appearance re-reads the status and asks once
// while it was never answered. Main thread.
class AuthorizationView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{600, 640};
    static constexpr QSize kIdealSize{720, 760};

    // `manager` outlives the view.
    explicit AuthorizationView(PhotoLibraryManager& manager, QWidget* parent = nullptr);

    // "Photo Library Not Found" while the library folder cannot be read, else the access title.
    static QString titleText(AuthorizationStatus status);
    // The status part's text for a status.
    static QString statusText(AuthorizationStatus status);
    // "Allow Access…", "Try Again", or empty while waiting.
    static QString actionText(AuthorizationStatus status);

    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* actionButton() const { return m_action; }
    QProgressBar* waitingIndicator() const { return m_waiting; }
    const ViewTask<int>& appearanceTask() const { return m_appearance; }

    QSize sizeHint() const override { return kIdealSize; }

private:
    static Task<void> askOnAppearance(QPointer<AuthorizationView> self);
    void refresh();
    void act();

    PhotoLibraryManager& m_manager;
    QLabel* m_title;
    QLabel* m_reason;
    QLabel* m_status;
    QPushButton* m_action;
    QProgressBar* m_waiting;
    TaskHandle<void> m_asking;
    ViewTask<int> m_appearance;
};

} // namespace lv
