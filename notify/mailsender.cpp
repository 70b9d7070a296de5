#include "mailsender.h"

#include "logcategories.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono;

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

QString secondsText(milliseconds ms)
{
    return QString::number(double(ms.count()) / 1000.0, 'g', 4) + QStringLiteral(" s");
}

// What the server and the station said to each other, as far as the limits and
// the failure message need it. libcurl reports every command and answer line
// through its debug callback; credentials are never kept.
struct Dialogue
{
    enum class Phase
    {
        SetUp,    // greeting, EHLO, STARTTLS, login
        Commands, // MAIL, RCPT, DATA
        Body,     // the message, then the answer to its end
        Quit,
    };

    Dialogue(const SmtpLimits &l, const std::atomic<bool> *a, bool login)
        : limits(l)
        , abort(a)
        , wantLogin(login)
    {
    }

    const SmtpLimits &limits;
    const std::atomic<bool> *abort = nullptr;
    bool wantLogin = false;

    Phase phase = Phase::SetUp;
    steady_clock::time_point since = steady_clock::now();
    curl_off_t uploaded = -1;
    bool bodySent = false;
    bool loginSent = false;
    bool loginSkipped = false; // a login was wanted, yet MAIL went out without one
    QString command;  // the last command, e.g. "RCPT TO:<boss@site.test>"
    QByteArray reply; // lines of an answer still coming
    QString refusal;  // the last answer, when it was 4xx or 5xx
    int refusalCode = 0;
    QString refusedStep;
    QString gaveUp; // a limit of ours ran out
    QString connectError;

    void sent(const QByteArray &line)
    {
        const QByteArray verb = line.simplified().split(' ').value(0).toUpper();
        since = steady_clock::now();
        if (verb == "QUIT") {
            phase = Phase::Quit;
            return;
        }
        if (verb == "AUTH") {
            loginSent = true;
            const QList<QByteArray> words = line.simplified().split(' ');
            command = QString::fromLatin1(words.mid(0, 2).join(' '));
        } else if (verb == "MAIL" || verb == "RCPT") {
            phase = Phase::Commands;
            command = QString::fromLatin1(line.trimmed());
            if (verb == "MAIL" && wantLogin && !loginSent)
                loginSkipped = true;
        } else if (command.startsWith(QLatin1String("AUTH")) && !line.trimmed().contains(' ')) {
            // A credential line of AUTH LOGIN: it stays "AUTH LOGIN".
        } else {
            command = QString::fromLatin1(verb);
        }
    }

    void answered(const QByteArray &data)
    {
        since = steady_clock::now();
        // The goodbye says nothing about the mail.
        if (phase == Phase::Quit)
            return;
        for (const QByteArray &raw : data.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty())
                continue;
            reply += (reply.isEmpty() ? QByteArray() : QByteArray(" ")) + line;
            if (line.size() >= 4 && line.at(3) == '-')
                continue; // more lines of the same answer follow
            const int code = line.left(3).toInt();
            const bool toBody = phase == Phase::Body;
            if (code >= 400) {
                refusal = QString::fromUtf8(reply);
                refusalCode = code;
                refusedStep = toBody ? QStringLiteral("the message") : command;
            } else {
                refusal.clear();
                refusalCode = 0;
            }
            if (code == 354) {
                phase = Phase::Body;
                uploaded = -1;
            } else if (toBody) {
                phase = Phase::Commands;
            }
            reply.clear();
        }
    }

    // False ends the transfer: the station closes, a wait ran out, or a login
    // would silently not happen.
    bool carryOn(curl_off_t ulTotal, curl_off_t ulNow)
    {
        if ((abort && abort->load()) || loginSkipped)
            return false;
        // Up to the message libcurl's own limits watch each answer.
        if (phase != Phase::Body && phase != Phase::Quit)
            return true;
        const auto now = steady_clock::now();
        milliseconds limit{0};
        QString what;
        if (phase == Phase::Body) {
            if (ulNow != uploaded) {
                uploaded = ulNow;
                since = now;
            }
            bodySent = ulTotal > 0 && ulNow >= ulTotal;
            limit = bodySent ? limits.reply : limits.dataBlock;
            what = bodySent ? QStringLiteral("The server did not answer the end of the message within ")
                            : QStringLiteral("The server stopped taking the message for ");
        } else {
            limit = limits.quit;
            what = QStringLiteral("The server did not answer QUIT within ");
        }
        if (now - since <= limit)
            return true;
        // The first limit that ran out is the reason, not the goodbye after it.
        if (gaveUp.isEmpty())
            gaveUp = what + secondsText(limit) + QLatin1Char('.');
        return false;
    }
};

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
{
    return static_cast<Dialogue *>(user)->carryOn(ulTotal, ulNow) ? 0 : 1;
}

