#pragma once

#include "centralhistory.h"
#include "tdsrc.h"

#include <QTemporaryDir>

#include <memory>

// The site's history, copied from the central server into a folder of its own
// for the window's reports, so that they run on it unchanged. The copy is made
// on a worker thread; the window waits in an event loop and keeps serving the
// doors meanwhile.
class CentralReportCopy
{
public:
    // nullptr with `error` set when the server cannot be reached or read.
    // blankFolder holds the blank database copies.
    static std::unique_ptr<CentralReportCopy> make(const QString &blankFolder, QString *error);

    Tdsrc &data() { return m_ds; }
    const CentralHistoryCopy &contents() const { return m_contents; }
    // "Station A: complete up to …" for every station, one per line.
    QString completeness() const;

private:
    CentralReportCopy();

    QTemporaryDir m_dir;
    Tdsrc m_ds;
    CentralHistoryCopy m_contents;
};
