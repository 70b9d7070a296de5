/*
 * Prepares a station to run: it parses the command line into a program folder, takes that folder's
 * lock and installs the log. It then copies the blank database files into a folder other than the
 * program's own and opens the databases. StationLaunch::prepare runs these steps in that order and
 * stops at the first failure, keeping its outcome and a message. The launch keeps the lock object,
 * so the lock lasts as long as the launch does.
 */
#include "stationstartup.h"

#include "databasefile.h"
#include "logcategories.h"
#include "stationlog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

StationArguments ParseStationArguments(const QStringList &arguments, const QString &defaultFolder,
                                       const QString &description)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
    const QCommandLineOption folderOption(
        QStringLiteral("folder"),
        QStringLiteral("Program folder with the databases, photos and log (default: the program's own folder)."),
        QStringLiteral("DIR"));
    parser.addOption(helpOption);
    parser.addOption(folderOption);
    StationArguments out;
    // On an unknown option or a missing value, only error is set and nothing else is checked.
    if (!parser.parse(arguments)) {
        out.error = parser.errorText();
        return out;
    }
    // Any positional argument is refused, and the message names the first one.
    if (!parser.positionalArguments().isEmpty()) {
        out.error = QStringLiteral("Unexpected argument: ") + parser.positionalArguments().constFirst();
        return out;
    }
    // The folder is checked even when help is asked, so help with a bad folder gives the folder
    // error, which prepare reports first.
    out.help = parser.isSet(helpOption);
    out.helpText = parser.helpText();
    const QString folder = parser.isSet(folderOption) ? parser.value(folderOption) : defaultFolder;
    const QFileInfo info(folder);
    if (!info.isDir()) {
        out.error = QStringLiteral("No such folder: ") + folder;
        return out;
    }
    // The path is made absolute and cleaned, and a separator is added; for example,
    // /srv/st/../data becomes /srv/data/.
    out.folder = QDir::cleanPath(info.absoluteFilePath()) + QLatin1Char('/');
    return out;
}

QString StationHolderText(const QString &program)
{
    return program + QStringLiteral(" (process ") + QString::number(QCoreApplication::applicationPid())
        + QLatin1Char(')');
}

Status ProvideBlankCopies(const QString &folder, const QString &programFolder)
{
    const QDir target(folder);
    const QDir source(programFolder);
    // When the folder is the program's own, the blanks are already in place.
    if (target == source)
        return Status::success();
    for (const QString &blank : {DatabaseFile::attendanceBlank(), DatabaseFile::systemBlank()}) {
        // An existing blank is never overwritten, and a blank missing beside the program is
        // skipped without error.
        if (target.exists(blank) || !source.exists(blank))
            continue;
        QFile file(source.filePath(blank));
        if (!file.copy(target.filePath(blank)))
            return Status::failure(QStringLiteral("Cannot copy ") + file.fileName() + QStringLiteral(" to ") + folder
                                   + QStringLiteral(": ") + file.errorString());
    }
    return Status::success();
}

StationLaunch::StationLaunch(QString program, QString description, bool logToStderr)
    : m_program(std::move(program))
    , m_description(std::move(description))
    , m_logToStderr(logToStderr)
{
}

StationLaunch::Outcome StationLaunch::prepare(const QStringList &arguments, const QString &programFolder)
{
    m_args = ParseStationArguments(arguments, programFolder, m_description);
    if (!m_args.error.isEmpty()) {
        m_message = m_args.error;
        return Outcome::BadArguments;
    }
    if (m_args.help) {
        m_message = m_args.helpText;
        return Outcome::Help;
    }
    // The lock file lies in the chosen folder, so stations on different folders do not block each
    // other.
    m_instance = std::make_unique<SingleInstance>(SingleInstance::lockPathFor(m_args.folder));
    if (!m_instance->acquire(StationHolderText(m_program))) {
        const QString holder = m_instance->holder();
        m_message = QStringLiteral("A station runs on ") + m_args.folder + QStringLiteral(" already")
            + (holder.isEmpty() ? QString() : QStringLiteral(": ") + holder);
        return Outcome::OtherStationRuns;
    }
    // The log is installed only once the lock is held; a refused or bad start reports through
    // message() alone.
    StationLog::Options log;
    log.toStderr = m_logToStderr;
    StationLog::install(m_args.folder, log);
    m_ds = std::make_unique<Tdsrc>(m_args.folder);
    Status st = ProvideBlankCopies(m_args.folder, programFolder);
    // Opening is tried only if the copies succeeded; either failure gives DatabasesFailed with its
    // text.
    if (st)
        st = m_ds->open();
    if (!st) {
        qCCritical(lcStore).noquote() << "the databases cannot be opened:" << st.errorString();
        m_message = st.errorString();
        return Outcome::DatabasesFailed;
    }
    return Outcome::Ready;
}

int StationLaunch::exitCode(Outcome outcome)
{
    // Command-line errors exit with 2, the other failures with 1, and Ready and Help with 0. The
    // return after the switch covers values outside the enum.
    switch (outcome) {
    case Outcome::Ready:
    case Outcome::Help:
        return 0;
    case Outcome::BadArguments:
        return 2;
    case Outcome::OtherStationRuns:
    case Outcome::DatabasesFailed:
        return 1;
    }
    return 1;
}
