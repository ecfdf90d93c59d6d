#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

// The README and the guide under docs/ link to each other's pages and headings; a page renamed or a heading
// reworded breaks them silently. This follows every relative link the way GitHub resolves it.
namespace {

// The lines of a page with fenced code blocks blanked out, so their contents count neither as links nor headings.
QStringList proseLines(const QString &text)
{
    static const QRegularExpression fence(QStringLiteral("^ *(```|~~~)"));
    QStringList lines = text.split(QLatin1Char('\n'));
    QString open; // the fence that opened the current block, empty outside one
    for (QString &line : lines) {
        const QRegularExpressionMatch match = fence.match(line);
        if (open.isEmpty() && match.hasMatch()) {
            open = match.captured(1);
            line.clear();
        } else if (!open.isEmpty()) {
            if (match.hasMatch() && match.captured(1) == open)
                open.clear();
            line.clear();
        }
    }
    return lines;
}

// GitHub's anchor for a heading: its text as shown, lower case, with everything but letters, digits, marks, '-',
// '_' and spaces dropped and each space made a '-'. Nothing is trimmed or collapsed ("a - b" is "a---b").
QString anchorOf(QString heading)
{
    static const QRegularExpression link(QStringLiteral("!?\\[([^\\]]*)\\]\\([^)]*\\)"));
    heading.replace(link, QStringLiteral("\\1"));
    QString anchor;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c == QLatin1Char(' '))
            anchor += QLatin1Char('-');
        else if (c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            anchor += c;
    }
    return anchor;
}

