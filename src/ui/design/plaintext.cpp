/*
 * Escapes outside text for the two places where Qt would interpret it.
 */
#include "ui/design/plaintext.h"

#include <QTextDocument>

namespace lv::PlainText {

QString toolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // pre-wrap keeps line breaks and runs of spaces, which markup would collapse.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString buttonText(const QString& text)
{
    QString escaped = text;
    // "R&D" becomes "R&&D", which Qt draws as "R&D".
    return escaped.replace(u'&', QStringLiteral("&&"));
}

} // namespace lv::PlainText
