#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A test main whose settings and runtime files live in throw-away folders, so a
// test never reads or changes the settings of the user running it.
#define PUNCHKEEP_TEST_MAIN(TestClass, AppClass)                                        \
    int main(int argc, char **argv)                                                     \
    {                                                                                   \
        QTemporaryDir config;                                                           \
        QTemporaryDir runtime;                                                          \
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); \
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));                   \
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));                  \
        AppClass app(argc, argv);                                                       \
        TestClass test;                                                                 \
        return QTest::qExec(&test, argc, argv);                                         \
    }
