/*
 * Builds the first-run page and keeps it in step with the export destination, the record store and
 * the chosen options. The constructor assembles the intro header, two numbered steps and the
 * button row inside a scroll area, then connects the change signals. Those signals lead to
 * refresh, which computes an OnboardingExportActions and copies its title, enabled state and
 * blocked reason into the widgets. A press on the primary button computes that value again before
 * acting on it.
 */
#include "ui/settings/onboardingview.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "platform/core/pathnames.h"
#include "platform/system/accessibilitysettings.h"
#include "records/recordstorebase.h"
#include "ui/design/buttonlooks.h"
#include "ui/design/elidedlabel.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/settings/onboardingexportactions.h"
#include "ui/settings/onboardingexportoptions.h"
#include "ui/settings/onboardingintroheader.h"
#include "ui/settings/settingslabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv {

namespace {

// The step's number, white on an accent circle.
class StepNumber : public QWidget {
public:
    StepNumber(int number, QWidget* parent)
        : QWidget(parent)
        , m_number(QString::number(number))
    {
        setFixedSize(28, 28);
        setFont(Typography::font(Typography::Style::headline));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The accent is read at each paint, so a repaint picks up a changed palette.
        painter.setBrush(LvPalette::accent(palette()));
        painter.drawEllipse(rect());
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};

QLabel* headline(const QString& text, QWidget* parent)
{
    return styledLabel(text, Typography::Style::headline, parent);
}

} // namespace

OnboardingView::OnboardingView(Services services, bool revealsIntro, std::function<void()> onSkip, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_revealsIntro(revealsIntro)
    , m_onSkip(std::move(onSkip))
{
    setMinimumSize(kMinimumSize);
    // The reduce-motion setting serves as both flags: with it on, the header is built already
    // shown and without animation; otherwise it starts hidden and waits for showEvent.
    m_header = new OnboardingIntroHeader(reduceMotion(), reduceMotion(), this);
    auto* steps = new QWidget(this);
    // The side margins leave 360 of the 440 pixels; the 28-pixel number and the 12-pixel gap then
    // leave 320 for a step's content.
    steps->setFixedWidth(440);
    auto* stepsLayout = new QVBoxLayout(steps);
    stepsLayout->setContentsMargins(40, 0, 40, 0);
    stepsLayout->setSpacing(16);
    stepsLayout->addWidget(stepRow(1, destinationStep()));
    stepsLayout->addWidget(stepRow(2, optionsStep()));
    m_caption = styledLabel(QString(), Typography::Style::caption, this, true);
    m_caption->setAlignment(Qt::AlignHCenter);
    m_caption->setFixedWidth(440);

    // Needs no parent, because setWidget below hands the page to the scroll area, which then owns
    // it.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    // This stretch and the one at the end share the spare height and so centre the content; in a
    // low window they shrink to nothing and the page scrolls.
    layout->addStretch(1);
    layout->addWidget(m_header);
    layout->addWidget(steps, 0, Qt::AlignHCenter);
    layout->addWidget(actionsRow(), 0, Qt::AlignHCenter);
    layout->addWidget(m_caption, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    m_scroll = new QScrollArea(this);
    // Lets the page grow with the viewport, which is where the two stretches get their spare
    // height.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(page);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);

    ExportDestinationManager* destination = &m_services.destination;
    // The signals fit one list because they share a single member-function type; one with other
    // parameters would need its own connect.
    for (auto signal : {&ExportDestinationManager::selectedFolderURLChanged, &ExportDestinationManager::statusChanged,
                        &ExportDestinationManager::isValidatingChanged, &ExportDestinationManager::isAvailableChanged,
                        &ExportDestinationManager::isWritableChanged})
        connect(destination, signal, this, &OnboardingView::refresh);
    connect(&m_services.timelineStore, &RecordStoreBase::stateChanged, this, &OnboardingView::refresh);
    connect(m_options, &OnboardingExportOptions::changed, this, &OnboardingView::refresh);
    // Sets the first state. It must follow the steps, the action row and the caption, since it
    // reads m_options and writes to the buttons and labels made there.
    refresh();
}

OnboardingView::~OnboardingView() = default;

// Adding the content to the row's layout reparents it from the view to the row.
QWidget* OnboardingView::stepRow(int number, QWidget* content)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new StepNumber(number, row), 0, Qt::AlignTop);
    layout->addWidget(content, 1);
    return row;
}

QWidget* OnboardingView::destinationStep()
{
    auto* step = new QWidget(this);
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(headline(QStringLiteral("Select an export destination"), step));
    m_folderRow = new QWidget(step);
    auto* folderLayout = new QHBoxLayout(m_folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(6);
    auto* check = new SymbolView(QStringLiteral("checkmark.circle.fill"), 16, m_folderRow);
    check->setColour(LvPalette::green());
    check->setAccessibleName(QStringLiteral("Export destination selected"));
    m_folderName = new ElidedLabel(m_folderRow);
    m_folderName->setElideMode(Qt::ElideMiddle);
    folderLayout->addWidget(check);
    folderLayout->addWidget(m_folderName, 1);
    m_changeFolder = new QPushButton(QStringLiteral("Change…"), step);
    m_chooseFolder = new QPushButton(QStringLiteral("Choose Folder…"), step);
    m_chooseFolder->setDefault(true);
    ButtonLooks::makeProminent(*m_chooseFolder);
    // Both buttons open the same chooser; refresh shows only one of them at a time.
    for (QPushButton* button : {m_changeFolder, m_chooseFolder})
        connect(button, &QPushButton::clicked, this, &OnboardingView::chooseFolder);
    layout->addWidget(m_folderRow);
    layout->addWidget(m_changeFolder, 0, Qt::AlignLeft);
    layout->addWidget(m_chooseFolder, 0, Qt::AlignLeft);
    return step;
}

QWidget* OnboardingView::optionsStep()
{
    auto* step = new QWidget(this);
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(headline(QStringLiteral("Choose what to export"), step));
    m_options = new OnboardingExportOptions(step);
    layout->addWidget(m_options);
    return step;
}

QWidget* OnboardingView::actionsRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_skip = new QPushButton(QStringLiteral("Skip"), row);
    m_skip->setFlat(true);
    m_primary = new QPushButton(row);
    m_primary->setObjectName(QStringLiteral("onboarding-export-primary"));
    m_primary->setDefault(true);
    ButtonLooks::makeProminent(*m_primary);
    layout->addWidget(m_skip);
    layout->addWidget(m_primary);
    connect(m_skip, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (m_onSkip)
            m_onSkip();
    });
    connect(m_primary, &QPushButton::clicked, this, &OnboardingView::pressPrimary);
    return row;
}

