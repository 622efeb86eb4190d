/*
 * Compares, sorts and folds text by Unicode rules, with ICU for case folding and Qt for
 * normalization. Comparisons go through NFC, so composed and decomposed spellings of a character
 * count as equal, and ASCII text takes a shortcut that gives the same order.
 */
#include "platform/core/text.h"

#include <QList>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>

namespace lv {

namespace {

// Full Unicode case folding without a locale ("ß" folds to "ss"), which
// QString::toCaseFolded's one-to-one mapping cannot do.
QString foldCase(const QString& text)
{
    static_assert(sizeof(UChar) == sizeof(QChar));
    const auto fold = [&text](QString& target, UErrorCode& status) {
        return u_strFoldCase(reinterpret_cast<UChar*>(target.data()), static_cast<int32_t>(target.size()),
                             reinterpret_cast<const UChar*>(text.constData()), static_cast<int32_t>(text.size()),
                             U_FOLD_CASE_DEFAULT, &status);
    };
    // A first guess that usually fits. Ten "ß" get 10 + 5 + 4 = 19 units but fold to 20, so ICU
    // reports an overflow together with the length it needs, and the second pass runs with exactly
    // that.
    QString folded(text.size() + text.size() / 2 + 4, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = fold(folded, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        folded.resize(length);
        // Must be cleared, since ICU functions do nothing when handed a failed status.
        status = U_ZERO_ERROR;
        length = fold(folded, status);
    }
    if (U_FAILURE(status))
        return text.toCaseFolded();
    folded.truncate(length);
    return folded;
}

} // namespace

bool isAscii(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

QString nameComparisonKey(QStringView name)
{
    // NFC comes first so that both spellings fold alike, and again afterwards because folding can
    // leave text that is not in NFC.
    return nfc(foldCase(nfc(name)));
}

QString nfc(QStringView text)
{
    return text.toString().normalized(QString::NormalizationForm_C);
}

int compareUnicodeScalars(QStringView lhs, QStringView rhs)
{
    // ASCII is its own NFC form and its code units are its scalars: most ids
    // are ASCII, and sorts compare them many times each.
    if (isAscii(lhs) && isAscii(rhs)) {
        const int order = lhs.compare(rhs);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    // Surrogates make code units sort differently: U+10000 starts with 0xD800 and would come
    // before U+FF5E, though its scalar is larger.
    const QList<uint> left = nfc(lhs).toUcs4();
    const QList<uint> right = nfc(rhs).toUcs4();
    const auto order = std::lexicographical_compare_three_way(left.cbegin(), left.cend(), right.cbegin(), right.cend());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void sortByUnicodeScalars(QStringList& texts)
{
    // One text outside ASCII sends the whole list to the slower comparison.
    if (std::all_of(texts.cbegin(), texts.cend(), [](const QString& text) { return isAscii(text); })) {
        std::sort(texts.begin(), texts.end());
        return;
    }
    // Texts with the same NFC form compare equal, and std::sort promises no order among them.
    std::sort(texts.begin(), texts.end(),
              [](const QString& lhs, const QString& rhs) { return compareUnicodeScalars(lhs, rhs) < 0; });
}

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace lv
