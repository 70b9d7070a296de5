// Fuzz target for picture loading: arbitrary bytes given as a JPEG or as a
// bitmap must never crash, and whatever decodes must become a stored photo of
// exactly 57,654 bytes.
//
// Input: the first byte picks the decoder (bit 0: bitmap) and whether a small
// target is asked of the JPEG decoder (bit 1); the rest is the file.

#include "bmpfile.h"
#include "jpegimage.h"
#include "photoresampler.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool bitmap = data[0] & 1;
    const QSize atLeast = (data[0] & 2) ? QSize(120, 160) : QSize();
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    QString error;
    const QImage picture = bitmap ? DecodeBmp(bytes) : DecodeJpegData(bytes, &error, atLeast);
    if (picture.isNull()) {
        if (!bitmap && error.isEmpty())
            std::abort(); // a refusal must say why
        return 0;
    }
    const QByteArray stored = EncodeBmp24(ResamplePhoto(picture, 120, 160));
    if (stored.size() != 57654)
        std::abort();
    return 0;
}
