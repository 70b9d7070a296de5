#include "swipesource.h"

namespace {

// Reads `count` digits at `pos`; -1 when any is not a digit.
int digits(const QString &text, int pos, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(pos + i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

} // namespace

bool ParseSwipeTime(const QString &text, qint64 &stamp)
{
    // Hand-parsed: a year's report reads hundreds of thousands of these.
    if (text.size() < 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-')
        || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return false;
    const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0 || h > 23 || mi > 59 || s > 59)
        return false;
    const QDate day(y, mo, d);
    if (!day.isValid())
        return false;
    stamp = Swipe::stampOf(day, ((h * 60 + mi) * 60 + s) * 1000);
    return true;
}
