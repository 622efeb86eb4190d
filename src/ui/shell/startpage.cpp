/*
 * Lays out the page in three boxes for the library, the export folder and the export, and keeps
 * them in step with the model. Clicks go straight to the model's methods; the model answers with
 * its changed signal, and refresh then reads every text, visibility and enabled state afresh. The
 * page holds no state of its own besides its widgets.
 */
#include "ui/shell/startpage.h"

#include "ui/shell/startpagemodel.h"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Folder paths and file names reach these labels. As plain text, a name containing markup
    // characters is shown literally instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QGroupBox* section(const QString& title, QVBoxLayout* into)
{
    // The box starts without a parent; adding it to the page's installed layout makes it a child
    // of the page.
    auto* box = new QGroupBox(title);
    into->addWidget(box);
    return box;
}

} // namespace

StartPage::StartPage(StartPageModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(16);
    auto* heading = new QLabel(QStringLiteral("Back up your photo library"), this);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);

    QGroupBox* library = section(QStringLiteral("Photo Library"), layout);
    auto* libraryLayout = new QVBoxLayout(library);
    m_access = plainLabel(library);
    m_library = plainLabel(library);
    m_allowAccess = new QPushButton(QStringLiteral("Allow Access…"), library);
    libraryLayout->addWidget(m_access);
    libraryLayout->addWidget(m_library);
    libraryLayout->addWidget(m_allowAccess, 0, Qt::AlignLeft);

    QGroupBox* destination = section(QStringLiteral("Export Folder"), layout);
    auto* destinationLayout = new QHBoxLayout(destination);
    m_destination = plainLabel(destination);
    m_chooseFolder = new QPushButton(QStringLiteral("Choose Folder…"), destination);
    destinationLayout->addWidget(m_destination, 1);
    destinationLayout->addWidget(m_chooseFolder, 0, Qt::AlignTop);

    QGroupBox* exporting = section(QStringLiteral("Export"), layout);
    auto* exportLayout = new QVBoxLayout(exporting);
    m_exportAll = new QPushButton(QStringLiteral("Export All"), exporting);
    m_exportAll->setDefault(true);
    m_progressBar = new QProgressBar(exporting);
    // A thousand steps, matched by the factor in refresh; change both together.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progress = plainLabel(exporting);
    exportLayout->addWidget(m_exportAll, 0, Qt::AlignLeft);
    exportLayout->addWidget(m_progressBar);
    exportLayout->addWidget(m_progress);
    layout->addStretch(1);

    connect(m_allowAccess, &QPushButton::clicked, &m_model, &StartPageModel::requestAccess);
    connect(m_chooseFolder, &QPushButton::clicked, &m_model, &StartPageModel::chooseFolder);
    connect(m_exportAll, &QPushButton::clicked, &m_model, &StartPageModel::exportAll);
    connect(&m_model, &StartPageModel::changed, this, &StartPage::refresh);
    // The model may have changed before the connection was made, so the first state is read
    // directly.
    refresh();
}

void StartPage::showEvent(QShowEvent* event)
{
    // Runs on every show, for instance after the window was hidden; the model ignores all but the
    // first appearance.
    QWidget::showEvent(event);
    m_model.appear();
}

void StartPage::refresh()
{
    m_access->setText(m_model.accessText());
    // Offered only while the question is open. Once it is answered, either way, the button goes
    // away.
    m_allowAccess->setVisible(m_model.access() == StartPageModel::Access::notDetermined);
    m_library->setText(m_model.libraryText());
    m_destination->setText(m_model.destinationText());
    m_chooseFolder->setEnabled(m_model.canChooseFolder());
    m_exportAll->setEnabled(m_model.canExportAll());
    const QString progress = m_model.progressText();
    m_progress->setText(progress);
    // An empty label would still take up space in the layout, so it is hidden.
    m_progress->setVisible(!progress.isEmpty());
    const std::optional<double> fraction = m_model.progressFraction();
    m_progressBar->setVisible(fraction.has_value());
    // A fraction of 0.375 sets 375. Without a fraction the hidden bar goes back to 0 and shows no
    // old value at the next run.
    m_progressBar->setValue(int(fraction.value_or(0) * 1000));
}

} // namespace lv