int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *d = static_cast<Dialogue *>(user);
    if (type == CURLINFO_HEADER_OUT)
        d->sent(QByteArray(data, qsizetype(size)));
    else if (type == CURLINFO_HEADER_IN)
        d->answered(QByteArray(data, qsizetype(size)));
    return 0;
}

struct Connector
{
    Dialogue *dialogue;
    milliseconds limit;
};

// The TCP connection is made here, so that its short limit does not also cover
// the greeting and login, which libcurl counts as part of connecting.
curl_socket_t openSocket(void *user, curlsocktype purpose, struct curl_sockaddr *address)
{
    auto *c = static_cast<Connector *>(user);
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKET_BAD;
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->protocol);
    if (fd < 0) {
        c->dialogue->connectError = QString::fromLocal8Bit(strerror(errno));
        return CURL_SOCKET_BAD;
    }
    int error = 0;
    if (::connect(fd, &address->addr, address->addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
        } else {
            pollfd p{fd, POLLOUT, 0};
            const auto deadline = steady_clock::now() + c->limit;
            int n = 0;
            do {
                const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
                n = ::poll(&p, 1, int(std::max<milliseconds::rep>(0, left.count())));
            } while (n < 0 && errno == EINTR);
            socklen_t len = sizeof error;
            if (n == 0)
                error = ETIMEDOUT;
            else if (n < 0)
                error = errno;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        c->dialogue->connectError = error == ETIMEDOUT
            ? QStringLiteral("No connection within %1 ms.").arg(c->limit.count())
            : QString::fromLocal8Bit(strerror(error));
        ::close(fd);
        return CURL_SOCKET_BAD;
    }
    return fd;
}

int socketReady(void *, curl_socket_t, curlsocktype)
{
    return CURL_SOCKOPT_ALREADY_CONNECTED;
}

// The snapshot's bytes, or nothing. Only a regular file inside the photos
// folder, reached through links or not, is read: a queued row is data, and a
// path in it must not mail the settings file or anything else of the machine.
std::optional<QByteArray> readAttachment(const QString &path, const QString &folder)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt; // the snapshot went with its record: the mail goes without
    const QString inside = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (inside.isEmpty() || resolved.isEmpty() || !resolved.startsWith(inside + QLatin1Char('/'))) {
        qCWarning(lcMail) << "Mailed without its attachment, which is not in the photos folder:" << path;
        return std::nullopt;
    }
    // The resolved path, not followed again: a link put there meanwhile is refused.
    // Non-blocking, so that a pipe left there cannot hold the open.
    const int fd = ::open(QFile::encodeName(resolved).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        qCWarning(lcMail) << "Mailed without its attachment" << path << ":" << strerror(errno);
        return std::nullopt;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxAttachmentBytes) {
        qCWarning(lcMail) << "Mailed without its attachment, which is not a snapshot file:" << path;
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcMail) << "Mailed without its attachment" << path << ":" << file.errorString();
        return std::nullopt;
    }
    return bytes;
}

MailResult invalid(const QString &reason)
{
    return MailResult::failed(MailFailure::Permanent, reason);
}

MailFailure kindOf(CURLcode rc)
{
    switch (rc) {
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return MailFailure::Permanent;
    default:
        return MailFailure::Temporary;
    }
}

} // namespace

void MailSender::initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

