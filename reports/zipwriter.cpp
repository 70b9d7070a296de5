/*
 * Streams a zip archive into a file. Each part is written as a local header with a blank checksum
 * and blank sizes, followed by raw deflate output; when the part ends, its checksum and sizes are
 * written back into that header. Output goes through a buffer flushed in large writes, and
 * m_position tracks the offset of the next byte, including bytes still buffered. close() appends
 * the central directory from the recorded entries. Only the first error is kept, and once it is
 * set no more bytes reach the file. Calls go beginEntry, write as often as needed, endEntry, and
 * finally close; CompareZipDirectory reopens the result with libzip to check it.
 */
#include "zipwriter.h"

#include <QFile>

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Buffered output goes to the file once it reaches 256 KiB.
constexpr qsizetype kOutChunk = 256 * 1024;
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kEndOfDirectory = 0x06054b50;
constexpr quint16 kVersionNeeded = 20; // deflate
constexpr quint16 kDeflated = 8;
constexpr quint16 kDosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01: a workbook's parts carry no time of their own
// Past these a plain zip would need its 64-bit extension. A sheet stops at a
// million rows, far below them, so they are refused rather than written.
constexpr quint64 kPlainZipLimit = 0xFFFFFFFFu;
constexpr qsizetype kPlainZipEntries = 0xFFFF;

// Zip fields are little-endian: le16 of 0x1234 appends 0x34 and then 0x12.
void le16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void le32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

} // namespace

// Compression state shared by the entries and reset for each one: the running CRC-32 of the raw
// bytes, the raw size and the compressed size.
struct ZipWriter::Deflater
{
    z_stream stream{};
    bool ready = false;
    quint32 crc = 0;
    quint64 size = 0;
    quint64 compressed = 0;
    ~Deflater()
    {
        // ready is set only after deflateInit2 succeeds, so a failed init never reaches
        // deflateEnd.
        if (ready)
            deflateEnd(&stream);
    }
};

ZipWriter::ZipWriter(const QString &path)
    : m_deflater(std::make_unique<Deflater>())
{
    // Mode 0600 applies only when the file is created; O_TRUNC empties an existing file.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        // m_fd stays negative, so close() returns false and the destructor closes nothing.
        failErrno(errno);
        return;
    }
    // Level 1: a workbook of repetitive XML shrinks nearly as much as with the
    // default level, at a third of the time, and writing it is the export's cost.
    if (deflateInit2(&m_deflater->stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        fail(QStringLiteral("cannot start the compression"));
        return;
    }
    m_deflater->ready = true;
    // Room for a full chunk plus one 64 KiB deflate block, since put flushes only once the size
    // reaches kOutChunk.
    m_out.reserve(kOutChunk + 65536);
}

ZipWriter::~ZipWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ZipWriter::fail(const QString &error)
{
    // Only the first error is kept; later ones do not replace it.
    if (m_error.isEmpty())
        m_error = error;
}

void ZipWriter::failErrno(int error)
{
    fail(QString::fromLocal8Bit(std::strerror(error)));
}

void ZipWriter::put(const char *data, qsizetype size)
{
    m_out.append(data, size);
    // Counted at once, buffered or not, so m_position is the file offset the next byte will have.
    m_position += quint64(size);
    if (m_out.size() >= kOutChunk)
        flushOut();
}

void ZipWriter::flushOut()
{
    const char *p = m_out.constData();
    qsizetype left = m_out.size();
    // Partial writes continue and EINTR is retried. A zero-length write counts as EIO, and any
    // error ends the loop.
    while (left > 0 && ok()) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failErrno(errno);
        } else if (n == 0) {
            failErrno(EIO);
        } else {
            p += n;
            left -= n;
        }
    }
    // The buffer is emptied even after a failure; the error stays recorded.
    m_out.clear();
}

bool ZipWriter::beginEntry(const QByteArray &name)
{
    if (!ok() || m_inEntry)
        return false;
    // Checked before the header is written, because the entry's offset must fit the 32-bit offset
    // fields.
    if (m_entries.size() >= kPlainZipEntries || m_position >= kPlainZipLimit) {
        fail(QStringLiteral("the workbook grows past what a zip file holds"));
        return false;
    }
    Entry e;
    e.name = name;
    e.offset = m_position;
    m_entries.append(e);
    // Checksum and sizes are known only at the end; endEntry() writes them in place.
    QByteArray header;
    le32(header, kLocalHeader);
    le16(header, kVersionNeeded);
    le16(header, 0);
    le16(header, kDeflated);
    le16(header, 0);
    le16(header, kDosDate);
    // CRC, compressed size and size, left zero for now. They sit at offset 14 of the header: 4
    // signature bytes plus five 2-byte fields.
    le32(header, 0);
    le32(header, 0);
    le32(header, 0);
    le16(header, quint16(name.size()));
    le16(header, 0);
    header += name;
    put(header.constData(), header.size());
    // A fresh CRC, fresh counters and a reset stream make each entry an independent deflate
    // stream.
    m_deflater->crc = quint32(crc32(0, nullptr, 0));
    m_deflater->size = 0;
    m_deflater->compressed = 0;
    deflateReset(&m_deflater->stream);
    m_inEntry = true;
    return ok();
}

