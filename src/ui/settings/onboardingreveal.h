#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <QGraphicsOpacityEffect>

class QAbstractAnimation;
class QWidget;

namespace lv {

class RevealSymbol;

// The hidden and shown looks of the onboarding header's elements and the
// ease-out animation between them, each with its own duration and delay.
// Under reduce motion no animation is attached: the look changes at once.
class OnboardingReveal : public QObject {
    Q_OBJECT

public:
    struct Timing {
        int durationMs = 0;
        int delayMs = 0;
    };
    // What an element looks like while hidden; shown is opacity 1, scale 1, in place.
    struct HiddenLook {
        qreal scale = 1;
        qreal shift = 0;
    };

    using QObject::QObject;

    // `symbol` is the element itself when it scales or shifts, else null.
    void add(QWidget* element, RevealSymbol* symbol, HiddenLook hidden, Timing timing);
    void apply(bool revealed, bool reduceMotion);

    bool isRevealed() const { return m_revealed; }
    // The animations attached by the last change, running or not.
    const QList<QPointer<QAbstractAnimation>>& animations() const { return m_animations; }
    qreal opacity(const QWidget* element) const;

private:
    struct Element {
        QPointer<QWidget> widget;
        QPointer<RevealSymbol> symbol;
        // Only while the element is not fully shown: an effect left on a shown
        // label keeps drawing a stale, partly cut rendering after its layout moves.
        QPointer<QGraphicsOpacityEffect> effect;
        HiddenLook hidden;
        Timing timing;
    };

    static QGraphicsOpacityEffect* effect(Element& element, qreal opacity);
    static void dropEffect(Element& element);
    static void setLook(Element& element, bool revealed);
    QAbstractAnimation* animation(Element& element, bool revealed);

    QList<Element> m_elements;
    QList<QPointer<QAbstractAnimation>> m_animations;
    bool m_revealed = false;
};

} // namespace lv
