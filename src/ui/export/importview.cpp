/*
 * Runs the import sheet, a window-modal dialog that follows the services' state. The constructor
 * builds all widgets once, connects the services' signals to refresh and draws the first state.
 * Each refresh reads a new snapshot, hides the widgets that vary, and lets the function for the
 * current state show its own. Buttons call the services, whose signals lead back to refresh. While
 * the previous backup is missing, reject and closeEvent keep the sheet open, and dismiss is the
 * way past them.
 */
#include "ui/export/importview.h"

#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "persistence/autoexport/autosyncclock.h"
#include "platform/async/spawn.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "ui/design/buttonlooks.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"
#include "ui/export/importsummarybox.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

using State = ImportPresentation::State;

constexpr int kWidth = 420;
// The wait between closing the sheet and starting the export, passed to the clock by
// exportRemaining.
constexpr double kExportRemainingDelay = 0.3;

QLabel* centredLabel(Typography::Style style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(style));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// Changes a copy of the label's palette, so only the text role differs and the other colours stay
// as they were.
void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Push buttons in a QDialog are auto-default unless told otherwise, which would let Qt pick one
// for Enter. Turning it off leaves that choice to build.
QPushButton* button(const QString& text, QWidget* parent)
{
    auto* made = new QPushButton(text, parent);
    made->setAutoDefault(false);
    return made;
}

} // namespace

ImportView::ImportView(AppEnvironment environment, std::function<void()> onChooseAnotherFolder, QWidget* parent)
    : QDialog(parent)
    , m_environment(std::move(environment))
    , m_onChooseAnotherFolder(std::move(onChooseAnotherFolder))
{
    setWindowTitle(u"Import Existing Backup"_qs);
    setWindowModality(Qt::WindowModal);
    setObjectName(u"import-sheet"_qs);
    // build must come first, because refresh uses the widgets it creates. The explicit refresh is
    // needed because signals report only later changes, not the state the sheet opens in.
    build();
    observe();
    refresh();
}

ImportView::~ImportView() = default;

void ImportView::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    // Keeps the dialog at its layout's size hint, so it grows and shrinks as refresh hides and
    // shows widgets, and the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_symbol = new SymbolView(QString(), 36, this);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_title = centredLabel(Typography::Style::headline, this);
    m_message = centredLabel(Typography::Style::body, this);
    m_progress = new QProgressBar(this);
    // An empty range makes the bar a busy indicator; the counts appear in the message text
    // instead.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(300);
    m_summary = new ImportSummaryBox(this);
    m_recognized = centredLabel(Typography::Style::caption, this);
    m_collectionsSkipped = centredLabel(Typography::Style::caption, this);
    // This text and its colour never change, so they are set once here, and showComplete decides
    // only whether the label is visible.
    m_collectionsSkipped->setText(u"Album and Favorites history wasn’t rebuilt because it isn’t available. Resolve "
                                  u"the export history alert, then import again."_qs);
    setTextColour(m_collectionsSkipped, LvPalette::orange());
    m_hint = centredLabel(Typography::Style::caption, this);
    m_error = centredLabel(Typography::Style::caption, this);
    setTextColour(m_error, LvPalette::orange());
    for (QWidget* widget : std::initializer_list<QWidget*>{m_title, m_message})
        layout->addWidget(widget);
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_summary, m_recognized, m_collectionsSkipped, m_hint, m_error})
        layout->addWidget(widget);
    // One width for all the text and the summary box makes long sentences wrap at the same place
    // in every state.
    for (QLabel* label : {m_title, m_message, m_recognized, m_collectionsSkipped, m_hint, m_error})
        label->setFixedWidth(kWidth);
    m_summary->setFixedWidth(kWidth);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch();
    m_cancel = button(u"Cancel"_qs, this);
    m_close = button(u"Close"_qs, this);
    m_retry = button(u"Retry"_qs, this);
    m_useAsNewFolder = button(u"Use as New Folder"_qs, this);
    m_chooseAnother = button(u"Choose Another Folder…"_qs, this);
    m_exportRemaining = button(u"Export Remaining"_qs, this);
    // Enter presses this button only while it is visible, which is in the missing-backup state;
    // elsewhere refresh keeps it hidden.
    m_chooseAnother->setDefault(true);
    ButtonLooks::makeProminent(*m_exportRemaining);
    for (QPushButton* each : {m_cancel, m_close, m_retry, m_useAsNewFolder, m_chooseAnother, m_exportRemaining})
        buttons->addWidget(each);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &ImportView::cancelImport);
    connect(m_close, &QPushButton::clicked, this, &ImportView::dismiss);
    connect(m_retry, &QPushButton::clicked, this, &ImportView::retryImport);
    connect(m_useAsNewFolder, &QPushButton::clicked, this, &ImportView::useAsNewFolder);
    // The handler doesn't close the sheet itself. A newly selected folder reaches it through the
    // destination signals connected in observe.
    connect(m_chooseAnother, &QPushButton::clicked, this, [this] {
        if (m_onChooseAnotherFolder)
            m_onChooseAnotherFolder();
    });
    connect(m_exportRemaining, &QPushButton::clicked, this, &ImportView::exportRemaining);
}