// Every anchor of a page: a heading that repeats an earlier one's anchor gets "-1", "-2" and so on.
QSet<QString> anchorsOf(const QString &text)
{
    static const QRegularExpression heading(QStringLiteral("^ {0,3}#{1,6}[ \\t]+(.*?)(?:[ \\t]+#+)?[ \\t]*$"));
    QSet<QString> anchors;
    QHash<QString, int> seen;
    for (const QString &line : proseLines(text)) {
        const QRegularExpressionMatch match = heading.match(line);
        if (!match.hasMatch())
            continue;
        const QString base = anchorOf(match.captured(1));
        QString anchor = base;
        while (anchors.contains(anchor))
            anchor = base + QLatin1Char('-') + QString::number(++seen[base]);
        anchors.insert(anchor);
    }
    return anchors;
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// "page: target: what is wrong" for each relative link of the pages (paths relative to root) that leads to no
// file, or to no heading of the page it names. Web and mail links are left alone.
QStringList brokenLinks(const QString &root, const QStringList &pages)
{
    // A link's text may run over a line end; inline code is blanked so `[a](b)` there is no link.
    static const QRegularExpression link(QStringLiteral("!?\\[[^\\]]*\\]\\(<?([^()<>\\s]*)>?(?:\\s+\"[^\"]*\")?\\)"));
    static const QRegularExpression codeSpan(QStringLiteral("`[^`\\n]*`"));
    static const QRegularExpression skipped(QStringLiteral("^(https?|mailto):"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QDir rootDir(root);
    QStringList broken;
    for (const QString &page : pages) {
        const QString pagePath = rootDir.filePath(page);
        const QString text = readText(pagePath);
        QString prose = proseLines(text).join(QLatin1Char('\n'));
        prose.replace(codeSpan, QString());
        QRegularExpressionMatchIterator links = link.globalMatch(prose);
        while (links.hasNext()) {
            const QString target = links.next().captured(1);
            if (target.isEmpty() || skipped.match(target).hasMatch())
                continue;
            const qsizetype hash = target.indexOf(QLatin1Char('#'));
            const QString path = QUrl::fromPercentEncoding(target.left(hash).toUtf8());
            const QString anchor = hash < 0 ? QString() : QUrl::fromPercentEncoding(target.mid(hash + 1).toUtf8());
            const QString linked = path.isEmpty() ? pagePath : QFileInfo(pagePath).dir().filePath(path);
            const QString problem = page + QStringLiteral(": ") + target + QStringLiteral(": ");
            if (!QFileInfo::exists(linked))
                broken << problem + QStringLiteral("no such file");
            else if (!anchor.isEmpty() && !linked.endsWith(QLatin1String(".md")))
                broken << problem + QStringLiteral("an anchor in a file that is not Markdown");
            else if (!anchor.isEmpty() && !anchorsOf(readText(linked)).contains(anchor))
                broken << problem + QStringLiteral("no such heading");
        }
    }
    return broken;
}

// README.md and every page of docs/, relative to the tree's root.
QStringList guidePages(const QString &root)
{
    QStringList pages{QStringLiteral("README.md")};
    for (const QString &name : QDir(root + QStringLiteral("/docs")).entryList({QStringLiteral("*.md")}, QDir::Files))
        pages << QStringLiteral("docs/") + name;
    return pages;
}

using Files = QHash<QString, QString>;

} // namespace

class TestLinks : public QObject
{
    Q_OBJECT

private slots:
    void faultsFound_data();
    void faultsFound();
    void sourceTree();
};

void TestLinks::faultsFound_data()
{
    QTest::addColumn<Files>("files"); // path below a temporary root -> content; "" makes an empty file
    QTest::addColumn<QStringList>("expected");

    const QString readme = QStringLiteral("README.md");
    const QString guide = QStringLiteral("docs/guide.md");
    const Files pictureAndGuide{{QStringLiteral("docs/panel.png"), QString()},
                                {guide, QStringLiteral("# Guide\n\n## Serving it, and the offline copy\n")}};

    Files files = pictureAndGuide;
    files[readme] = QStringLiteral("![the panel](docs/panel.png) and [the guide](docs/guide.md) and "
                                   "[a part](docs/guide.md#serving-it-and-the-offline-copy)\n");
    QTest::newRow("good file, image and anchor") << files << QStringList();

    files = pictureAndGuide;
    files[readme] = QStringLiteral("[gone](docs/gone.md) and [also gone](docs/gone.md#guide)\n");
    QTest::newRow("missing file") << files
                                  << QStringList{"README.md: docs/gone.md: no such file",
                                                 "README.md: docs/gone.md#guide: no such file"};

    files = pictureAndGuide;
    files[readme] = QStringLiteral("![a picture](docs/screenshot.png)\n");
    QTest::newRow("missing image") << files << QStringList{"README.md: docs/screenshot.png: no such file"};

    files = pictureAndGuide;
    files[readme] = QStringLiteral("[a part](docs/guide.md#serving-it-and-the-offline-cop) and "
                                   "[with its comma](docs/guide.md#serving-it,-and-the-offline-copy)\n");
    QTest::newRow("missing anchor")
        << files
        << QStringList{"README.md: docs/guide.md#serving-it-and-the-offline-cop: no such heading",
                       "README.md: docs/guide.md#serving-it,-and-the-offline-copy: no such heading"};

    files.clear();
    files[readme] = QStringLiteral("## What is proven, and what is not\n## `--url ADDRESS` (联网!)\n"
                                   "## Café & tea: a - b\n## [Linked](https://example.org) heading ##\n\n"
                                   "[1](#what-is-proven-and-what-is-not) [2](#--url-address-联网) "
                                   "[3](#café--tea-a---b) [4](#linked-heading) [5](#--url-address-%E8%81%94%E7%BD%91) "
                                   "[6](#%E8%81%94%E7%BD%91-less)\n");
    QTest::newRow("punctuation, non-ASCII, inline markup")
        << files << QStringList{"README.md: #%E8%81%94%E7%BD%91-less: no such heading"};

    files.clear();
    files[readme] = QStringLiteral("# Notes\n## Notes\n### Notes\n[a](#notes) [b](#notes-1) [c](#notes-2) "
                                   "[d](#notes-3)\n");
    QTest::newRow("duplicate headings") << files << QStringList{"README.md: #notes-3: no such heading"};

    files.clear();
    files[readme] = QStringLiteral("```sh\n[a](missing.md)\n# not a heading\n```\n"
                                   "- a list\n\n  ~~~ini\n  [b](missing.md)\n  ```\n  still [c](missing.md)\n  ~~~\n"
                                   "`[d](missing.md)` [e](#not-a-heading)\n");
    QTest::newRow("code blocks and spans ignored")
        << files << QStringList{"README.md: #not-a-heading: no such heading"};

    files = pictureAndGuide;
    files[readme] = QStringLiteral("[the web](https://example.org/x.md) [mail](mailto:a@example.org) "
                                   "[plain](http://example.org#x) [a page over\ntwo lines](docs/other.md)\n");
    QTest::newRow("web links skipped, a link over a line end followed")
        << files << QStringList{"README.md: docs/other.md: no such file"};

    files = pictureAndGuide;
    files[guide] += QStringLiteral("[back](../README.md#install) [picture](panel.png) [sideways](guide.md#guide) "
                                   "[image anchor](panel.png#top)\n");
    files[readme] = QStringLiteral("## Install\n");
    QTest::newRow("links relative to their own page")
        << files << QStringList{"docs/guide.md: panel.png#top: an anchor in a file that is not Markdown"};
}

void TestLinks::faultsFound()
{
    QFETCH(Files, files);
    QFETCH(QStringList, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString path = root.filePath(file.key());
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.value().toUtf8());
    }
    QCOMPARE(brokenLinks(root.path(), guidePages(root.path())), expected);
}

// The real README and guide, as this build's source tree holds them.
void TestLinks::sourceTree()
{
    const QString root = QStringLiteral(VELMORA_SOURCE_DIR);
    const QStringList pages = guidePages(root);
    QVERIFY2(pages.size() > 1, qPrintable(root + QStringLiteral(" has no docs/*.md")));
    for (const QString &page : pages)
        QVERIFY2(!readText(root + QLatin1Char('/') + page).isEmpty(), qPrintable(page + QStringLiteral(" is empty")));
    const QStringList broken = brokenLinks(root, pages);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
