#pragma once

#include <QString>

// What the swipe handling needs of the capture control: a file name for the
// next still and a request to save the next video frame there as a JPEG.
class StillCapture
{
public:
    virtual ~StillCapture() = default;
    virtual void SetStillFileName(const QString &path) = 0;
    virtual QString StillFileName() const = 0;
    // Saves the next frame; when done, the capture control sets the station's
    // snapshot-done flag (from its streaming thread).
    virtual void GrabStill(int quality) = 0;
    // Drops a still still waiting for its frame when it was to go to `path`:
    // a frame that comes later shows a later moment than that name says.
    virtual void CancelStill(const QString &path) = 0;
};
