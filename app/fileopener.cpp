/*
 * A function-local static holds the replacement opener; while it is empty, the file goes to
 * QDesktopServices as a local-file URL.
 */
#include "fileopener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

FileOpener &opener()
{
    static FileOpener current;
    return current;
}

} // namespace

void SetFileOpener(FileOpener replacement)
{
    opener() = std::move(replacement);
}

void OpenWithAssociatedApplication(const QString &path)
{
    if (opener())
        opener()(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
