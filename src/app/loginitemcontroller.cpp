/*
 * Mirrors the login-item service's status in a cached value and runs registration through that
 * service. Both operations go through perform, which logs the outcome and then refreshes; refresh
 * maps the service's status and hands it to setStatus, which signals a change.
 */
#include "app/loginitemcontroller.h"

#include "app/systemloginitemservice.h"
#include "platform/core/errorsignature.h"

namespace lv {

LoginItemController::LoginItemController(std::shared_ptr<LoginItemService> service, Logger log, QObject* parent)
    : QObject(parent)
    , m_service(service ? std::move(service) : std::make_shared<SystemLoginItemService>())
    , m_log(std::move(log))
{
    // Nothing can be connected yet, so a change signalled here reaches no one; the first value has
    // to be read through status().
    refresh();
}

LoginItemController::~LoginItemController() = default;

LoginItemController::Status LoginItemController::statusOf(LoginItemService::Status status)
{
    switch (status) {
    case LoginItemService::Status::notRegistered: return Status::notRegistered;
    case LoginItemService::Status::enabled: return Status::enabled;
    case LoginItemService::Status::requiresApproval: return Status::requiresApproval;
    case LoginItemService::Status::notFound: return Status::notFound;
    // Leaves the switch for the shared fallback, which also catches a value outside the
    // enumerators.
    case LoginItemService::Status::unrecognized: break;
    }
    return Status::unknown;
}

void LoginItemController::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void LoginItemController::refresh()
{
    setStatus(statusOf(m_service->status()));
}

void LoginItemController::registerItem()
{
    perform(&LoginItemService::registerItem, "Registered for login items",
            "Failed to register login item: %{private,mask.hash}s [%{public}s]");
}

void LoginItemController::unregisterItem()
{
    perform(&LoginItemService::unregisterItem, "Unregistered login item",
            "Failed to unregister login item: %{private,mask.hash}s [%{public}s]");
}

void LoginItemController::perform(void (LoginItemService::*operation)(), const char* success,
                                  const char* failureFormat)
{
    try {
        (m_service.get()->*operation)();
        m_log.info(success);
    } catch (const std::exception& error) {
        m_log.error(failureFormat, describeError(error), errorSignature(error));
    }
    // Runs after success and logged failure alike and asks the service again, because a
    // registration that returned normally may still read requiresApproval.
    refresh();
}

} // namespace lv