// A value read by Inputs::read must have a signal here that announces its change, or the sheet
// goes on showing the old one. When you add a field to Inputs, check this list too. The
// connections end with the view, since it is their receiver.
void ImportView::observe()
{
    ExportManager* manager = m_environment.exportManager;
    // The signals in this braced list must share one member pointer type for auto to be deduced,
    // so a signal with different parameters needs its own connect.
    for (auto signal : {&ExportManager::isImportingChanged, &ExportManager::importStageChanged,
                        &ExportManager::importFailureChanged, &ExportManager::previousBackupMissingChanged,
                        &ExportManager::importResultChanged, &ExportManager::isRunningChanged,
                        &ExportManager::queueCountChanged, &ExportManager::isPreparingExportChanged})
        connect(manager, signal, this, &ImportView::refresh);
    // The list type is spelled out because the two stores are different classes, and the signal
    // comes from their common base.
    for (RecordStoreBase* store : std::initializer_list<RecordStoreBase*>{m_environment.exportRecordStore,
                                                                          m_environment.collectionExportRecordStore})
        connect(store, &RecordStoreBase::stateChanged, this, &ImportView::refresh);
    ExportDestinationManager* destination = m_environment.exportDestinationManager;
    for (auto signal : {&ExportDestinationManager::selectedFolderURLChanged, &ExportDestinationManager::statusChanged,
                        &ExportDestinationManager::isAvailableChanged, &ExportDestinationManager::isWritableChanged,
                        &ExportDestinationManager::isValidatingChanged})
        connect(destination, signal, this, &ImportView::refresh);
}

void ImportView::refresh()
{
    const ImportPresentation::Inputs inputs = ImportPresentation::Inputs::read(m_environment);
    m_state = ImportPresentation::state(inputs);
    // Everything is hidden first, so a state's function names only what it needs and nothing is
    // left over from the previous state. A new widget that varies by state belongs in this list.
    // The symbol and title are left out because each state sets both.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_progress, m_summary, m_recognized, m_collectionsSkipped,
                                                           m_hint, m_error, m_cancel, m_close, m_retry,
                                                           m_useAsNewFolder, m_chooseAnother, m_exportRemaining})
        widget->hide();
    // The message is shown by default; the states without one, noBackupFound and complete, hide it
    // again.
    m_message->show();
    showState(inputs);
}

