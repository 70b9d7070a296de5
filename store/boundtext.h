#pragma once

#include <QString>

// Text for a NOT NULL column: Qt binds a null QString as SQL NULL, which the
// column refuses, while an empty text is what the row means.
inline QString BoundText(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}
