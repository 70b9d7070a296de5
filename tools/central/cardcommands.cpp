// card: one card and its rights on the central server, for administrators and scripts.
#include "cardregistration.h"
#include "centralcards.h"
#include "centralcommand.h"
#include "photopicture.h"

namespace {

// The command's name, which main compares with the first argument and which heads the usage line.
const QString kCard = QStringLiteral("card");

// Every option fault comes through here, so main prints the text, then this command's usage line,
// and exits with code 2.
[[noreturn]] void usageError(const QString &text)
{
    throw CentralCommandError{CentralExit::Usage, text};
}

// The options as typed, checked one against another.
struct CardRequest
{
    QString conninfo;
    // Stays empty until --card is read; parse does not return without it.
    std::optional<qint64> cardNo;
    std::optional<QString> name;
    std::optional<QString> station;
    std::optional<int> port;
    // Set to true by --allow and to false by --deny; empty means no right is given.
    std::optional<bool> allow;
    // Empty means the option was not given; otherwise it holds whether --offline was yes.
    std::optional<bool> offline;
    bool remove = false;
};

// Reads the arguments once and checks each option's value as it goes, then checks how the options
// combine. Any fault throws a usage error, so a request that comes back is complete. Each word
// that does not begin with "--" counts as a connection string, and exactly one must be given. A
// repeated option overwrites its earlier value, except that --allow and --deny together are
// refused.
CardRequest parse(const QStringList &arguments)
{
    CardRequest r;
    QStringList conninfos;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // Takes the next argument by advancing the loop index, so the loop then skips it; "--port"
        // as the last word throws here instead.
        const auto value = [&]() -> QString {
            if (i + 1 >= arguments.size())
                usageError(a + QStringLiteral(" needs a value"));
            return arguments.at(++i);
        };
        if (a == QLatin1String("--card")) {
            bool ok = false;
            const QString text = value();
            const qint64 n = text.toLongLong(&ok);
            // Both "abc" and "0" are refused, as is any number above HighestCardNumber.
            if (!ok || n < 1 || n > HighestCardNumber)
                usageError(QStringLiteral("--card takes a card number from 1 to %1, not '%2'")
                               .arg(QString::number(HighestCardNumber), text));
            r.cardNo = n;
        } else if (a == QLatin1String("--name")) {
            r.name = value().trimmed();
            if (r.name->isEmpty())
                usageError(QStringLiteral("--name takes a name that is not blank"));
        } else if (a == QLatin1String("--station")) {
            r.station = value().trimmed();
            // An empty fault text accepts the station id; any other text becomes the message.
            const QString fault = CentralStationIdFault(*r.station);
            if (!fault.isEmpty())
                usageError(QStringLiteral("--station: ") + fault);
        } else if (a == QLatin1String("--port")) {
            bool ok = false;
            const QString text = value();
            r.port = text.toInt(&ok);
            // "9", "0" and "x" are all refused.
            if (!ok || *r.port < 1 || *r.port > 8)
                usageError(QStringLiteral("--port takes a port from 1 to 8, not '%1'").arg(text));
        } else if (a == QLatin1String("--allow") || a == QLatin1String("--deny")) {
            const bool allow = a == QLatin1String("--allow");
            // Only a clash is refused; "--allow --allow" just sets the same value twice.
            if (r.allow && *r.allow != allow)
                usageError(QStringLiteral("--allow and --deny exclude each other"));
            r.allow = allow;
        } else if (a == QLatin1String("--offline")) {
            const QString text = value();
            // Only the exact lowercase words are accepted, so "Yes" fails.
            if (text != QLatin1String("yes") && text != QLatin1String("no"))
                usageError(QStringLiteral("--offline takes yes or no, not '%1'").arg(text));
            r.offline = text == QLatin1String("yes");
        } else if (a == QLatin1String("--delete")) {
            r.remove = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            usageError(QStringLiteral("no option %1").arg(a));
        } else {
            conninfos << a;
        }
    }
    if (conninfos.size() != 1)
        usageError(QStringLiteral("card takes one connection string"));
    r.conninfo = conninfos.first();
    if (!r.cardNo)
        usageError(QStringLiteral("--card is missing"));
    // A right counts as given once any one of its three parts is given; "--station S --port 3"
    // without --allow or --deny is refused.
    const bool right = r.station || r.port || r.allow;
    if (right && !(r.station && r.port && r.allow))
        usageError(QStringLiteral("a right needs --station, --port and --allow or --deny together"));
    // --delete still needs --card, but no change can go with it.
    if (r.remove && (right || r.name || r.offline))
        usageError(QStringLiteral("--delete takes no other change"));
    // A request that holds only --card has nothing to do and is refused.
    if (!r.remove && !right && !r.name && !r.offline)
        usageError(QStringLiteral("nothing to change: give --name, a right, --offline or --delete"));
    return r;
}

int card(const QStringList &arguments)
{
    const CardRequest r = parse(arguments);
    QString error;
    // A string that cannot be read is reported as a usage error (exit 2), the same as an option
    // fault.
    const std::optional<CentralConnInfo> server = CentralConnInfo::parse(r.conninfo, &error);
    if (!server)
        usageError(QStringLiteral("'%1' is no connection string: %2").arg(r.conninfo, error));

    CentralCards cards(*server);
    CentralReply reply;
    QString done;
    if (r.remove) {
        reply = cards.deleteCard(*r.cardNo);
        done = QStringLiteral("Card %1 deleted.").arg(*r.cardNo);
    } else {
        CentralCardChange change;
        change.cardNo = *r.cardNo;
        change.name = r.name;
        change.offline = r.offline;
        // A card made here looks as one made in the card editor.
        change.photoIfNew = BlankPhoto();
        if (r.station) {
            // Only the named port is set. Port P goes to index P-1, so "--port 3 --deny" writes
            // false at index 2.
            PortRights rights;
            rights[*r.port - 1] = *r.allow;
            change.rights.insert(*r.station, rights);
        }
        reply = cards.saveCard(change);
        done = QStringLiteral("Card %1 saved.").arg(*r.cardNo);
    }
    // A refused reply ends the command with exit 1 and the server description in front of the
    // message; the success line is printed only when the reply is ok.
    if (!reply.ok())
        throw CentralCommandError{CentralExit::Failure, server->describe() + QStringLiteral(": ") + reply.operatorMessage()};
    PrintLine(done);
    return CentralExit::Done;
}

} // namespace

// A table of one entry, whose run member receives only the words after "card".
QList<CentralCommand> CardCommands()
{
    return {
        {kCard,
         QStringLiteral("CONNINFO --card N [--name TEXT] [--station S --port P (--allow|--deny)] [--offline yes|no] "
                        "[--delete]"),
         QStringLiteral("Registers, renames or deletes a card, grants or revokes its right on one port of a station, "
                        "puts it into the offline table or takes it out. A new card needs --name."),
         card},
    };
}
