#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScreen>
#include <QtTest>

// Generated malformed input files: each must end in its defined outcome, and nothing may crash.
// The generators are seeded, so a failing case comes back the same on every run.

namespace {

enum class Outcome { Error, Idle, Counting, Any };

struct Document
{
    QByteArray bytes;
    Outcome expected;
    QString title; // for Counting: the title the panel must show
};

QByteArray futureTime()
{
    // Days ahead, far from any boundary the few ticks of a case could cross.
    return QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 3 * 86400 * 1000LL);
}

QByteArray validDocument()
{
    return "[{\"time\": 1000, \"title\": \"Past\"}, {\"time\": " + futureTime()
           + ", \"type\": \"sec\", \"title\": \"Next\"}, {\"time\": " + futureTime() + ", \"type\": \"day\"}]";
}

QList<Document> generateDocuments()
{
    QRandomGenerator random(20261216);
    QList<Document> documents;

    // Truncated at every length: a cut document never parses.
    const QByteArray valid = validDocument();
    for (int length = 0; length < valid.size(); length += 1 + random.bounded(3))
        documents.append({valid.left(length), Outcome::Error, {}});

    // Nesting: shallow nests are events that are not objects (skipped as past); very deep ones are refused
    // by the parser instead of exhausting the stack.
    for (int depth : {1, 2, 64, 512})
        documents.append({QByteArray(depth, '[') + QByteArray(depth, ']'), Outcome::Idle, {}});
    for (int depth : {5000, 100000, 1000000})
        documents.append({QByteArray(depth, '[') + QByteArray(depth, ']'), Outcome::Error, {}});
    documents.append({"[" + QByteArray(200000, '{'), Outcome::Error, {}});

    // Numbers at and past every limit stand in for "time": none may crash; what they show follows the reading of
    // "time" (tested exactly elsewhere), so only the document's validity is fixed here.
    const QList<QByteArray> hugeNumbers{"9223372036854775807", "9223372036854775808", "-9223372036854775808",
                                        "1e308", "1.7976931348623157e308", "-1e308", "1e-320", "4.9e-324",
                                        "18446744073709551616", QByteArray(400, '9'), "1" + QByteArray(30, '0'),
                                        "253402300799999", "253402300800000", "-62135596800001", "1.5e12"};
    for (const QByteArray &number : hugeNumbers)
        documents.append({"[{\"time\": " + number + ", \"title\": \"Huge\"}]", Outcome::Any, {}});
    documents.append({"[{\"time\": 1e400}]", Outcome::Any, {}});

    // Wrong types in every field: an event with an unusable time is skipped; other fields read as defaults.
    const QList<QByteArray> wrongValues{"\"2027-01-01T00:00:00Z\"", "true", "false", "null", "[]", "{}",
                                        "\"\"", "1.5", "-0.5", "[" + futureTime() + "]"};
    for (const QByteArray &value : wrongValues) {
        documents.append({"[{\"time\": " + value + ", \"title\": \"Bad\"}]", Outcome::Idle, {}});
        documents.append({"[{\"time\": " + futureTime() + ", \"type\": " + value + ", \"title\": \"Kind\"}]",
                          Outcome::Counting, QStringLiteral("Kind")});
        // Only a string is a title; anything else shows an empty line.
        const QString title = value.startsWith('"') ? QString::fromUtf8(value.mid(1, value.size() - 2)) : QString();
        documents.append({"[{\"time\": " + futureTime() + ", \"title\": " + value + "}]", Outcome::Counting, title});
    }
    for (const char *element : {"1", "\"text\"", "null", "true", "[]", "[1, 2]"})
        documents.append({QByteArray("[") + element + "]", Outcome::Idle, {}});

    // Top-level values that hold no events, and values that are no document at all.
    for (const char *topLevel : {"[]", "{}", "{\"error\": \"login required\"}", " [ ] "})
        documents.append({topLevel, Outcome::Idle, {}});
    for (const char *scalar : {"", " ", "1", "\"text\"", "null", "true", "<html>login</html>", "[,]", "[1,]"})
        documents.append({scalar, Outcome::Error, {}});

    // Invalid UTF-8 inside a string is refused by the parser.
    for (const QByteArray &bad : {QByteArray("\xff"), QByteArray("\xc3"), QByteArray("\xed\xa0\x80"),
                                  QByteArray("\xf8\x88\x80\x80\x80"), QByteArray("\xc0\xaf")}) {
        documents.append({"[{\"time\": " + futureTime() + ", \"title\": \"A" + bad + "B\"}]", Outcome::Error, {}});
    }

    // Random bytes, and random damage to a valid document: validity is what the parser says.
    for (int i = 0; i < 100; ++i) {
        QByteArray bytes(random.bounded(1, 200), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        documents.append({bytes, Outcome::Any, {}});
    }
    for (int i = 0; i < 100; ++i) {
        QByteArray bytes = valid;
        for (int hits = random.bounded(1, 4); hits > 0; --hits)
            bytes[random.bounded(bytes.size())] = char(random.bounded(256));
        documents.append({bytes, Outcome::Any, {}});
    }
    return documents;
}

QByteArray printable(const QByteArray &bytes)
{
    return bytes.left(80).toPercentEncoding(" []{}\":,.-+");
}

} // namespace

