#pragma once

#include <QUrl>

namespace lv {

// Opens a web address in the user's browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;
};

// The desktop's handler for the address.
class ProductionUrlOpener : public UrlOpener {
public:
    void open(const QUrl& url) override;
};

} // namespace lv
