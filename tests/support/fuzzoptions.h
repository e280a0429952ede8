#pragma once

// The options the fuzzers take:
//
//   PROGRAM [--seconds N] [--limit-ms N] [--seed N] [--out FILE] [--corpus DIR]

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

struct FuzzOptions {
    double seconds = 5;
    qint64 limitMs = 1000;
    quint32 seed = 0;
    QString out;
    QString corpus;
};

// `defaults` with what `arguments` set; a seed of 0 becomes a random one. Nothing, once the usage
// of `program` is written to the standard error, where they are not options of a fuzzer.
inline std::optional<FuzzOptions> fuzzOptions(
    const QStringList& arguments, const char* program, FuzzOptions defaults)
{
    FuzzOptions options = std::move(defaults);
    bool ok = true;
    for (qsizetype i = 1; ok && i < arguments.size(); ++i) {
        const QString& name = arguments.at(i);
        if (i + 1 >= arguments.size()) {
            ok = false;
            break;
        }
        const QString value = arguments.at(++i);
        if (name == QLatin1String("--seconds"))
            options.seconds = value.toDouble(&ok);
        else if (name == QLatin1String("--limit-ms"))
            options.limitMs = value.toLongLong(&ok);
        else if (name == QLatin1String("--seed"))
            options.seed = value.toUInt(&ok);
        else if (name == QLatin1String("--out"))
            options.out = value;
        else if (name == QLatin1String("--corpus"))
            options.corpus = value;
        else
            ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "usage: %s [--seconds N] [--limit-ms N] [--seed N] [--out FILE] [--corpus DIR]\n",
            program);
        return std::nullopt;
    }
    if (options.seed == 0)
        options.seed = QRandomGenerator::global()->generate();
    return options;
}
