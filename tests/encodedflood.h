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

// A packed stream that never ends: its start, then one block to repeat. The full flush after each piece makes
// the same input give the same block again.
inline std::pair<QByteArray, QByteArray> endlessPackedStream(int windowBits)
{
    z_stream stream = {};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    const auto deflated = [&](const QByteArray &in) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        stream.avail_in = uInt(in.size());
        QByteArray out;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, Z_FULL_FLUSH);
            out.append(buffer.constData(), buffer.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
        return out;
    };
    std::pair<QByteArray, QByteArray> parts{deflated("["), deflated(incompressibleBytes())};
    deflateEnd(&stream);
    return parts;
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
