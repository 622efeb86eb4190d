#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

namespace lv {

// The one key for comparing names: equal for names that differ only in letter
// case or Unicode composition.
QString nameComparisonKey(QStringView name);

QString nfc(QStringView text);
// ASCII text is its own NFC form and its code units are its scalars.
bool isAscii(QStringView text);

// Orders by Unicode scalar values of the NFC forms (not by UTF-16 code units):
// negative, zero or positive.
int compareUnicodeScalars(QStringView lhs, QStringView rhs);
// Sorts in compareUnicodeScalars's order.
void sortByUnicodeScalars(QStringList& texts);

// 36 characters, upper case, no braces.
QString uuidText(const QUuid& uuid);

} // namespace lv
