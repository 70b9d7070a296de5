#pragma once

#include "swipe.h"

#include <QList>
#include <QString>

// One person's swipes in time order, read forward only; current() is the
// look-ahead record that the pairing rules peek at before consuming it.
class SwipeSource
{
public:
    virtual ~SwipeSource() = default;
    virtual bool atEnd() const = 0;
    // Only valid while not atEnd().
    virtual const Swipe &current() const = 0;
    virtual void next() = 0;
};

// Swipes held in memory, for tests and for callers that read the rows first.
class SwipeList final : public SwipeSource
{
public:
    explicit SwipeList(QList<Swipe> swipes) : m_swipes(std::move(swipes)) {}

    bool atEnd() const override { return m_pos >= m_swipes.size(); }
    const Swipe &current() const override { return m_swipes.at(m_pos); }
    void next() override { ++m_pos; }

private:
    QList<Swipe> m_swipes;
    qsizetype m_pos = 0;
};

// Parses a SYSTIME text ("YYYY-MM-DD HH:MM:SS[.zzz]") to a stamp cut to whole
// seconds; false when the text is no such time.
bool ParseSwipeTime(const QString &text, qint64 &stamp);
