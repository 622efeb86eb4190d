/*
 * Drives the whole access screen from one value, the manager's authorization status. refresh()
 * maps it to the texts, the button and the progress bar, first in the constructor and then on each
 * status change the manager signals. Asking runs beside this in askOnAppearance() and act().
 * Neither touches the widgets: an answer reaches the screen through the manager's signal.
 */
#include "ui/library/authorizationview.h"

#include "model/library/photosaccessmessage.h"
#include "photolibrary/photolibrarymanager.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// The two statuses excluded here are the ones actionText() has a label for. Keep both in step, or
// the button appears without text.
bool waits(AuthorizationStatus status)
{
    return status != AuthorizationStatus::denied && status != AuthorizationStatus::restricted;
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The restricted text contains <library> and <folder>. Plain format shows them as written
    // instead of letting Qt guess whether they are tags.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

void secondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, LvPalette::secondary(palette));
    label->setPalette(palette);
}

} // namespace

AuthorizationView::AuthorizationView(PhotoLibraryManager& manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_title(plainLabel({}, this))
    , m_reason(plainLabel(
          QStringLiteral(
              "This app needs access to your photo library to back up photos and videos to external storage."),
          this))
    , m_status(plainLabel({}, this))
    , m_action(new QPushButton(this))
    , m_waiting(new QProgressBar(this))
    , m_appearance(this, [self = QPointer<AuthorizationView>(this)](int) { return askOnAppearance(self); })
{
    setMinimumSize(kMinimumSize);
    auto* symbol = new SymbolView(QStringLiteral("photo.on.rectangle.angled"), 100, this);
    symbol->setColour(LvPalette::blue());
    symbol->setFixedSize(100, 100);
    QFont titleFont = Typography::font(Typography::Style::title);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    secondary(m_status);
    // A minimum and maximum of 0 turn the bar into a busy indicator without a percentage.
    m_waiting->setRange(0, 0);
    m_waiting->setTextVisible(false);
    m_waiting->setFixedWidth(120);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    layout->addStretch();
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(m_title);
    layout->addWidget(m_reason);
    layout->addWidget(m_waiting, 0, Qt::AlignHCenter);
    layout->addWidget(m_status);
    layout->addWidget(m_action, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(m_action, &QPushButton::clicked, this, &AuthorizationView::act);
    connect(&m_manager, &PhotoLibraryManager::authorizationStatusChanged, this, &AuthorizationView::refresh);
    refresh();
    // The key stays 0, as the task depends on no value and its function ignores the argument.
    m_appearance.setKey(0);
}

QString AuthorizationView::titleText(AuthorizationStatus status)
{
    return status == AuthorizationStatus::restricted ? QStringLiteral("Photo Library Not Found")
                                                     : QStringLiteral("Photo Library Access Required");
}

QString AuthorizationView::statusText(AuthorizationStatus status)
{
    switch (status) {
    case AuthorizationStatus::denied:
        return QString::fromUtf8(kPhotosAccessMessage);
    case AuthorizationStatus::restricted:
        return QStringLiteral(
            "Lumvale looks for the photo library in the folder that LUMVALE_PHOTO_LIBRARY names, or else in "
            "\u201cPhoto Library\u201d in your Pictures folder. Connect the drive that holds it, then try again.\n\n"
            "To make a library from a folder of photos, run \u201clumvale-library import <library> <folder>\u201d.");
    default:
        break;
    }
    return QStringLiteral("Waiting for photo library access…");
}

QString AuthorizationView::actionText(AuthorizationStatus status)
{
    switch (status) {
    case AuthorizationStatus::denied:
        return QStringLiteral("Allow Access…");
    case AuthorizationStatus::restricted:
        return QStringLiteral("Try Again");
    default:
        break;
    }
    return {};
}

// Static and handed a QPointer, because the view may be gone when the coroutine runs. After the
// check it works through the manager alone, which outlives the view, so the view may also go while
// the request is pending.
Task<void> AuthorizationView::askOnAppearance(QPointer<AuthorizationView> self)
{
    if (!self)
        co_return;
    PhotoLibraryManager* manager = &self->m_manager;
    manager->refreshAuthorizationStatus();
    // Read after the refresh above, so an answer given meanwhile is not asked for again. A refusal
    // waits for the button.
    if (manager->authorizationStatus() != AuthorizationStatus::notDetermined)
        co_return;
    // A named local, as in pauseOn(), where g++ 12 would destroy a temporary of the co_await
    // twice.
    Task<bool> asking = manager->requestAuthorization();
    co_await std::move(asking);
}

void AuthorizationView::refresh()
{
    // Read once, so that all the widgets below agree on the same status.
    const AuthorizationStatus status = m_manager.authorizationStatus();
    m_title->setText(titleText(status));
    m_reason->setVisible(status != AuthorizationStatus::restricted);
    m_status->setText(statusText(status));
    m_waiting->setVisible(waits(status));
    m_action->setText(actionText(status));
    m_action->setVisible(!waits(status));
}

void AuthorizationView::act()
{
    // There is no one to ask when the library cannot be read, so the button only re-reads the
    // status.
    if (m_manager.authorizationStatus() == AuthorizationStatus::restricted) {
        m_manager.refreshAuthorizationStatus();
        return;
    }
    // Captures the manager's address rather than the view, so the request does not depend on the
    // view's lifetime.
    m_asking = spawn([manager = &m_manager]() -> Task<void> {
        Task<bool> asking = manager->requestAuthorizationAgain();
        co_await std::move(asking);
    });
}

} // namespace lv
