#include "settingsaddress.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryFile>

#include <utility>

namespace {

// The file's lines as QSettings reads them: CR, LF or both end a line, unless a backslash comes before them.
QByteArrayList settingsLines(const QByteArray &text)
{
    QByteArrayList lines;
    QByteArray line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) != c && (text.at(i + 1) == '\r' || text.at(i + 1) == '\n'))
            ++i; // CR LF or LF CR: one line end
        if (line.endsWith('\\')) {
            line.chop(1);
            continue;
        }
        lines += std::exchange(line, QByteArray());
    }
    lines += line;
    return lines;
}

} // namespace

QString storedAddress(const QString &settingsFile, const QString &parsed)
{
    QFile file(settingsFile);
    if (!file.open(QIODevice::ReadOnly))
        return parsed.trimmed();
    QByteArray text = file.readAll();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);

    // Only QSettings knows for sure which line it took: its reading of group headers, of escapes in keys and, on
    // Windows, of keys without regard to case. So it is asked once more, about a copy in which each value is
    // the number of its line.
    const QByteArrayList lines = settingsLines(text);
    QByteArray numbered;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const QByteArray start = line.trimmed().left(1);
        const qsizetype equals = line.indexOf('=');
        if (start == "[" || start == ";" || equals < 0)
            numbered += line + '\n';
        else
            numbered += line.left(equals) + "=\"" + QByteArray::number(i) + "\"\n";
    }
    QTemporaryFile copy;
    if (!copy.open())
        return parsed.trimmed();
    copy.write(numbered);
    copy.close(); // kept on disk until copy goes; closed, so that it can be read on Windows too
    bool found = false;
    const qsizetype index = QSettings(copy.fileName(), QSettings::IniFormat)
                                .value(QStringLiteral("time/url"))
                                .toString()
                                .toLongLong(&found);
    if (!found || index < 0 || index >= lines.size())
        return parsed.trimmed();

    const QByteArray &line = lines.at(index);
    const QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
    const bool cutBySyntax = !value.startsWith('"') && (value.contains(';') || value.contains(','));
    return (cutBySyntax ? QString::fromUtf8(value) : parsed).trimmed();
}