void ZipWriter::deflateSome(int flush)
{
    z_stream &z = m_deflater->stream;
    char chunk[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) {
            fail(QStringLiteral("compression failed"));
            return;
        }
        const qsizetype produced = qsizetype(sizeof chunk - z.avail_out);
        m_deflater->compressed += quint64(produced);
        put(chunk, produced);
    } while (ok() && (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END)));
}

void ZipWriter::write(const char *data, qsizetype size)
{
    if (!ok() || !m_inEntry || size <= 0)
        return;
    // The CRC and size are of the uncompressed bytes, as the zip headers record them.
    m_deflater->crc = quint32(crc32_z(m_deflater->crc, reinterpret_cast<const Bytef *>(data), size_t(size)));
    m_deflater->size += quint64(size);
    z_stream &z = m_deflater->stream;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(size);
    // With Z_NO_FLUSH zlib may hold output back; it comes out in later calls or at Z_FINISH.
    deflateSome(Z_NO_FLUSH);
}

bool ZipWriter::endEntry()
{
    if (!m_inEntry)
        return false;
    // Cleared before the error check, so the entry is over even when it fails.
    m_inEntry = false;
    if (!ok())
        return false;
    m_deflater->stream.avail_in = 0;
    deflateSome(Z_FINISH);
    Entry &e = m_entries.last();
    e.crc = m_deflater->crc;
    e.size = m_deflater->size;
    e.compressedSize = m_deflater->compressed;
    if (e.size >= kPlainZipLimit || e.compressedSize >= kPlainZipLimit) {
        fail(QStringLiteral("a sheet grows past what a zip file holds"));
        return false;
    }
    // The header may still sit in m_out. Flushing first puts it in the file, so a later flush
    // cannot overwrite the patched fields with its zeros.
    flushOut();
    QByteArray sizes;
    le32(sizes, e.crc);
    le32(sizes, quint32(e.compressedSize));
    le32(sizes, quint32(e.size));
    if (ok()) {
        // pwrite writes at the header's place without moving the file offset, so later writes
        // still append at the end.
        const ssize_t n = ::pwrite(m_fd, sizes.constData(), size_t(sizes.size()), off_t(e.offset + 14));
        if (n != sizes.size())
            failErrno(n < 0 ? errno : EIO);
    }
    return ok();
}

bool ZipWriter::close()
{
    // Does nothing if the file never opened or close() already ran.
    if (m_fd < 0)
        return false;
    // An entry left open is finished first, so its sizes are in place.
    if (m_inEntry)
        endEntry();
    const quint64 directory = m_position;
    for (const Entry &e : std::as_const(m_entries)) {
        QByteArray header;
        le32(header, kCentralHeader);
        le16(header, quint16((3 << 8) | kVersionNeeded)); // made on Unix, so the mode below counts
        le16(header, kVersionNeeded);
        le16(header, 0);
        le16(header, kDeflated);
        le16(header, 0);
        le16(header, kDosDate);
        le32(header, e.crc);
        le32(header, quint32(e.compressedSize));
        le32(header, quint32(e.size));
        le16(header, quint16(e.name.size()));
        le16(header, 0);
        le16(header, 0);
        le16(header, 0);
        le16(header, 0);
        // The high 16 bits of the external attributes hold the Unix mode of a plain file.
        le32(header, quint32(0100644) << 16);
        le32(header, quint32(e.offset));
        header += e.name;
        put(header.constData(), header.size());
    }
    const quint64 directorySize = m_position - directory;
    // The directory offset and the end of the file must fit 32 bits. The end record is still put,
    // but close() then returns false.
    if (directory >= kPlainZipLimit || m_position >= kPlainZipLimit)
        fail(QStringLiteral("the workbook grows past what a zip file holds"));
    QByteArray end;
    le32(end, kEndOfDirectory);
    le16(end, 0);
    le16(end, 0);
    le16(end, quint16(m_entries.size()));
    le16(end, quint16(m_entries.size()));
    le32(end, quint32(directorySize));
    le32(end, quint32(directory));
    le16(end, 0);
    put(end.constData(), end.size());
    // After the final flush the descriptor is closed even on error, and m_fd is cleared so the
    // destructor does not close it again.
    flushOut();
    if (::close(m_fd) != 0)
        failErrno(errno);
    m_fd = -1;
    return ok();
}

// Returns an empty string when libzip reads back the same entries in the same order, with equal
// names, sizes, CRCs and deflate method; otherwise it returns the first difference. ZIP_CHECKCONS
// asks libzip for a consistency check on open.
QString CompareZipDirectory(const QString &path, const QList<ZipWriter::Entry> &written)
{
    int openError = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return QStringLiteral("the written workbook does not read back: ") + text;
    }
    QString difference;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // A count mismatch skips the per-entry loop, so written.at(i) is read only when both lists
    // have the same length.
    if (count != written.size())
        difference = QStringLiteral("the written workbook holds %1 parts instead of %2").arg(count).arg(written.size());
    for (zip_int64_t i = 0; difference.isEmpty() && i < count; ++i) {
        const ZipWriter::Entry &e = written.at(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !st.name || QByteArray(st.name) != e.name
            || st.size != e.size || st.comp_size != e.compressedSize || st.crc != e.crc || st.comp_method != ZIP_CM_DEFLATE)
            difference = QStringLiteral("the written workbook's part %1 does not read back as written")
                             .arg(QString::fromUtf8(e.name));
    }
    // The archive was opened read-only, so it is discarded rather than closed with changes.
    zip_discard(archive);
    return difference;
}
