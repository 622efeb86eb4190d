#pragma once

#include "platform/photos/authorizationprompt.h"
#include "ui/design/dialogparent.h"

#include <QMessageBox>
#include <QPointer>


namespace lv {

// The consent to read the photo library, asked once in a window-modal box.
class WidgetAuthorizationPrompt : public AuthorizationPrompt {
public:
    explicit WidgetAuthorizationPrompt(DialogParent parent);

    Task<bool> askForAccess(const QString& libraryFolder) override;

    static QString messageText();
    static QString informativeText(const QString& libraryFolder);
    static QString allowButtonText();
    static QString denyButtonText();

    // The box while it is open.
    QMessageBox* openBox() const { return m_box; }

private:
    DialogParent m_parent;
    QPointer<QMessageBox> m_box;
};

} // namespace lv
