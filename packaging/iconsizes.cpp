// Writes the program's icon at the sizes desktops ask for, all scaled from one picture:
//   iconsizes PICTURE DIRECTORY SIZE...   writes DIRECTORY/<SIZE>x<SIZE>/velmora.png for each SIZE
#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fputs("usage: iconsizes PICTURE DIRECTORY SIZE...\n", stderr);
        return 2;
    }
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "iconsizes: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir directory(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        const QString sizeName = QStringLiteral("%1x%1").arg(size);
        const QImage icon = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (size <= 0 || !directory.mkpath(sizeName)
            || !icon.save(directory.filePath(sizeName + QStringLiteral("/velmora.png")))) {
            std::fprintf(stderr, "iconsizes: cannot write the %s icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
