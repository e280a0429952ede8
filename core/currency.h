#pragma once

#include <QString>
#include <QtGlobal>

#include <cmath>
#include <limits>

// A fixed-point money amount with four decimals, held as a whole number of ten-thousandths.
class Currency {
public:
    static constexpr qint64 scale = 10000;

    constexpr Currency() = default;

    // An amount of whole units.
    static constexpr Currency fromUnits(qint64 units) { return fromTenThousandths(units * scale); }
    static constexpr Currency fromTenThousandths(qint64 value)
    {
        Currency result;
        result.value_ = value;
        return result;
    }
    // Rounds to the nearest ten-thousandth (halves away from zero); amounts beyond the range
    // are clamped to it and a value that is not a number gives 0.
    static Currency fromDouble(double value)
    {
        if (std::isnan(value))
            return Currency();
        const double scaled = std::round(value * static_cast<double>(scale));
        // 2^63 is exactly representable; every double below it converts without overflow.
        constexpr double limit = 9223372036854775808.0;
        if (scaled >= limit)
            return fromTenThousandths(std::numeric_limits<qint64>::max());
        if (scaled < -limit)
            return fromTenThousandths(std::numeric_limits<qint64>::min());
        return fromTenThousandths(static_cast<qint64>(scaled));
    }

    constexpr qint64 tenThousandths() const { return value_; }
    double toDouble() const { return static_cast<double>(value_) / static_cast<double>(scale); }

    // Decimal text with four decimals, e.g. "-12.3450".
    QString toString() const
    {
        const bool negative = value_ < 0;
        // Work on the magnitude as unsigned so that the smallest amount has a magnitude too.
        const quint64 magnitude = negative ? 0 - static_cast<quint64>(value_) : static_cast<quint64>(value_);
        return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / scale)
            + QLatin1Char('.') + QStringLiteral("%1").arg(magnitude % scale, 4, 10, QLatin1Char('0'));
    }

    friend constexpr bool operator==(Currency a, Currency b) { return a.value_ == b.value_; }

private:
    qint64 value_ = 0;
};
