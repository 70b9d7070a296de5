#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// A zip archive written part after part, each part deflated as it streams in,
// so a part of hundreds of megabytes never sits in memory or in a temporary
// file. Every write to the disk is checked; the first failure sticks and the
// writes after it do nothing.
class ZipWriter
{
public:
    // What the central directory says of one part, to compare with what a
    // reader finds in the finished file.
    struct Entry
    {
        QByteArray name;
        quint32 crc = 0;
        quint64 size = 0;
        quint64 compressedSize = 0;
        quint64 offset = 0;
    };

    // Creates or truncates `path`.
    explicit ZipWriter(const QString &path);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    bool beginEntry(const QByteArray &name);
    void write(const char *data, qsizetype size);
    void write(const QByteArray &data) { write(data.constData(), data.size()); }
    bool endEntry();
    // Writes the central directory and closes the file.
    bool close();

    bool ok() const { return m_error.isEmpty(); }
    const QString &errorString() const { return m_error; }
    const QList<Entry> &entries() const { return m_entries; }

private:
    struct Deflater;

    void fail(const QString &error);
    void failErrno(int error);
    void put(const char *data, qsizetype size);
    void flushOut();
    void deflateSome(int flush);

    int m_fd = -1;
    std::unique_ptr<Deflater> m_deflater;
    QByteArray m_out; // compressed bytes on their way to the disk
    quint64 m_position = 0;
    bool m_inEntry = false;
    QList<Entry> m_entries;
    QString m_error;
};

// Reads the archive's directory back with an independent reader (libzip, with
// its consistency checks of every local header) and compares it with the parts
// that were written: names, sizes and checksums. Empty when they agree, else
// what differs.
QString CompareZipDirectory(const QString &path, const QList<ZipWriter::Entry> &written);
