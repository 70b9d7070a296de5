// punchkeep-central: sets up and inspects the central server that several
// stations share, from a shell on any machine that reaches it.
#include "centralcommand.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

namespace {

QString usage(const QList<CentralCommand> &commands)
{
    QString text = QStringLiteral("Usage: punchkeep-central COMMAND ARGUMENTS\n\nCommands:\n");
    for (const CentralCommand &c : commands)
        text += QStringLiteral("  %1 %2\n      %3\n").arg(c.name, c.arguments, c.summary);
    text += QStringLiteral("\nCONNINFO is a libpq connection string, \"host=... dbname=... user=...\" or "
                           "\"postgresql://...\".\nExit codes: 0 done, 1 failure, 2 wrong arguments.\n");
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The commands say what they did themselves; the station's log lines would say it twice.
    QLoggingCategory::setFilterRules(QStringLiteral("punchkeep.central.info=false"));
    // Each group of commands brings its own table.
    const QList<CentralCommand> commands = SchemaCommands() + CardCommands();

    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fputs(qPrintable(usage(commands)), stderr);
        return CentralExit::Usage;
    }
    const QString name = arguments.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        std::fputs(qPrintable(usage(commands)), stdout);
        return CentralExit::Done;
    }
    for (const CentralCommand &command : commands) {
        if (command.name != name)
            continue;
        try {
            return command.run(arguments);
        } catch (const CentralCommandError &e) {
            std::fprintf(stderr, "punchkeep-central %s: %s\n", qPrintable(name), qPrintable(e.text));
            if (e.exitCode == CentralExit::Usage)
                std::fprintf(stderr, "Usage: punchkeep-central %s %s\n", qPrintable(name), qPrintable(command.arguments));
            return e.exitCode;
        }
    }
    std::fprintf(stderr, "punchkeep-central: no command '%s'\n\n%s", qPrintable(name), qPrintable(usage(commands)));
    return CentralExit::Usage;
}
