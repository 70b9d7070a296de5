#pragma once

#include <QString>

#include <functional>

// Hands a finished file to the desktop's application for its type. Tests put
// an opener of their own in place, so nothing is launched.
using FileOpener = std::function<void(const QString &path)>;

// An empty opener brings back the desktop's.
void SetFileOpener(FileOpener opener);
// Its result is ignored: the file is written whether or not an application shows it.
void OpenWithAssociatedApplication(const QString &path);
