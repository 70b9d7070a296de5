/*
 * Shows each upload phase in a fresh Tdelprg window. begin() replaces any earlier window and
 * starts it at zero, stepIt() advances it, and end() destroys it. stepIt() between phases does
 * nothing.
 */
#include "uploadprogresswindow.h"

#include "tdelprg.h"

UploadProgressWindow::UploadProgressWindow() = default;

UploadProgressWindow::~UploadProgressWindow() = default;

void UploadProgressWindow::begin(const QString &caption, int maximum)
{
    m_window = std::make_unique<Tdelprg>();
    m_window->setWindowTitle(caption);
    m_window->setRange(0, maximum);
    m_window->setPosition(0);
}

void UploadProgressWindow::stepIt()
{
    if (m_window)
        m_window->stepIt();
}

void UploadProgressWindow::end()
{
    m_window.reset();
}
