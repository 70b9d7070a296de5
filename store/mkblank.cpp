// Build step: writes a blank database copy from its schema script.
#include "databasefile.h"

#include <QFile>
#include <QTextStream>

int main(int argc, char **argv)
{
    // Exit code 2 means wrong usage, 1 means the script could not be read or the database could
    // not be made, and 0 means success.
    if (argc != 3) {
        QTextStream(stderr) << "usage: punchkeep-mkblank SCHEMA.sql OUT.mdb\n";
        return 2;
    }
    QFile script(QFile::decodeName(argv[1]));
    if (!script.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << script.fileName() << ": " << script.errorString() << '\n';
        return 1;
    }
    // The script is read whole and decoded as UTF-8.
    const Status st = DatabaseFile::CreateFromScript(QFile::decodeName(argv[2]), QString::fromUtf8(script.readAll()));
    if (!st) {
        QTextStream(stderr) << argv[2] << ": " << st.errorString() << '\n';
        return 1;
    }
    return 0;
}
