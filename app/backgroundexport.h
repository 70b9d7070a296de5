#pragma once

#include "recordexport.h"

#include <functional>

class QWidget;

using ExportProgress = std::function<void(qint64 done, qint64 total)>;

// Runs an export or a spreadsheet report on a worker thread behind the
// progress window and returns its outcome. The GUI thread keeps running its
// event loop meanwhile, so swipes are stored and answered as usual; the
// operator's input waits until the export ends. The job opens its own
// database connections: those of the GUI thread are not to be used there.
ExportOutcome RunInBackground(const std::function<ExportOutcome(const ExportProgress &)> &job);