MailResult MailSender::send(const SmtpAccount &account, const MailMessage &mail) const
{
    initialize();
    const std::optional<SmtpEndpoint> endpoint = ParseSmtpServer(account.server, DefaultSmtpPort(account.security));
    if (!endpoint)
        return invalid(QStringLiteral("Invalid SMTP server \"%1\".").arg(account.server));
    if (!IsPlainAddress(mail.sender))
        return invalid(QStringLiteral("Invalid sender address \"%1\".").arg(mail.sender));
    if (mail.recipients.isEmpty())
        return invalid(QStringLiteral("No recipient address."));
    for (const QString &r : mail.recipients) {
        if (!IsPlainAddress(r))
            return invalid(QStringLiteral("Invalid recipient address \"%1\".").arg(r));
    }
    // Settings stored by an older build may still ask for this.
    if (!account.user.isEmpty() && account.security == SmtpSecurity::None)
        return invalid(QStringLiteral("Login without encryption refused: choose STARTTLS or TLS in the email settings."));

    CurlHandle curl(curl_easy_init());
    if (!curl)
        return MailResult::failed(MailFailure::Temporary, QStringLiteral("The mail client could not start."));
    CURL *c = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

    // An IPv6 literal needs its brackets back in the URL.
    const QString host = endpoint->host.contains(QLatin1Char(':')) ? QLatin1Char('[') + endpoint->host + QLatin1Char(']')
                                                                    : endpoint->host;
    const bool implicitTls = account.security == SmtpSecurity::Tls;
    // No path: libcurl then greets with the local host name.
    const QByteArray url = (implicitTls ? QStringLiteral("smtps://%1:%2") : QStringLiteral("smtp://%1:%2"))
                               .arg(host)
                               .arg(endpoint->port)
                               .toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, implicitTls ? "smtps" : "smtp");
    // A proxy set for web traffic must not swallow the mail.
    curl_easy_setopt(c, CURLOPT_PROXY, "");

    Dialogue dialogue(m_limits, m_abort, !account.user.isEmpty());
    Connector connector{&dialogue, m_limits.connect};
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &connector);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, socketReady);
    // libcurl's "connecting" lasts until the login is done.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long((m_limits.connect + m_limits.greeting).count()));
    // Each answer; a second beyond our own watch on the end of the message, so
    // that the watch names what ran out.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(duration_cast<seconds>(m_limits.reply).count() + 1));
    // One connection per mail, closed with the transfer.
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &dialogue);
    // The debug stream is how the station learns the server's own words.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &dialogue);

    const QByteArray caFile = QFile::encodeName(account.caFile);
    if (account.security != SmtpSecurity::None) {
        if (account.security == SmtpSecurity::StartTls)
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
            return MailResult::failed(MailFailure::Temporary, QStringLiteral("Out of memory."));
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());

    const QDateTime now = QDateTime::currentDateTime();
    const QString hostName = QSysInfo::machineHostName();
    Upload upload;
    ListHandle headers;
    MimeHandle mime;
    const std::optional<QByteArray> attachment = readAttachment(mail.attachmentPath, m_attachmentFolder);
    const auto outOfMemory = [] { return MailResult::failed(MailFailure::Temporary, QStringLiteral("Out of memory.")); };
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
                return outOfMemory();
        }
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        mime.reset(curl_mime_init(c));
        if (!mime)
            return outOfMemory();

        QByteArray text = WithCrlfLines(mail.body).toUtf8();
        const bool qp = NeedsQuotedPrintable(text);
        if (qp)
            text = EncodeQuotedPrintable(text);
        curl_mimepart *textPart = curl_mime_addpart(mime.get());
        ListHandle textHeaders;
        if (!textPart
            || !append(textHeaders, qp ? "Content-Transfer-Encoding: quoted-printable" : "Content-Transfer-Encoding: 7bit"))
            return outOfMemory();
        curl_mime_data(textPart, text.constData(), size_t(text.size()));
        curl_mime_type(textPart, "text/plain; charset=utf-8");
        // The part owns its header list from here on.
        curl_mime_headers(textPart, textHeaders.release(), 1);

        curl_mimepart *filePart = curl_mime_addpart(mime.get());
        if (!filePart)
            return outOfMemory();
        const QByteArray name = QFileInfo(mail.attachmentPath).fileName().toUtf8();
        curl_mime_data(filePart, attachment->constData(), size_t(attachment->size()));
        curl_mime_filename(filePart, name.constData());
        curl_mime_type(filePart, "application/octet-stream");
        curl_mime_encoder(filePart, "base64");
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    }

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK)
        return {};
    if (m_abort && m_abort->load())
        return MailResult::failed(MailFailure::Temporary, QStringLiteral("Abandoned: the station closes."));
    QString reason = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc)).trimmed();
    if (dialogue.loginSkipped) {
        QString text = QStringLiteral("The server offered no login on this connection, so the mail was not sent; "
                                      "it may want STARTTLS or TLS first.");
        if (!dialogue.refusal.isEmpty())
            text += QStringLiteral(" It answered %1: %2").arg(dialogue.refusedStep, dialogue.refusal);
        return MailResult::failed(MailFailure::Permanent, text);
    }
    if (!dialogue.refusal.isEmpty()) {
        const QString step = rc == CURLE_LOGIN_DENIED ? QStringLiteral("the login") : dialogue.refusedStep;
        return MailResult::failed(dialogue.refusalCode >= 500 ? MailFailure::Permanent : MailFailure::Temporary,
                                  QStringLiteral("The server refused %1: %2").arg(step, dialogue.refusal));
    }
    if (!dialogue.gaveUp.isEmpty())
        return MailResult::failed(MailFailure::Temporary, dialogue.gaveUp);
    if (rc == CURLE_COULDNT_CONNECT && !dialogue.connectError.isEmpty())
        reason = QStringLiteral("No connection to %1:%2: %3").arg(endpoint->host).arg(endpoint->port).arg(dialogue.connectError);
    else if (rc == CURLE_OPERATION_TIMEDOUT && dialogue.phase == Dialogue::Phase::SetUp)
        reason = QStringLiteral("The server did not greet and take the login within %1 (%2)").arg(secondsText(m_limits.greeting), reason);
    return MailResult::failed(kindOf(rc), reason);
}
