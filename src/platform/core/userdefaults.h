#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace lv {

// Settings under fixed keys. valueChanged is emitted only when a stored value
// really changes (an equal write is silent).
class UserDefaults : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QVariant value(const QString& key) const = 0;
    // An invalid QVariant removes the key.
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void removeValue(const QString& key) = 0;
    virtual QStringList keys() const = 0;

    bool contains(const QString& key) const;
    bool boolValue(const QString& key, bool fallback = false) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    qint64 integerValue(const QString& key, qint64 fallback = 0) const;
    QByteArray dataValue(const QString& key, const QByteArray& fallback = {}) const;

signals:
    void valueChanged(const QString& key);

protected:
    // Whether a write of `next` over `previous` changes what a reader sees.
    static bool isSameValue(const QVariant& previous, const QVariant& next);
};

} // namespace lv
