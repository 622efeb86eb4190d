/*
 * Shows a message about the export destination in a bar, with an optional button to choose a
 * folder. When built with a manager, the banner listens to its signals, and each one leads through
 * refresh() and Content::of() to setContent(). When built without one, setContent() is the only
 * source. A click runs the function held in the current content, so the button follows whatever
 * was set last.
 */
#include "ui/export/destinationstatusbanner.h"

#include "destination/exportdestinationmanager.h"
#include "platform/async/spawn.h"
#include "ui/design/appeartransitionmodifier.h"
#include "ui/design/lvpalette.h"
#include "ui/design/surfacepainter.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace lv {

namespace {

// False leaves a message for that status without the button.
bool offersFolderFor(ExportDestinationStatus status)
{
    switch (status) {
    case ExportDestinationStatus::permissionRequired:
    case ExportDestinationStatus::readOnly:
    case ExportDestinationStatus::notDirectory:
    case ExportDestinationStatus::bookmarkSaveFailed:
        return true;
    case ExportDestinationStatus::noSelection:
    case ExportDestinationStatus::ready:
    case ExportDestinationStatus::unreachable:
        break;
    }
    return false;
}

} // namespace

DestinationStatusBanner::Content DestinationStatusBanner::Content::of(ExportDestinationManager& destination)
{
    std::optional<QString> message = destination.blockingMessage();
    // The move notice is read only when nothing blocks, so a blocking message hides it.
    if (!message)
        message = destination.moveFeedback().notice();
    // The content can outlive the manager, so the pointer is guarded. It is tested at the click
    // and again when the spawned task runs, as the manager may go in between.
    const QPointer<ExportDestinationManager> chooser = &destination;
    return {message, offersFolderFor(destination.status()), [chooser] {
                if (chooser)
                    spawn([chooser]() -> Task<void> {
                        if (chooser)
                            co_await chooser->chooseFolder();
                    });
            }};
}

DestinationStatusBanner::DestinationStatusBanner(const AccessibilitySettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_message(new QLabel)
    , m_chooseFolder(new QPushButton(QStringLiteral("Choose Folder…")))
{
    setObjectName(QString::fromLatin1(kObjectName));
    setFont(Typography::font(Typography::Style::caption, font()));
    auto* symbol = new SymbolView(QStringLiteral("externaldrive.badge.exclamationmark"), 14);
    symbol->setColour(LvPalette::orange());
    // Plain text keeps any markup characters in the message visible as typed.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setMaximumHeight(2 * m_message->fontMetrics().lineSpacing() + 2);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->setSpacing(8);
    layout->addWidget(symbol);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_chooseFolder);
    connect(m_chooseFolder, &QPushButton::clicked, this, [this] {
        if (m_content.chooseFolder)
            m_content.chooseFolder();
    });
    // An explicit hide keeps the empty bar from appearing together with its parent.
    hide();
    m_appear = new AppearTransitionModifier(this, m_settings);
}

DestinationStatusBanner::DestinationStatusBanner(ExportDestinationManager& destination,
                                                 const AccessibilitySettings& settings, QWidget* parent)
    : DestinationStatusBanner(settings, parent)
{
    m_destination = &destination;
    // The list deduces one pointer type, so every signal in it needs the same class and signature.
    for (auto changed : {&ExportDestinationManager::statusChanged, &ExportDestinationManager::isValidatingChanged,
                         &ExportDestinationManager::isAvailableChanged, &ExportDestinationManager::isWritableChanged,
                         &ExportDestinationManager::selectedFolderURLChanged})
        connect(&destination, changed, this, &DestinationStatusBanner::refresh);
    connect(&destination.moveFeedback(), &MoveFeedback::noticeChanged, this, &DestinationStatusBanner::refresh);
    // Signals report only later changes, so the present state is read once here.
    refresh();
}

bool DestinationStatusBanner::isTransitioning() const
{
    return m_appear->isAnimating();
}

QString DestinationStatusBanner::message() const
{
    return m_content.message.value_or(QString());
}

void DestinationStatusBanner::refresh()
{
    // Needs m_destination, which only the constructor that makes these connections sets.
    setContent(Content::of(*m_destination));
}

void DestinationStatusBanner::setContent(Content content)
{
    m_content = std::move(content);
    // Without a new message the label keeps its old text, so the bar does not go blank while it
    // leaves. message() and the accessible name become empty at once.
    if (m_content.message)
        m_message->setText(*m_content.message);
    m_chooseFolder->setVisible(m_content.offersFolder);
    setAccessibleName(message());
    m_appear->setShown(m_content.message.has_value());
}

void DestinationStatusBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    SurfacePainter::paint(painter, {QRectF(rect()), 0}, SurfaceRole::bar, m_settings, devicePixelRatioF(), palette());
    SurfacePainter::paintBottomDivider(painter, QRectF(rect()), palette());
}

} // namespace lv
