// Header values as a model server may send them, well-formed or not.

#include <gtest/gtest.h>

#include "ModelServerHeaders.h"

TEST(ModelServerHeaders, SizeIsPlainDecimalWithinBounds)
{
    const struct {
        const char *value;
        qint64 size;
    } cases[] = {
        {"151060868", 151060868},
        {" 42\t", 42},
        {"0", 0},
        {"1099511627776", ModelServerHeaders::kMaxFileSize},
        {"1099511627777", -1},                // beyond any model file
        {"9223372036854775807", -1},          // would overflow a sum of sizes
        {"99999999999999999999999999", -1},   // beyond 64 bits
        {"", -1},
        {"abc", -1},                          // once read as size 0
        {"-5", -1},
        {"+5", -1},
        {"12abc", -1},
        {"1 2", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModelServerHeaders::size(c.value), c.size) << '"' << c.value << '"';
}

TEST(ModelServerHeaders, Sha256ComesFromQuotedWeakOrBareEtag)
{
    const QByteArray hex = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
    const QByteArray lower = hex.toLower();
    EXPECT_EQ(ModelServerHeaders::sha256('"' + hex + '"'), lower);
    EXPECT_EQ(ModelServerHeaders::sha256("W/\"" + hex + '"'), lower);
    EXPECT_EQ(ModelServerHeaders::sha256(" " + hex + " "), lower);
    for (const QByteArray &bad : {QByteArray(), QByteArray("\""), QByteArray("W/"), hex.left(63), hex + "0",
                                  '"' + hex.left(63) + "g\"", QByteArray("\"abc\"")})
        EXPECT_TRUE(ModelServerHeaders::sha256(bad).isEmpty()) << bad.constData();
}

TEST(ModelServerHeaders, ContentRangeStart)
{
    const struct {
        const char *value;
        qint64 start;
    } cases[] = {
        {"bytes 100-199/200", 100},
        {" bytes 0-0/1 ", 0},
        {"bytes -1-5/6", -1},
        {"bytes 5/6", -1},
        {"items 1-2/3", -1},
        {"bytes 99999999999999999999-1/2", -1},
        {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModelServerHeaders::contentRangeStart(c.value), c.start) << '"' << c.value << '"';
}
