#pragma once

#include <QString>

// A file written beside its target under a temporary name and renamed over the
// target only when complete, so the user's path holds either the earlier file
// or the whole new one, never a half-written one.
class ReplacementFile
{
public:
    explicit ReplacementFile(QString target);
    ~ReplacementFile(); // removes the temporary file unless committed
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Creates the empty temporary file; false with errorString() when the
    // target's folder cannot take it. Temporary files of this naming that an
    // export killed midway left beside the target go first.
    bool create();
    // After a failed create(): the target's folder does not exist.
    bool folderMissing() const { return m_folderMissing; }
    const QString &temporaryPath() const { return m_temp; }
    // The file that is replaced, links followed.
    const QString &target() const { return m_target; }
    // Renames the temporary file over the target with the permissions a newly
    // created file gets; false, leaving the target alone, when it cannot.
    bool commit();
    const QString &errorString() const { return m_error; }

private:
    void removeLeftovers() const;

    QString m_target;
    QString m_temp;
    QString m_error;
    int m_lock = -1; // held while the temporary file is ours, so no cleanup takes it
    bool m_folderMissing = false;
    bool m_committed = false;
};

// The path with every link along it followed, also when the file it ends in
// does not exist (yet).
QString ResolvedFilePath(const QString &path);
