#pragma once

#include "app/loginitemservice.h"
#include "platform/core/logger.h"

#include <QObject>

#include <memory>

namespace lv {

// The login-item status for the settings' start-up switch, and registration
// with logging. Main thread.
class LoginItemController : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status WRITE setStatus NOTIFY statusChanged)

public:
    enum class Status { enabled, requiresApproval, notRegistered, notFound, unknown };
    Q_ENUM(Status)

    // Without a service, the system's; the status is read before the constructor returns.
    LoginItemController(std::shared_ptr<LoginItemService> service, Logger log, QObject* parent = nullptr);
    ~LoginItemController() override;

    Status status() const { return m_status; }
    void setStatus(Status status);
    LoginItemService& service() { return *m_service; }

    void refresh();
    // Failures are logged, not passed on; the status then shows what the platform reports.
    void registerItem();
    void unregisterItem();

    static Status statusOf(LoginItemService::Status status);

signals:
    void statusChanged();

private:
    void perform(void (LoginItemService::*operation)(), const char* success, const char* failureFormat);

    std::shared_ptr<LoginItemService> m_service;
    Logger m_log;
    Status m_status = Status::notRegistered;
};

} // namespace lv
