#include "mailsender.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

// A snapshot is a few hundred kilobytes; anything far larger is not one.
constexpr qint64 kMaxAttachmentBytes = 25 * 1024 * 1024;

struct CurlDeleter
{
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
    void operator()(curl_mime *m) const { curl_mime_free(m); }
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, CurlDeleter>;
using ListHandle = std::unique_ptr<curl_slist, CurlDeleter>;

bool append(ListHandle &list, const QByteArray &line)
{
    curl_slist *grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        return false;
    list.release();
    list.reset(grown);
    return true;
}

struct Upload
{
    QByteArray data;
    qsizetype pos = 0;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *up = static_cast<Upload *>(user);
    const size_t n = std::min<size_t>(size * count, size_t(up->data.size() - up->pos));
    memcpy(buffer, up->data.constData() + up->pos, n);
    up->pos += qsizetype(n);
    return n;
}

int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *abort = static_cast<const std::atomic<bool> *>(user);
    return abort && abort->load() ? 1 : 0;
}

// The snapshot's bytes, or nothing when there is no readable file of sane size.
std::optional<QByteArray> readAttachment(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > kMaxAttachmentBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

Status failure(const char *what)
{
    return Status::failure(QString::fromUtf8(what));
}

} // namespace

void MailSender::initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Status MailSender::send(const SmtpAccount &account, const MailMessage &mail) const
{
    initialize();
    const std::optional<SmtpEndpoint> endpoint = ParseSmtpServer(account.server);
    if (!endpoint)
        return Status::failure(QStringLiteral("Invalid SMTP server \"%1\".").arg(account.server));
    if (!IsPlainAddress(mail.sender))
        return Status::failure(QStringLiteral("Invalid sender address \"%1\".").arg(mail.sender));
    if (mail.recipients.isEmpty())
        return failure("No recipient address.");
    for (const QString &r : mail.recipients) {
        if (!IsPlainAddress(r))
            return Status::failure(QStringLiteral("Invalid recipient address \"%1\".").arg(r));
    }

    CurlHandle curl(curl_easy_init());
    if (!curl)
        return failure("The mail client could not start.");
    CURL *c = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

    // An IPv6 literal needs its brackets back in the URL.
    const QString host = endpoint->host.contains(QLatin1Char(':')) ? QLatin1Char('[') + endpoint->host + QLatin1Char(']')
                                                                    : endpoint->host;
    // No path: libcurl then greets with the local host name.
    const QByteArray url = QStringLiteral("smtp://%1:%2").arg(host).arg(endpoint->port).toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    // A proxy set for web traffic must not swallow the mail.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(kConnectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(m_transferTimeoutMs));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::max(1, m_transferTimeoutMs / 1000)));
    // One connection per mail, closed with the transfer: a failed one is dropped
    // at once instead of waiting at clean-up for a QUIT the stalled server never answers.
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, m_abort);

    const QByteArray caFile = QFile::encodeName(account.caFile);
    if (account.useTls) {
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.isEmpty())
            curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    }
    const QByteArray user = account.user.toUtf8();
    const QByteArray password = account.password.toUtf8();
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }

    const QByteArray from = '<' + mail.sender.toLatin1() + '>';
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    ListHandle recipients;
    for (const QString &r : mail.recipients) {
        if (!append(recipients, '<' + r.toLatin1() + '>'))
            return failure("Out of memory.");
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());

    const QDateTime now = QDateTime::currentDateTime();
    const QString hostName = QSysInfo::machineHostName();
    Upload upload;
    ListHandle headers;
    MimeHandle mime;
    const std::optional<QByteArray> attachment = readAttachment(mail.attachmentPath);
    if (!attachment) {
        // Without a snapshot the mail is the text alone, not a multipart of one part.
        upload.data = ComposePlainMessage(mail, now, hostName);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
        curl_easy_setopt(c, CURLOPT_READDATA, &upload);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
    } else {
        for (const QByteArray &line : MailHeaderLines(mail, now, hostName)) {
            if (!append(headers, line))
                return failure("Out of memory.");
        }
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        mime.reset(curl_mime_init(c));
        if (!mime)
            return failure("Out of memory.");

        QByteArray text = WithCrlfLines(mail.body).toUtf8();
        const bool qp = NeedsQuotedPrintable(text);
        if (qp)
            text = EncodeQuotedPrintable(text);
        curl_mimepart *textPart = curl_mime_addpart(mime.get());
        ListHandle textHeaders;
        if (!textPart
            || !append(textHeaders, qp ? "Content-Transfer-Encoding: quoted-printable" : "Content-Transfer-Encoding: 7bit"))
            return failure("Out of memory.");
        curl_mime_data(textPart, text.constData(), size_t(text.size()));
        curl_mime_type(textPart, "text/plain; charset=utf-8");
        // The part owns its header list from here on.
        curl_mime_headers(textPart, textHeaders.release(), 1);

        curl_mimepart *filePart = curl_mime_addpart(mime.get());
        if (!filePart)
            return failure("Out of memory.");
        const QByteArray name = QFileInfo(mail.attachmentPath).fileName().toUtf8();
        curl_mime_data(filePart, attachment->constData(), size_t(attachment->size()));
        curl_mime_filename(filePart, name.constData());
        curl_mime_type(filePart, "application/octet-stream");
        curl_mime_encoder(filePart, "base64");
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    }

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK)
        return Status::success();
    const QString reason = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc)).trimmed();
    return Status::failure(reason);
}
