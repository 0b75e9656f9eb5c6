#include "AppError.h"
#include "UpdateFeed.h"
#include "UpdateFeedFixtures.h"

#include <gtest/gtest.h>

TEST(UpdateFeedTest, ReadsItemsAndPicksTheNewestNewerOne)
{
    const UpdateFeed feed = UpdateFeed::parse(feedDocument({
        feedItem("1.9", "https://example.org/1.9"),
        feedItem("1.10", "https://example.org/1.10", "<p>Faster <b>start</b>.</p>", "Debian 12"),
        feedItem("1.11-beta1", "https://example.org/1.11b1"),
        feedItem("1.2", "https://example.org/1.2"),
    }));
    ASSERT_EQ(feed.items().size(), 4);
    const UpdateItem &second = feed.items()[1];
    EXPECT_EQ(second.version, "1.10");
    EXPECT_EQ(second.minimumSystemVersion, "Debian 12");
    EXPECT_EQ(second.releaseNotes, "<p>Faster <b>start</b>.</p>");
    EXPECT_EQ(second.downloadLink, QUrl("https://example.org/1.10"));

    EXPECT_EQ(feed.newestNewerThan(*Version::parse("1.9"))->version, "1.11-beta1");
    EXPECT_EQ(feed.newestNewerThan(*Version::parse("1.11-beta1")), std::nullopt);
    EXPECT_EQ(feed.newestNewerThan(*Version::parse("2.0")), std::nullopt);
    EXPECT_TRUE(UpdateFeed::parse(feedDocument({})).items().isEmpty());
}

TEST(UpdateFeedTest, MalformedDocumentsAreFailures)
{
    const QByteArray cases[] = {
        "",
        "not xml at all",
        "<rss><channel><item>",                                  // truncated
        "<feed><entry/></feed>",                                 // not RSS
        "<rss version=\"2.0\"></rss>",                           // no channel
        feedDocument({feedItem("", "https://example.org/x")}),   // no version
        feedDocument({feedItem("soon", "https://example.org/x")}),
        feedDocument({feedItem("1.2", "")}),                     // no link
        feedDocument({feedItem("1.2", "file:///etc/passwd")}),
        feedDocument({feedItem("1.2", "javascript:alert(1)")}),
        "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
        "<rss><channel><item><version>1.0</version><link>https://e.org</link><title>&b;</title></item></channel></rss>",
    };
    for (const QByteArray &doc : cases) {
        try {
            UpdateFeed::parse(doc);
            ADD_FAILURE() << "accepted: " << doc.left(120).constData();
        } catch (const AppError &e) {
            EXPECT_EQ(e.domain(), "UpdaterError");
            EXPECT_EQ(e.caseName(), "malformedFeed") << doc.left(120).constData();
            EXPECT_FALSE(e.description().isEmpty());
        }
    }
}
