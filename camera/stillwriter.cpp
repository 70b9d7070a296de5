/*
 * Turns raw frames into RGB888 pictures and writes them as JPEG files. FrameImage works out the
 * bytes per pixel from the buffer length and converts each row through FillRgbRow. WriteJpegFile
 * converts the picture to RGB888 if needed and encodes it completely into a libjpeg memory buffer
 * held by an EncodeState. Only then does it open a QSaveFile, restrict its mode, write the bytes
 * and commit. A libjpeg error jumps back through ErrorExit into Encode, which returns false with
 * the formatted message left in the state.
 */
#include "stillwriter.h"

#include <QSaveFile>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

#include <sys/stat.h>

namespace {

// Expands `width` pixels of one source row into three bytes each in `dst`, which must hold width *
// 3 bytes; a bytesPerPixel outside 1..4 leaves `dst` untouched.
void FillRgbRow(const uchar *src, uchar *dst, int width, int bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 1:
        for (int x = 0; x < width; ++x)
            dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
        break;
    case 2:
        for (int x = 0; x < width; ++x) {
            // The two bytes are read little-endian, low byte first.
            const unsigned v = unsigned(src[2 * x]) | (unsigned(src[2 * x + 1]) << 8);
            // Five bits per colour, widened so that full intensity stays 255.
            const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            // Example: 31 becomes (31 << 3) | (31 >> 2) = 248 | 7 = 255, 16 becomes 128 | 4 = 132,
            // and 0 stays 0.
            dst[3 * x] = uchar((r << 3) | (r >> 2));
            dst[3 * x + 1] = uchar((g << 3) | (g >> 2));
            dst[3 * x + 2] = uchar((b << 3) | (b >> 2));
        }
        break;
    case 3:
        std::memcpy(dst, src, size_t(width) * 3);
        break;
    case 4:
        // The fourth byte of each pixel is dropped.
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[4 * x];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
        break;
    }
}

// libjpeg ends the process on a fatal error unless error_exit jumps back.
struct EncodeState
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errorManager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;
    // jpeg_mem_dest allocates this buffer and sets its size, so it is released with free rather
    // than delete.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;

    // `created` keeps jpeg_destroy_compress from running on a struct that jpeg_create_compress
    // never set up, which happens when no compressor was made.
    ~EncodeState()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

// The message is formatted into the state before jumping, because after longjmp nothing can ask
// libjpeg for it any more.
[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    auto *state = static_cast<EncodeState *>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, state->message);
    std::longjmp(state->jump, 1);
}

// Warnings and trace messages are discarded; only fatal errors, through ErrorExit, end an encode.
void Quiet(j_common_ptr, int) {}

// Every object alive across setjmp sits in *state, so the jump back leaves
// nothing half-destroyed.
bool Encode(EncodeState *state, const QImage &image, int quality)
{
    jpeg_compress_struct &cinfo = state->cinfo;
    cinfo.err = jpeg_std_error(&state->errorManager);
    state->errorManager.error_exit = ErrorExit;
    state->errorManager.emit_message = Quiet;
    // setjmp returns 0 on the first pass; it returns 1 when ErrorExit jumps back, and the caller's
    // unique_ptr then destroys the compressor and frees the buffer.
    if (setjmp(state->jump))
        return false;
    jpeg_create_compress(&cinfo);
    state->created = true;
    cinfo.client_data = state;
    jpeg_mem_dest(&cinfo, &state->buffer, &state->size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is non-const, but the compressor only reads the image rows.
        JSAMPROW row = const_cast<uchar *>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

} // namespace

// Example: a 640x480 frame of 921600 bytes has 307200 pixels, so 3 bytes per pixel; 614400 bytes
// gives 2, and 921601 bytes is no whole multiple and gives a null image. Rows are taken as tightly
// packed, width * bytesPerPixel apart.
QImage FrameImage(const uchar *data, qsizetype length, QSize size)
{
    if (!data || size.isEmpty())
        return QImage();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (length <= 0 || length % pixels != 0)
        return QImage();
    const qint64 bytesPerPixel = length / pixels;
    if (bytesPerPixel < 1 || bytesPerPixel > 4)
        return QImage();
    QImage image(size, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    const qsizetype stride = qsizetype(size.width()) * bytesPerPixel;
    for (int y = 0; y < size.height(); ++y)
        FillRgbRow(data + y * stride, image.scanLine(y), size.width(), int(bytesPerPixel));
    return image;
}

bool WriteJpegFile(const QString &path, const QImage &picture, int quality, QString *error)
{
    if (picture.isNull()) {
        if (error)
            *error = QStringLiteral("The frame holds no picture.");
        return false;
    }
    if (quality < 0 || quality > 100)
        quality = 100;
    const QImage image = picture.format() == QImage::Format_RGB888 ? picture
                                                                    : picture.convertToFormat(QImage::Format_RGB888);
    auto state = std::make_unique<EncodeState>();
    // Encoding comes before the file is opened, so a failed encode leaves no file behind.
    if (!Encode(state.get(), image, quality)) {
        if (error)
            *error = QString::fromLocal8Bit(state->message);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A snapshot shows a person at a door: the station user's alone, whatever the umask.
    if (::fchmod(file.handle(), 0600) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A short write or a failed commit returns false without committing, and QSaveFile drops the
    // temporary file when it goes out of scope.
    if (file.write(reinterpret_cast<const char *>(state->buffer), qint64(state->size)) != qint64(state->size)
        || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
