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
    // target's folder cannot take it.
    bool create();
    const QString &temporaryPath() const { return m_temp; }
    // Renames the temporary file over the target with the permissions a newly
    // created file gets; false, leaving the target alone, when it cannot.
    bool commit();
    const QString &errorString() const { return m_error; }

private:
    QString m_target;
    QString m_temp;
    QString m_error;
    bool m_committed = false;
};