// Needs the same inputs that m_state was computed from, because the functions below dereference
// the failure or the result on the strength of that state.
void ImportView::showState(const ImportPresentation::Inputs& inputs)
{
    switch (m_state) {
    case State::importing:
        showImporting(inputs);
        return;
    case State::failed:
    case State::stopped:
        showFailedOrStopped(inputs);
        return;
    case State::noBackupFound:
        setSymbol(u"info.circle"_qs, LvPalette::secondary(palette()));
        m_title->setText(u"No Lumvale backup found in this folder"_qs);
        m_message->hide();
        m_close->show();
        return;
    case State::previousBackupMissing:
        showPreviousBackupMissing(inputs);
        return;
    case State::complete:
        showComplete(inputs);
        return;
    }
}

void ImportView::showImporting(const ImportPresentation::Inputs& inputs)
{
    setSymbol(u"arrow.triangle.2.circlepath"_qs, LvPalette::accent(palette()));
    m_title->setText(u"Importing Existing Backup"_qs);
    // The message label is shared between states, so each one that shows it sets font and colour
    // again; otherwise the smaller, dimmer style used here would carry over into a failure.
    m_message->setFont(Typography::font(Typography::Style::subheadline));
    setTextColour(m_message, LvPalette::secondary(palette()));
    m_message->setText(ImportPresentation::stageText(inputs.importStage));
    m_progress->show();
    m_cancel->show();
}

void ImportView::showFailedOrStopped(const ImportPresentation::Inputs& inputs)
{
    const bool failed = m_state == State::failed;
    setSymbol(failed ? u"exclamationmark.triangle"_qs : u"info.circle"_qs,
              failed ? LvPalette::orange() : LvPalette::secondary(palette()));
    m_title->setText(failed ? u"Import Failed"_qs : u"Import Stopped"_qs);
    m_message->setFont(Typography::font(Typography::Style::body));
    setTextColour(m_message, LvPalette::primary(palette()));
    // The failed state is chosen only when importFailure holds a value, so it can be dereferenced
    // here.
    m_message->setText(failed ? inputs.importFailure->message : u"No import is running."_qs);
    m_hint->setText(ImportPresentation::recoveryHint(inputs));
    setTextColour(m_hint, LvPalette::secondary(palette()));
    m_hint->show();
    m_close->show();
    m_retry->show();
    // Retry stays visible but disabled while its conditions don't hold. A signal from one of the
    // services runs refresh, which enables it once they do.
    m_retry->setEnabled(ImportPresentation::canRetryImport(inputs));
}

// Neither Close nor Cancel is shown here, in keeping with reject and closeEvent: the question has
// to be answered with one of the two folder buttons.
void ImportView::showPreviousBackupMissing(const ImportPresentation::Inputs& inputs)
{
    setSymbol(u"questionmark.folder"_qs, LvPalette::orange());
    m_title->setText(u"This Folder Doesn’t Contain Your Previous Backup"_qs);
    m_message->setFont(Typography::font(Typography::Style::body));
    setTextColour(m_message, LvPalette::primary(palette()));
    m_message->setText(ImportPresentation::previousBackupMessage(inputs.selectedFolder));
    // Kept in a member rather than in the snapshot, so the message from a failed attempt survives
    // refreshes until useAsNewFolder sets it again.
    m_error->setText(m_newFolderError.value_or(QString()));
    m_error->setVisible(m_newFolderError.has_value());
    m_useAsNewFolder->show();
    // Without a callback the button would do nothing, so it isn't offered.
    m_chooseAnother->setVisible(bool(m_onChooseAnotherFolder));
}

