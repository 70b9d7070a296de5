// punchkeep-readersim: PL and ZT series readers on pseudo-terminals, for trying
// the station without hardware and for its tests and benchmarks.

#include "readersimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("punchkeep-readersim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates PL and ZT series card readers on pseudo-terminals. Each READER is\n"
                       "pl or zt, optionally followed by :LINK, a path where a symbolic link to its\n"
                       "terminal is made (give that path to the station as the port's device).\n"
                       "Without READER arguments one PL reader is simulated.\n\n")
        + ReaderSimulator::commandHelp());
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("READER"), QStringLiteral("pl[:LINK] or zt[:LINK]"),
                                 QStringLiteral("[READER...]"));
    const QCommandLineOption script(QStringLiteral("script"),
                                    QStringLiteral("Run the commands of FILE instead of standard input."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption stay(QStringLiteral("stay"),
                                  QStringLiteral("Keep running when the commands end (until quit or a signal)."));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer no command."));
    const QCommandLineOption late(QStringLiteral("late"), QStringLiteral("Answer commands MS milliseconds late."),
                                  QStringLiteral("MS"));
    const QCommandLineOption ack(QStringLiteral("ack"),
                                 QStringLiteral("Acknowledge ZT table commands with B or G (default G)."),
                                 QStringLiteral("B|G"));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("PL status byte answering \"~?\" (hex, default F0)."),
                                    QStringLiteral("HEX"));
    const QCommandLineOption onTry(QStringLiteral("try"),
                                   QStringLiteral("Answer a command only on its N-th send in a row."),
                                   QStringLiteral("N"));
    const QCommandLineOption stopAfter(QStringLiteral("stop"),
                                       QStringLiteral("Answer the first N commands, then none."),
                                       QStringLiteral("N"));
    parser.addOptions({script, stay, silent, late, ack, status, onTry, stopAfter});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    ReaderSimulator simulator(out, err);

    QStringList readers = parser.positionalArguments();
    if (readers.isEmpty())
        readers << QStringLiteral("pl");
    for (const QString &reader : readers) {
        const QString kind = reader.section(QLatin1Char(':'), 0, 0).toLower();
        const QString link = reader.section(QLatin1Char(':'), 1);
        if (kind != QLatin1String("pl") && kind != QLatin1String("zt")) {
            err << "error: unknown reader " << reader << " (pl[:LINK] or zt[:LINK])" << Qt::endl;
            return 2;
        }
        if (!simulator.addReader(kind == QLatin1String("pl") ? ReaderPeer::Line::Pl : ReaderPeer::Line::Zt, link))
            return 1;
    }
    bool ok = true;
    const int lateMs = parser.isSet(late) ? parser.value(late).toInt(&ok) : 0;
    bool tryOk = true, stopOk = true;
    const int tryN = parser.isSet(onTry) ? parser.value(onTry).toInt(&tryOk) : 1;
    const int stopN = parser.isSet(stopAfter) ? parser.value(stopAfter).toInt(&stopOk) : -1;
    const QString ackByte = parser.value(ack);
    const int statusByte = parser.isSet(status) ? parser.value(status).toInt(&ok, 16) : 0xF0;
    if (!ok || !tryOk || !stopOk || tryN < 1 || (parser.isSet(stopAfter) && stopN < 0) || lateMs < 0
        || statusByte < 0 || statusByte > 0xFF
        || (parser.isSet(ack) && ackByte != QLatin1String("B") && ackByte != QLatin1String("G"))) {
        err << "error: bad option value" << Qt::endl;
        return 2;
    }
    for (ReaderPeer *peer : simulator.readers()) {
        if (parser.isSet(silent))
            peer->setAnswer(ReaderPeer::Answer::Silent);
        else if (parser.isSet(late))
            peer->setAnswer(ReaderPeer::Answer::Late, lateMs);
        if (parser.isSet(ack))
            peer->setAckByte(ackByte[0].toLatin1());
        peer->setStatusByte(quint8(statusByte));
        peer->setAnswerOnTry(tryN);
        peer->setAnswersLeft(stopN);
    }

    // Ctrl-C and kill end the simulator cleanly, so its links are removed.
    if (::pipe(signalPipe) == 0) {
        auto *signals = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(signals, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGHUP, onSignal);
    }
    QObject::connect(&simulator, &ReaderSimulator::finished, &app, [] { QCoreApplication::quit(); },
                     Qt::QueuedConnection);

    QSocketNotifier *input = nullptr;
    QByteArray pendingInput;
    if (parser.isSet(script)) {
        QFile file(parser.value(script));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            err << "error: " << file.fileName() << ": " << file.errorString() << Qt::endl;
            return 1;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines)
            simulator.enqueue(line);
        simulator.endOfInput(parser.isSet(stay));
    } else {
        input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, &app, [&] {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                input->setEnabled(false);
                if (!pendingInput.isEmpty())
                    simulator.enqueue(QString::fromUtf8(pendingInput));
                pendingInput.clear();
                simulator.endOfInput(parser.isSet(stay));
                return;
            }
            pendingInput.append(buffer, n);
            qsizetype end;
            while ((end = pendingInput.indexOf('\n')) >= 0) {
                simulator.enqueue(QString::fromUtf8(pendingInput.left(end)));
                pendingInput.remove(0, end + 1);
            }
        });
    }
    return app.exec();
}
