#pragma once

#include "readerpeer.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

// Runs simulator command lines against a set of reader peers and prints every
// frame exchanged, with a time stamp. Lines are queued: "wait" pauses the queue.
class ReaderSimulator : public QObject
{
    Q_OBJECT

public:
    ReaderSimulator(QTextStream &out, QTextStream &err, QObject *parent = nullptr);

    // Adds reader number readers().size() + 1 on a new pseudo-terminal.
    bool addReader(ReaderPeer::Line line, const QString &linkPath);
    const QList<ReaderPeer *> &readers() const { return m_readers; }

    void enqueue(const QString &line);
    // No more lines will come; finished() follows once the queue is done.
    void endOfInput(bool stay);

    static QString commandHelp();

Q_SIGNALS:
    void finished();

private:
    void runQueue();
    bool execute(const QString &line);
    void print(int reader, const QString &direction, const QByteArray &bytes, const QString &meaning);
    void finishIfDone();

    QTextStream &m_out;
    QTextStream &m_err;
    QList<ReaderPeer *> m_readers;
    int m_current = 0;
    QStringList m_queue;
    QTimer m_wait;
    bool m_inputEnded = false;
    bool m_stay = false;
    bool m_quit = false;
};
