#include "Version.h"

#include <gtest/gtest.h>

TEST(VersionTest, ComparesReleasesAndPreReleases)
{
    struct Case {
        const char *a;
        const char *b;
        int expected; // sign of compare(a, b)
    } cases[] = {
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"1.2", "1.2.0", 0},
        {"1.2.0.0", "1.2", 0},
        {"01.002", "1.2", 0},
        {"2.0", "1.99.99", 1},
        {"1.2.1", "1.2", 1},
        {"v1.3", "1.3", 0},
        {"1.3+build.7", "1.3", 0},
        {"1.4", "1.4-rc1", 1},
        {"1.4-beta", "1.4", -1},
        {"1.4-alpha", "1.4-beta", -1},
        {"1.4-beta2", "1.4-beta10", -1},
        {"1.4b3", "1.4-beta.2", -1}, // "b" sorts before "beta"
        {"1.4-beta.2", "1.4-beta.11", -1},
        {"1.4-rc1", "1.4-beta9", 1},
        {"1.4 RC1", "1.4-rc.1", 0},
        {"1.4-beta", "1.4-beta.1", -1},
        {"1.4-1", "1.4-alpha", -1}, // numbers before words
        {"1.5-alpha", "1.4", 1},
        {"123456789012345678901234567890", "123456789012345678901234567889", 1},
    };
    for (const auto &c : cases) {
        const auto a = Version::parse(QString::fromLatin1(c.a));
        const auto b = Version::parse(QString::fromLatin1(c.b));
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        const int got = Version::compare(*a, *b);
        EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(-Version::compare(*b, *a), got) << c.b << " vs " << c.a;
    }
}

TEST(VersionTest, RejectsUnreadableVersions)
{
    for (const char *text : {"", "   ", "beta", "1..2", ".1", "1.2-", "1.2-b@d", "x1.2", "1.2/3"})
        EXPECT_FALSE(Version::parse(QString::fromLatin1(text))) << '"' << text << '"';
    EXPECT_FALSE(Version::parse(QString(200, QLatin1Char('1'))));
}