void ImportView::showComplete(const ImportPresentation::Inputs& inputs)
{
    // The complete state means that importResult holds a value.
    const ImportReport& report = *inputs.importResult;
    const qint64 total = ImportPresentation::recognizedTotal(report);
    // The green check needs at least one recognized file. With a total of 0 the import still
    // counts as complete, but it gets the neutral symbol, and the sentence about skipped files is
    // hidden below.
    if (total > 0)
        setSymbol(u"checkmark.circle.fill"_qs, LvPalette::green());
    else
        setSymbol(u"info.circle.fill"_qs, QColor(0x0a, 0x84, 0xff));
    m_title->setText(u"Import Complete"_qs);
    m_message->hide();
    m_summary->setRows(ImportPresentation::rows(report));
    m_summary->show();
    m_recognized->setText(ImportPresentation::recognizedText(total));
    setTextColour(m_recognized, LvPalette::secondary(palette()));
    m_recognized->setVisible(total > 0);
    m_collectionsSkipped->setVisible(report.collectionsSkipped);
    const ImportPresentation::ExportRemainingStatus status = ImportPresentation::exportRemainingStatus(inputs);
    m_close->show();
    m_exportRemaining->show();
    m_exportRemaining->setEnabled(status.isEnabled());
    // The tooltip explains why the button is disabled. When it is enabled the help text is empty,
    // which clears an earlier explanation.
    m_exportRemaining->setToolTip(status.helpText);
}

void ImportView::setSymbol(const QString& symbol, const QColor& colour)
{
    m_symbol->setSymbol(symbol);
    m_symbol->setColour(colour);
}

QString ImportView::title() const
{
    return m_title->text();
}

// isHidden tells whether the label itself was hidden. isVisible would also be false while the
// sheet isn't on screen yet, and the text would be lost.
QString ImportView::message() const
{
    return m_message->isHidden() ? QString() : m_message->text();
}

// Gives the label's text whether or not it is showing, so after a failure it keeps that hint in
// states that don't set a new one.
QString ImportView::hint() const
{
    return m_hint->text();
}

const QList<ImportPresentation::Row>& ImportView::rows() const
{
    return m_summary->rows();
}

// Escape arrives here. The manager is asked directly, so the answer is current rather than the one
// from the last refresh.
void ImportView::reject()
{
    if (m_environment.exportManager->previousBackupMissing())
        return;
    QDialog::reject();
}

void ImportView::closeEvent(QCloseEvent* event)
{
    if (m_environment.exportManager->previousBackupMissing()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Calls the base class by name to pass over the override above, so the sheet can close even while
// the manager still reports the previous backup missing.
void ImportView::dismiss()
{
    QDialog::reject();
}

void ImportView::cancelImport()
{
    m_environment.exportManager->importCoordinator().cancelImport();
    dismiss();
}

void ImportView::retryImport()
{
    // Conditions may have changed since the button was last enabled, so they are read again at the
    // press.
    if (ImportPresentation::canRetryImport(ImportPresentation::Inputs::read(m_environment)))
        m_environment.exportManager->importCoordinator().startImport(false, false);
}

void ImportView::useAsNewFolder()
{
    // The sheet or the manager may be gone by the time the wait ends, so both are held by QPointer
    // and checked before use.
    spawn([self = QPointer(this), destination = m_environment.exportDestinationManager,
           manager = QPointer(m_environment.exportManager)]() -> Task<void> {
        Task<std::optional<bool>> startingOver = destination->startOverWithSelectedFolder();
        const std::optional<bool> outcome = co_await std::move(startingOver);
        if (!self || !manager)
            co_return;
        self->m_newFolderError = manager->folderSelectionMessage(outcome);
        // Comparing the optional with false matches only a value of false, which closes the sheet.
        // An empty optional or true goes on to the refresh.
        if (outcome == false) {
            self->dismiss();
            co_return;
        }
        // m_newFolderError is the sheet's own value and no signal announces it, so the refresh has
        // to be called here.
        self->refresh();
    });
}

void ImportView::exportRemaining()
{
    // The sheet closes first and the export starts after the delay. The callback holds only the
    // manager, so it doesn't depend on the sheet still existing, and it does nothing if the
    // manager is gone.
    dismiss();
    m_environment.clock->schedule(kExportRemainingDelay, [manager = QPointer(m_environment.exportManager)] {
        if (manager)
            manager->startExportAll();
    });
}

} // namespace lv
