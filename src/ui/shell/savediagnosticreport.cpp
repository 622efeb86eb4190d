/*
 * Builds a plain-text diagnostic report, then lets the user choose where it goes. The text is
 * complete before the panel opens and travels inside the panel's fileSelected handler, which
 * writes it to a temporary neighbour and has the replacer move that over the chosen path. A
 * failure during the write comes back as an exception and ends in a window-modal warning.
 */
#include "ui/shell/savediagnosticreport.h"

#include "app/diagnosticreporter.h"
#include "destination/exportdestinationmanager.h"
#include "persistence/files/atomicfilereplacing.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "platform/core/error.h"
#include "platform/core/errorsignature.h"
#include "platform/core/pathnames.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimeZone>
#include <QUuid>

namespace lv {

namespace {

void showSaveFailure(QWidget& window, const std::exception& error)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Could not save diagnostic report"),
                                  QStringLiteral("Could not save diagnostic report"), QMessageBox::Ok, &window);
    alert->setInformativeText(describeError(error));
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

void addMessage(QFileDialog& dialog, const QString& message)
{
    auto* label = new QLabel(message, &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // rowCount() is one past the last row index, so the label gets a new bottom row across the
    // full width: with 4 rows, row 4.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

QString diagnosticReportFileName(Date now)
{
    // floor() rounds towards the earlier second, also before 1970: 7.9 gives 7 and -0.5 gives -1.
    // UTC has to match the literal Z in the name, and hyphens stand in for colons, which Windows
    // forbids in file names.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(std::floor(now.unixSeconds())), QTimeZone::utc());
    return QStringLiteral("lumvale-diagnostic-") + time.toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss'Z'"))
        + QStringLiteral(".txt");
}

void writeDiagnosticReport(const QString& text, const QString& path, const AtomicFileReplacing& replacer)
{
    // For /a/r.txt this gives a hidden name in /a: .r.txt. followed by a fresh UUID and .tmp.
    // Staying in the same folder normally keeps both on one volume, where a file can be renamed
    // into place.
    const QString temporary = parentPath(path) + QStringLiteral("/.") + lastPathComponent(path) + u'.'
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    QFile file(temporary);
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure, and flush() brings out errors that buffering would hide
    // until close().
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        // Read before remove(), which resets the file's error.
        const QString reason = file.errorString();
        file.remove();
        throw Error::posix(EIO, reason, path);
    }
    file.close();
    try {
        replacer.replaceItem(temporary, path);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
}

QFileDialog* saveDiagnosticReport(QWidget& window, const DiagnosticReportSources& sources,
                                  const AtomicFileReplacing& replacer, const BundleInfo& bundle, Date now)
{
    // The same `now` dates the report and names the file, so the two agree however long the panel
    // stays open.
    const QString text = DiagnosticReporter({sources.timelineStore, sources.collectionStore,
                                             sources.destinationManager.identity().stableId,
                                             bundle.shortVersionOrUnknown(), bundle.buildNumberOrUnknown(),
                                             sources.photoChangeAdapter.lastCatchUpSummary(), [now] { return now; }})
                             .makeReport();
    auto* dialog = new QFileDialog(&window, QStringLiteral("Save Diagnostic Report"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Plain text (*.txt)"));
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
    dialog->selectFile(diagnosticReportFileName(now));
    addMessage(*dialog, QStringLiteral("The report includes file names, album names and error messages. Review it "
                                       "before posting it anywhere public."));
    // The handler owns a copy of the text but only points at the replacer, which must therefore
    // live until the panel is gone. It catches errors itself, because Qt does not support
    // exceptions passing through signal delivery.
    QObject::connect(dialog, &QFileDialog::fileSelected, &window,
                     [window = &window, text, replacer = &replacer](const QString& path) {
                         if (path.isEmpty())
                             return;
                         try {
                             writeDiagnosticReport(text, path, *replacer);
                         } catch (const std::exception& error) {
                             showSaveFailure(*window, error);
                         }
                     });
    dialog->open();
    return dialog;
}

} // namespace lv
