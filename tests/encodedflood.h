#pragma once

#include "httpfixture.h"

#include <QRandomGenerator>

#include <utility>
#include <zlib.h>

// Endless answers, chunked and without a length, under each Content-Encoding a server may name: none (identity,
// or one Qt does not know) or a packed stream (gzip, deflate) of bytes that do not compress, so that no guard
// against bombs stops it and only the download's own size limit can.

// 64 KiB that do not compress, the same bytes on every call.
inline QByteArray incompressibleBytes()
{
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(25);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes;
}

// A deflate stream packed a piece at a time; windowBits chooses the framing as zlib's deflateInit2 reads it
// (15: zlib's, 15 + 16: gzip's).
class Packer
{
public:
    Packer(int windowBits, int level)
    {
        valid = deflateInit2(&stream, level, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Packer()
    {
        if (valid)
            deflateEnd(&stream);
    }
    Packer(const Packer &) = delete;
    Packer &operator=(const Packer &) = delete;

    // The packed bytes this piece adds, with zlib's flush mode (Z_FULL_FLUSH makes the same input give the same
    // bytes again; Z_FINISH ends the stream).
    QByteArray pack(const QByteArray &in, int flush)
    {
        QByteArray out;
        if (!valid)
            return out;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        stream.avail_in = uInt(in.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
        return out;
    }

private:
    z_stream stream = {};
    bool valid = false;
    char buffer[64 * 1024];
};

// A packed stream that never ends: its start, then one block to repeat.
inline std::pair<QByteArray, QByteArray> endlessPackedStream(int windowBits)
{
    Packer packer(windowBits, Z_BEST_SPEED);
    QByteArray start = packer.pack("[", Z_FULL_FLUSH);
    return {start, packer.pack(incompressibleBytes(), Z_FULL_FLUSH)};
}

// An endless answer under this Content-Encoding; an empty name sends no such header.
inline HttpFixture::Answer encodedFlood(const QByteArray &encoding)
{
    const QByteArray header = encoding.isEmpty() ? QByteArray() : "Content-Encoding: " + encoding + "\r\n";
    if (encoding == "gzip" || encoding == "deflate") {
        const auto [start, block] = endlessPackedStream(encoding == "gzip" ? 15 + 16 : 15);
        return HttpFixture::flood(header, start, block);
    }
    return HttpFixture::flood(header, "[", QByteArray(64 * 1024, ' '));
}
