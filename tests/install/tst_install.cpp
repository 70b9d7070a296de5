// The install step as a user runs it after the build: a program folder under a
// chosen prefix, a menu entry with its icons, and the station started from it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The keys of a desktop entry's main group.
QMap<QString, QString> entryKeys(const QString &path)
{
    // Keys from every line holding an '=' past its first character land in one map, split at the
    // first '=' so a value may itself hold '=', and a later duplicate key replaces an earlier one;
    // a file that cannot be opened gives an empty map, so the comparisons that use it fail on an
    // empty value instead of stopping.
    QMap<QString, QString> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // For example, the line Exec="/h/punchkeep" gives eq 4, key Exec and value "/h/punchkeep"
        // with its quotes kept; a line starting with '=' gives eq 0 and is skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

// A user's home with its own menu and autostart folders, so the install never
// touches the menu of whoever runs the tests.
struct Home
{
    // The folder and everything the install writes under it are removed when the Home goes out of
    // scope; share and config are only paths here, made by the install itself.
    QTemporaryDir dir;
    QString data() const { return dir.filePath(QStringLiteral("share")); }
    QString config() const { return dir.filePath(QStringLiteral("config")); }
    QProcessEnvironment environment() const
    {
        // The rest of the system environment is kept so PATH still finds cmake and the other
        // tools; only HOME and the two XDG folders are pointed into the throw-away home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        return env;
    }
};

// Runs cmake in the throw-away home and returns its merged stdout and stderr, so a failing check
// can print what cmake said; exitCode is set to -1 when the process did not exit normally.
QString runCMake(const Home &home, const QStringList &args, int &exitCode)
{
    QProcess cmake;
    cmake.setProcessEnvironment(home.environment());
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.setWorkingDirectory(home.dir.path());
    cmake.start(QStringLiteral(PUNCHKEEP_CMAKE_COMMAND), args);
    // Five minutes at most, then the process is killed so a stuck install cannot hang the test
    // run.
    if (!cmake.waitForFinished(300000))
        cmake.kill();
    exitCode = cmake.exitStatus() == QProcess::NormalExit ? cmake.exitCode() : -1;
    return QString::fromLocal8Bit(cmake.readAll());
}

// desktop-file-validate says nothing about a sound entry, not even hints.
void validate(const QString &entry)
{
    // A QVERIFY here only returns from this helper, which is why each caller checks
    // QTest::currentTestFailed right after calling it.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!tool.isEmpty(), "desktop-file-validate (Debian package desktop-file-utils) is not installed");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, {entry});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray said = p.readAll();
    // Hints and warnings can come with exit code 0, so silence is required as well as a zero exit
    // code.
    QVERIFY2(p.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

// systemd's own reading of the unit, where systemd is there to ask.
void verifyUnit(const Home &home, const QString &unit)
{
    // Unlike validate, a missing tool only skips this check instead of failing the test.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (tool.isEmpty()) {
        qInfo("systemd-analyze is not installed; the unit is not verified");
        return;
    }
    // systemctl-style user tools need their own runtime folder, readable only by its owner, so one
    // is made just for this call.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, {QStringLiteral("--user"), QStringLiteral("verify"), unit});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray said = p.readAll();
    QVERIFY2(p.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void installsProgramFolderAndMenuEntry_data();
    void installsProgramFolderAndMenuEntry();
    void unsafeFolderNameIsRefused();
};

void TestInstall::installsProgramFolderAndMenuEntry_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<bool>("autostart");
    QTest::addColumn<bool>("systemdUnit");
    QTest::newRow("menu entry only") << "punchkeep" << false << false;
    // A blank in the folder name checks the quoting of the paths in Exec and ExecStart.
    QTest::newRow("with autostart and systemd unit, folder name with a blank") << "Punch keep" << true << true;
}

void TestInstall::installsProgramFolderAndMenuEntry()
{
    QFETCH(QString, folderName);
    QFETCH(bool, autostart);
    QFETCH(bool, systemdUnit);
    Home home;
    // The folder does not exist yet; the install script creates it under the prefix.
    const QString folder = home.dir.filePath(folderName);
    int rc = -1;
    // The autostart choice is a cache option of the build; the same variable
    // given to the install script stands in for reconfiguring the build tree.
    const QString said = runCMake(home,
                                  {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + folder,
                                   QStringLiteral("-DPUNCHKEEP_AUTOSTART=") + (autostart ? QStringLiteral("ON") : QStringLiteral("OFF")),
                                   QStringLiteral("-DPUNCHKEEP_SYSTEMD_UNIT=") + (systemdUnit ? QStringLiteral("ON") : QStringLiteral("OFF")),
                                   QStringLiteral("-P"), QStringLiteral(PUNCHKEEP_BUILD_DIR "/cmake_install.cmake")},
                                  rc);
    QVERIFY2(rc == 0, qPrintable(said));

    // The program folder: executables and blank copies, no working databases.
    const QDir dir(folder);
    for (const char *name : {"punchkeep", "punchkeep-station", "punchkeep-report", "punchkeep-central", "attend-b.mdb", "sysdat-b.mdb"})
        QVERIFY2(dir.exists(QLatin1String(name)), name);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("punchkeep"))).isExecutable());
    // Only the blank copies are installed; the working databases are made by the station on its
    // first start, checked further down.
    QVERIFY(!dir.exists(QStringLiteral("attend.mdb")));
    QVERIFY(!dir.exists(QStringLiteral("sysdat.mdb")));
    QVERIFY(QFileInfo(folder).isWritable());

    const QString entry = home.data() + QStringLiteral("/applications/punchkeep.desktop");
    QVERIFY(QFile::exists(entry));
    validate(entry);
    // Stops here because validate's failed QVERIFY only ended validate itself.
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QString> keys = entryKeys(entry);
    // With the folder "Punch keep" this expects Exec="<home>/Punch keep/punchkeep", the whole path
    // in double quotes.
    QCOMPARE(keys.value(QStringLiteral("Exec")), QLatin1Char('"') + dir.filePath(QStringLiteral("punchkeep")) + QLatin1Char('"'));
    QCOMPARE(keys.value(QStringLiteral("Path")), folder);
    QCOMPARE(keys.value(QStringLiteral("Icon")), QStringLiteral("punchkeep"));

    for (int size : {16, 32, 48, 256}) {
        const QImage icon(home.data() + QStringLiteral("/icons/hicolor/%1x%1/apps/punchkeep.png").arg(size));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
    }

    const QString autostartEntry = home.config() + QStringLiteral("/autostart/punchkeep.desktop");
    // The autostart entry must exist exactly when the option was ON, and must start the same
    // command as the menu entry.
    QCOMPARE(QFile::exists(autostartEntry), autostart);
    if (autostart) {
        validate(autostartEntry);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(entryKeys(autostartEntry).value(QStringLiteral("Exec")), keys.value(QStringLiteral("Exec")));
    }

    const QString unit = home.config() + QStringLiteral("/systemd/user/punchkeep-station.service");
    QCOMPARE(QFile::exists(unit), systemdUnit);
    if (systemdUnit) {
        verifyUnit(home, unit);
        if (QTest::currentTestFailed())
            return;
        QFile text(unit);
        QVERIFY(text.open(QIODevice::ReadOnly));
        // For the second row this is "<home>/Punch keep/punchkeep-station" --folder "<home>/Punch
        // keep".
        const QString execStart = QLatin1Char('"') + dir.filePath(QStringLiteral("punchkeep-station"))
            + QStringLiteral("\" --folder \"") + folder + QLatin1Char('"');
        QVERIFY2(QString::fromUtf8(text.readAll()).contains(QStringLiteral("ExecStart=") + execStart), qPrintable(execStart));
    }

    // Started as the menu starts it, from elsewhere: the station makes its
    // databases in the installed folder and runs until it is told to end.
    QProcess station;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The runtime folder also points into the throw-away home, so the station's runtime files stay
    // out of the user's own.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.dir.path());
    station.setProcessEnvironment(env);
    station.setWorkingDirectory(home.dir.path());
    station.setProcessChannelMode(QProcess::ForwardedChannels);
    QString program = keys.value(QStringLiteral("Exec"));
    program = program.mid(1, program.size() - 2);
    station.start(program, {});
    QVERIFY(station.waitForStarted(30000));
    // Both files open in WAL mode: the station got past opening its databases.
    QTRY_VERIFY_WITH_TIMEOUT(dir.exists(QStringLiteral("attend.mdb-wal")) && dir.exists(QStringLiteral("sysdat.mdb-wal")),
                             60000);
    // The station must still be running after opening its databases, not have quit at once.
    QCOMPARE(station.state(), QProcess::Running);
    station.kill();
    QVERIFY(station.waitForFinished(60000));
}

void TestInstall::unsafeFolderNameIsRefused()
{
    Home home;
    int rc = -1;
    // A '$' in the prefix must be refused by the install script.
    const QString said = runCMake(home,
                                  {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + home.dir.filePath(QStringLiteral("cost$s")),
                                   QStringLiteral("-P"), QStringLiteral(PUNCHKEEP_BUILD_DIR "/cmake_install.cmake")},
                                  rc);
    QVERIFY(rc != 0);
    QVERIFY2(said.contains(QStringLiteral("cannot name safely")), qPrintable(said));
    // Refused before anything was laid out.
    QVERIFY(!QFile::exists(home.data() + QStringLiteral("/applications/punchkeep.desktop")));
    // Not even the prefix folder is created.
    QVERIFY(!QFile::exists(home.dir.filePath(QStringLiteral("cost$s"))));
}

// The settings and runtime folders of this test process are not redirected; each child process
// gets Home's environment instead.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
