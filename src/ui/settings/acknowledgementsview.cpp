/*
 * Shows a licence file as read-only text in a dialog of fixed size, or a set message when the file
 * can't be used. The constructor calls readLicence once, so later changes to the file don't appear
 * in an open dialog.
 */
#include "ui/settings/acknowledgementsview.h"

#include "ui/settings/settingslabels.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace lv {

AcknowledgementsView::AcknowledgementsView(const QString& licencePath, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Acknowledgements"));
    setFixedSize(300, 420);
    QLabel* title = styledLabel(QStringLiteral("Acknowledgements"), Typography::Style::title2, this);
    QFont semibold = title->font();
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    QLabel* sentence = styledLabel(QStringLiteral("Lumvale is free software under the GNU General Public License, "
                                                  "version 3 or later. It is built on the open-source libraries "
                                                  "below, each under its own licence."),
                                   Typography::Style::callout, this, true);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size, so the caption size is put on it.
    mono.setPointSizeF(Typography::font(Typography::Style::caption).pointSizeF());
    m_text->setFont(mono);
    m_text->document()->setDocumentMargin(12);
    m_text->setPlainText(readLicence(licencePath).value_or(QString::fromLatin1(kMissingText)));
    auto* buttons = new QDialogButtonBox(this);
    // The reject role sends Done down the same path as the Escape key, through QDialog::reject.
    m_done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(sentence);
    layout->addWidget(m_text, 1);
    layout->addWidget(buttons);
}

std::optional<QString> AcknowledgementsView::readLicence(const QString& path)
{
    // Tested before opening, so a directory or a pipe is turned down without being opened.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asking for one byte over the bound tells a file of exactly 8388608 bytes, which passes, from
    // a longer one, without reading the rest.
    const QByteArray bytes = file.read(kMaximumLicenceSize + 1);
    if (bytes.size() > kMaximumLicenceSize)
        return std::nullopt;
    // Stateless makes a character cut off at the end of the data an error instead of a remainder
    // kept for another call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Meaningful only after the conversion to QString above, which is what runs the decoder. An
    // empty file has no error and gives an empty string, not nullopt.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace lv
