#pragma once

#include "offlineupload.h"

#include <memory>

class Tdelprg;

// The station's progress window for the phases of an offline table upload.
class UploadProgressWindow final : public UploadProgress
{
public:
    UploadProgressWindow();
    ~UploadProgressWindow() override;

    void begin(const QString &caption, int maximum) override;
    void stepIt() override;
    void end() override;

    // The window of the phase running now; nullptr between phases.
    Tdelprg *window() const { return m_window.get(); }

private:
    std::unique_ptr<Tdelprg> m_window;
};