class TestFuzz : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { workingDirectory.reset(new TemporaryWorkingDirectory); }
    void cleanup() { workingDirectory.reset(); }

    void malformedSchedules();
    void malformedSettings();

private:
    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
};

void TestFuzz::initTestCase()
{
    // Hundreds of documents with past events would flood the log with the time trace.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestFuzz::malformedSchedules()
{
    const QList<Document> documents = generateDocuments();
    QVERIFY(documents.size() >= 300);

    Widget widget;
    WidgetProbe probe(widget);
    probe.setTrayAvailable(true); // idle hides where a tray can bring the panel back
    widget.show(); // reads the (absent) settings, which switch the network on
    probe.onlineAction()->setChecked(false);

    for (const Document &document : documents) {
        {
            QFile file(QStringLiteral("time.json"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(document.bytes);
        }
        probe.loaded() = false;
        probe.loadFailed() = false;
        probe.refetched() = false;
        widget.show();
        // Loading, then at most: ran out (reload), ran out again (emptied), idle.
        for (int tick = 0; tick < 4; ++tick)
            probe.updateTime();

        QJsonParseError parseError;
        QJsonDocument::fromJson(document.bytes, &parseError);
        const bool valid = parseError.error == QJsonParseError::NoError;
        const QString shown = probe.countdownLabel()->text();
        const QByteArray context = "document: " + printable(document.bytes);

        QVERIFY2(valid == (document.expected != Outcome::Error) || document.expected == Outcome::Any,
                 context.constData());
        if (!valid) {
            QVERIFY2(probe.loadFailed() && shown == QStringLiteral("错误"), context.constData());
            QVERIFY2(widget.isVisible(), context.constData());
            continue;
        }
        QVERIFY2(probe.loaded(), context.constData());
        const bool idle = shown == QStringLiteral("空闲");
        QVERIFY2(idle != widget.isVisible(), context.constData());
        if (document.expected == Outcome::Idle)
            QVERIFY2(idle, context.constData());
        if (document.expected == Outcome::Counting) {
            QVERIFY2(!idle, context.constData());
            QVERIFY2(shown.contains(QStringLiteral("天")), context.constData()); // three days ahead
            QCOMPARE(probe.titleLabel()->text(), document.title);
        }
    }
}

void TestFuzz::malformedSettings()
{
    QRandomGenerator random(1216);
    const QStringList keys{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("w"), QStringLiteral("h"),
                           QStringLiteral("pin"), QStringLiteral("online"), QStringLiteral("url")};
    const QList<QByteArray> values{"", "0", "-1", "-2147483648", "2147483647", "4294967295", "4294967296",
                                   "99999999999999999999", "abc", "1e9", "0x10", "\"quoted, with comma\"", "a,b,c",
                                   "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x18)", "@ByteArray(x)", "@Rect(1 2 3 4)",
                                   "\\", "\"", "true", "FALSE", "\xff\xfe", QByteArray(5000, 'z')};
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();

    for (int round = 0; round < 200; ++round) {
        QByteArray ini;
        if (random.bounded(4) == 0)
            ini += "\xef\xbb\xbf"; // a byte order mark
        for (int line = random.bounded(1, 16); line > 0; --line) {
            switch (random.bounded(5)) {
            case 0:
                ini += random.bounded(2) ? "[window]\n" : "[time]\n";
                break;
            case 1:
                ini += "[" + QByteArray(random.bounded(8), char('a' + random.bounded(26)));
                ini += random.bounded(2) ? "]\n" : "\n";
                break;
            case 2: {
                QByteArray junk(random.bounded(40), Qt::Uninitialized);
                for (char &byte : junk)
                    byte = char(random.bounded(1, 256));
                ini += junk + "\n";
                break;
            }
            default:
                ini += keys[random.bounded(keys.size())].toUtf8() + (random.bounded(8) ? "=" : " ")
                       + values[random.bounded(values.size())] + "\n";
            }
        }
        {
            QFile file(QStringLiteral("velmora-config.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(ini);
        }
        const QByteArray context = "settings file: " + ini.left(300).toPercentEncoding(" =[]\n");

        QRect placed;
        {
            Widget widget;
            widget.show();
            placed = widget.geometry();
            // The panel lands somewhere a user can reach it, no larger than the desktop.
            QVERIFY2(placed.intersects(desktop), context.constData());
            QVERIFY2(placed.width() <= desktop.width() && placed.height() <= desktop.height(), context.constData());
            widget.close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // What was saved reads back to the same place.
        Widget again;
        again.show();
        QVERIFY2(again.geometry() == placed, context.constData());
        again.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QFile::remove(QStringLiteral("velmora-config.ini"));
    }
}

QTEST_MAIN(TestFuzz)
#include "tst_fuzz.moc"
