#pragma once

namespace lv {

// The platform's login item of this application.
class LoginItemService {
public:
    // `unrecognized` stands for any status the platform reports beyond the four it names.
    enum class Status { notRegistered, enabled, requiresApproval, notFound, unrecognized };

    virtual ~LoginItemService() = default;

    virtual Status status() const = 0;
    // Both throw lv::Error when the platform refuses.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    virtual void openSystemSettings() = 0;
};

} // namespace lv
