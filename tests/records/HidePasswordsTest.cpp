// Passwords in connection strings and in texts that repeat them.
#include "records/HidePasswords.h"

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

TEST(HidePasswords, EveryFormOfConnectionStringLosesItsPasswordAndNothingElse) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://kelvo:s3cr:et@10.0.0.5:5432/kelvo", "postgresql://kelvo:***@10.0.0.5:5432/kelvo"},
        {"postgres://kelvo:p%40ss@db/kelvo?sslmode=verify-full",
         "postgres://kelvo:***@db/kelvo?sslmode=verify-full"},
        {"postgresql://kelvo@db/kelvo?password=abc&sslmode=require",
         "postgresql://kelvo@db/kelvo?password=***&sslmode=require"},
        {"host=db user=kelvo password=abc dbname=kelvo", "host=db user=kelvo password=*** dbname=kelvo"},
        {"host=db PASSWORD = 'a b\\' c' dbname=kelvo", "host=db PASSWORD = *** dbname=kelvo"},
        {"password=abc", "password=***"},
        // libpq repeating the string in its error
        {"invalid connection option \"pasword\" in \"host=db password=abc pasword=x\"",
         "invalid connection option \"pasword\" in \"host=db password=*** pasword=x\""},
        {"missing \"=\" after \"postgresql://u:abc@db:5432/k x\" in connection info string",
         "missing \"=\" after \"postgresql://u:***@db:5432/k x\" in connection info string"},
        // nothing to hide
        {"postgresql://kelvo@127.0.0.1:5432/kelvo", "postgresql://kelvo@127.0.0.1:5432/kelvo"},
        {"host=db passfile=/home/op/.pgpass", "host=db passfile=/home/op/.pgpass"},
        {"password authentication failed for user \"kelvo\"",
         "password authentication failed for user \"kelvo\""},
        {"http://example:8080/x", "http://example:8080/x"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HidePasswords(c.text), c.shown) << c.text;
}

// The server dialog shows the Url hidden; an edit that keeps "***" keeps
// the password, one that types a new one takes it.
TEST(HidePasswords, AnEditThatKeepsTheStarsKeepsThePassword) {
    const std::string original = "postgresql://kelvo:s3cret@db:5432/kelvo";
    struct Case {
        const char* edited;
        const char* saved;
    };
    const Case cases[] = {
        {"postgresql://kelvo:***@db:5432/kelvo", "postgresql://kelvo:s3cret@db:5432/kelvo"},
        {"postgresql://kelvo:***@db2:5433/kelvo", "postgresql://kelvo:s3cret@db2:5433/kelvo"},
        {"postgresql://kelvo:new@db:5432/kelvo", "postgresql://kelvo:new@db:5432/kelvo"},
        {"postgresql://kelvo@db:5432/kelvo", "postgresql://kelvo@db:5432/kelvo"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RestorePassword(c.edited, original), c.saved) << c.edited;
    EXPECT_EQ(RestorePassword("host=db password=***", "host=db password='a b'"), "host=db password='a b'");
    EXPECT_EQ(RestorePassword("host=db password=***", "host=db"), "host=db password=***");
}

} // namespace
} // namespace kelvo::test