bool OnboardingView::reduceMotion() const
{
    return m_services.accessibility.reduceMotion();
}

// Computed afresh from the live services and options on each call, so the result is a snapshot
// that later changes do not reach. It needs m_options to exist.
OnboardingExportActions OnboardingView::actions() const
{
    return OnboardingExportActions::of(m_services.destination, m_services.timelineStore.state(), m_options->exportAll(),
                                       m_options->includeOriginals(), m_options->convertHEICToJPEG());
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the page reappears, so the flag limits the reveal to the
    // first one.
    if (!m_revealsIntro || m_introRevealed)
        return;
    m_introRevealed = true;
    m_header->setRevealed(true, reduceMotion());
}

void OnboardingView::chooseFolder()
{
    // The lambda captures the destination and not the view. The task yields no value: a new folder
    // reaches the page through the destination's signals and refresh. Another click replaces the
    // stored handle.
    m_choosing = spawn([destination = &m_services.destination]() -> Task<void> {
        Task<void> choosing = destination->chooseFolder();
        co_await std::move(choosing);
    });
}

void OnboardingView::pressPrimary()
{
    // Evaluated again at the click, so the decision rests on the present state and not on what
    // refresh last saw.
    const OnboardingExportActions current = actions();
    if (current.isPrimaryEnabled())
        current.pressPrimary(m_services.exports, m_services.destination, m_onSkip);
}

void OnboardingView::refresh()
{
    const std::optional<QString> folder = m_services.destination.selectedFolderURL();
    // With a folder chosen, its row and the Change button are visible; without one, only the
    // Choose Folder button is.
    m_folderRow->setVisible(folder.has_value());
    m_changeFolder->setVisible(folder.has_value());
    m_chooseFolder->setVisible(!folder.has_value());
    m_folderName->setText(folder ? lastPathComponent(*folder) : QString());
    const OnboardingExportActions current = actions();
    m_primary->setText(current.primaryTitle());
    m_primary->setEnabled(current.isPrimaryEnabled());
    // An empty reason means there is nothing to explain: the tooltip is cleared and the hidden
    // caption takes no room in the layout.
    const QString reason = current.blockedReason();
    m_primary->setToolTip(reason);
    m_caption->setText(reason);
    m_caption->setVisible(!reason.isEmpty());
}

} // namespace lv
