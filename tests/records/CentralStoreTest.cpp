// The factory database on a real PostgreSQL server: the schema made on first
// connect by the shared steps, records delivered exactly once whatever is
// sent again, the background sender, and a server that is away or silent.
#include "records/CentralStore.h"
#include "records/Migrations.h"
#include "records/PgTestServer.h"
#include "records/RecordSamples.h"
#include "records/RecordSender.h"
#include "records/ScopedLocale.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace kelvo::test {
namespace {

// A loopback port that takes connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t size = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    std::string Url() const { return "postgresql://kelvo@127.0.0.1:" + std::to_string(port_) + "/kelvo"; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A loopback port where nothing listens.
std::string ClosedUrl() {
    std::string url;
    {
        SilentServer gone;
        url = gone.Url();
    }
    return url;
}

// The sample records come from copies 0 and 1 of a PC that sends both to one server.
const std::vector<int> kBothCopies = {0, 1};

class CentralStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_SKIP_WITHOUT_PG();
        db = std::make_unique<PgTestDatabase>();
        ASSERT_TRUE(store.Open(dir.File("Kelvo.db"), true, nullptr));
    }

    std::vector<KitRecord> Local() {
        std::vector<KitRecord> records;
        store.ForEach(
            {},
            [&](const KitRecord& r) {
                records.push_back(r);
                return true;
            },
            nullptr);
        return records;
    }
    std::vector<KitRecord> Central() {
        CentralStore central(db->Url());
        std::vector<KitRecord> records;
        std::string error;
        EXPECT_TRUE(central.ForEach(
            {}, PgDeadline(30000),
            [&](const KitRecord& r) {
                records.push_back(r);
                return true;
            },
            &error))
            << error;
        return records;
    }

    TempDir dir;
    RecordStore store;
    std::unique_ptr<PgTestDatabase> db;
};

TEST_F(CentralStoreTest, SchemaIsMadeOnFirstConnectByTheSameStepsEvenWhenStandsConnectAtOnce) {
    std::vector<std::thread> stands;
    std::vector<std::string> errors(4);
    for (size_t i = 0; i < errors.size(); ++i)
        stands.emplace_back([&, i] {
            CentralStore central(db->Url());
            if (!central.Ready(PgDeadline(30000), &errors[i]) && errors[i].empty())
                errors[i] = "failed";
        });
    for (std::thread& t : stands)
        t.join();
    for (const std::string& e : errors)
        EXPECT_EQ(e, "");

    const PgRows versions = db->Query("SELECT version FROM schema_migrations ORDER BY version");
    ASSERT_EQ(versions.Count(), static_cast<int>(Migrations().size()));
    for (int i = 0; i < versions.Count(); ++i)
        EXPECT_EQ(versions.Int(i, 0), Migrations()[static_cast<size_t>(i)].version);

    // The table the schema steps made is the record's one list of columns.
    const PgRows columns = db->Query("SELECT column_name, data_type FROM information_schema.columns WHERE "
                                     "table_name = 'kit_records'");
    std::set<std::pair<std::string, std::string>> made, listed;
    for (int i = 0; i < columns.Count(); ++i)
        made.insert({columns.Text(i, 0), columns.Text(i, 1)});
    for (const RecordColumn& c : kRecordColumns)
        listed.insert({c.name, c.pgType});
    EXPECT_EQ(made, listed);
    EXPECT_EQ(db->Count("SELECT count(*) FROM information_schema.table_constraints t JOIN "
                        "information_schema.key_column_usage k USING (constraint_name) WHERE t.table_name = "
                        "'kit_records' AND t.constraint_type = 'PRIMARY KEY' AND k.column_name = 'id'"),
              1);
}

// A line PC's locale writes "12,3" through the C library; the server would
// refuse every batch and the outbox would wait forever.
TEST_F(CentralStoreTest, RecordsCrossTheServerUnchangedUnderADecimalCommaLocale) {
    KELVO_UNDER_LINE_PC_LOCALE(russian);
    std::vector<KitRecord> records;
    for (int i = 0; i < 10; ++i)
        records.push_back(SampleRecord(i));
    ASSERT_TRUE(store.WriteMany(records, nullptr));
    CentralStore central(db->Url());
    const SendResult sent = SendWaiting(store, central, kBothCopies);
    EXPECT_TRUE(sent.reached) << sent.error;
    EXPECT_EQ(sent.sent, 10);
    EXPECT_EQ(db->Count("SELECT count(*) FROM kit_records WHERE duration_s = 12.3"), 1);
    EXPECT_EQ(Central(), Local()) << "durations read back as written";
}

TEST_F(CentralStoreTest, ARecordTheServerRefusesIsSetAsideAndTheOthersArrive) {
    std::vector<KitRecord> records;
    for (int i = 0; i < 700; ++i) // the refused ones in the second batch
        records.push_back(SampleRecord(i));
    ASSERT_TRUE(store.WriteMany(records, nullptr));
    CentralStore central(db->Url());
    ASSERT_TRUE(central.Ready(PgDeadline(30000), nullptr));
    db->Query("ALTER TABLE kit_records ADD CONSTRAINT kit_not_600 CHECK (kit NOT IN ('000601', '000604'))");

    SendResult sent = SendWaiting(store, central, kBothCopies);
    EXPECT_TRUE(sent.reached) << sent.error;
    EXPECT_EQ(sent.sent, 698);
    EXPECT_EQ(sent.setAside, 2);
    EXPECT_EQ(sent.waiting, 0);
    EXPECT_EQ(db->Count("SELECT count(*) FROM kit_records"), 698);
    std::vector<std::string> kits, reasons;
    ASSERT_TRUE(store.ForEachRejected(
        [&](const KitRecord& r, const std::string& reason) {
            kits.push_back(r.kit);
            reasons.push_back(reason);
            return true;
        },
        nullptr));
    EXPECT_EQ(kits, (std::vector<std::string>{"000601", "000604"}));
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_NE(reasons[0].find("kit_not_600"), std::string::npos) << reasons[0];

    // A lost server sets nothing aside.
    KitRecord changed = records[600];
    changed.label = "failed: no paper";
    ASSERT_TRUE(store.Write(changed, nullptr)) << "a new version is queued again";
    CentralStore away(ClosedUrl());
    sent = SendWaiting(store, away, kBothCopies);
    EXPECT_FALSE(sent.reached);
    EXPECT_EQ(sent.setAside, 0);
    EXPECT_EQ(sent.waiting, 1);
    int64_t rejected = 0;
    ASSERT_TRUE(store.CountRejected(rejected, nullptr));
    EXPECT_EQ(rejected, 1);

    db->Query("ALTER TABLE kit_records DROP CONSTRAINT kit_not_600");
    ASSERT_TRUE(store.RetryRejected(rejected, nullptr));
    EXPECT_EQ(rejected, 1);
    sent = SendWaiting(store, central, kBothCopies);
    EXPECT_TRUE(sent.reached) << sent.error;
    EXPECT_EQ(sent.sent, 2);
    EXPECT_EQ(sent.setAside, 0);
    records[600] = changed;
    EXPECT_EQ(Central(), records);
    ASSERT_TRUE(store.CountRejected(rejected, nullptr));
    EXPECT_EQ(rejected, 0);
}

// A factory database made for a Windows-1251 world, and a client told to
// speak it: the texts still read back as written.
TEST_F(CentralStoreTest, TextsArriveAsTextInAWindows1251Database) {
    PgTestDatabase cp1251(TestServerUrl(),
                          "ENCODING 'WIN1251' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'");
    ASSERT_EQ(cp1251.Query("SHOW server_encoding").Text(0, 0), "WIN1251");
    const char* old = std::getenv("PGCLIENTENCODING");
    const std::string kept = old != nullptr ? old : "";
    ::setenv("PGCLIENTENCODING", "WIN1251", 1);
    std::vector<KitRecord> records;
    for (int i = 0; i < 3; ++i)
        records.push_back(SampleRecord(i));
    records[0].failures = "Большой ток";
    records[1].label = "failed: принтер «Этикетки №2» не ответил";
    records[2].host = "стенд-ПК";
    CentralStore central(cp1251.Url());
    std::string error;
    EXPECT_TRUE(central.Upsert(records, PgDeadline(30000), &error)) << error;
    std::vector<KitRecord> back;
    EXPECT_TRUE(central.ForEach(
        {}, PgDeadline(30000),
        [&](const KitRecord& r) {
            back.push_back(r);
            return true;
        },
        &error))
        << error;
    if (old != nullptr)
        ::setenv("PGCLIENTENCODING", kept.c_str(), 1);
    else
        ::unsetenv("PGCLIENTENCODING");
    EXPECT_EQ(back, records);
    // Stored as the database's own text, not as UTF-8 bytes taken for 1251.
    EXPECT_EQ(cp1251.Count("SELECT length(failures) FROM kit_records WHERE failures <> ''"), 11);
}

TEST_F(CentralStoreTest, RecordsArriveExactlyOnceAndLaterVersionsReplaceTheEarlier) {
    std::vector<KitRecord> records;
    for (int i = 0; i < 1234; ++i) // more than one batch
        records.push_back(SampleRecord(i));
    ASSERT_TRUE(store.WriteMany(records, nullptr));

    CentralStore central(db->Url());
    SendResult sent = SendWaiting(store, central, kBothCopies);
    EXPECT_TRUE(sent.reached) << sent.error;
    EXPECT_EQ(sent.sent, 1234);
    EXPECT_EQ(sent.waiting, 0);
    sent = SendWaiting(store, central, kBothCopies);
    EXPECT_TRUE(sent.reached);
    EXPECT_EQ(sent.sent, 0) << "nothing is sent twice";

    // A delivered record completed later, and one delivered batch that the
    // outbox did not forget (as after a crash between the two): sent again.
    records[7].imei = "358476114357612";
    records[7].label = "printed";
    records[8].kit = "000777";
    ASSERT_TRUE(store.WriteMany({records[7], records[8], records[9]}, nullptr));
    sent = SendWaiting(store, central, kBothCopies);
    EXPECT_EQ(sent.sent, 3);

    EXPECT_EQ(db->Count("SELECT count(*) FROM kit_records"), 1234);
    EXPECT_EQ(Central(), Local()) << "every field, NULL durations and local times included";
}

TEST_F(CentralStoreTest, ImeiLookupOnTheServerSkipsTheRecordBeingCompleted) {
    KitRecord earlier = SampleRecord(0), later = SampleRecord(3), now = SampleRecord(6);
    for (KitRecord* r : {&earlier, &later, &now})
        r->imei = "358476114357612";
    later.stand = 9;
    ASSERT_TRUE(store.WriteMany({earlier, later, now}, nullptr));
    CentralStore central(db->Url());
    ASSERT_TRUE(SendWaiting(store, central, kBothCopies).reached);

    std::optional<KitRecord> found;
    std::string error;
    ASSERT_TRUE(central.LastTestWithImei("358476114357612", now.id, PgDeadline(10000), found, &error))
        << error;
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, later.id);
    EXPECT_EQ(found->stand, 9);
    ASSERT_TRUE(central.LastTestWithImei("358476114357699", "", PgDeadline(10000), found, &error));
    EXPECT_FALSE(found);
}

TEST_F(CentralStoreTest, BackgroundSenderDeliversWhatIsWrittenAndCountsDownToZero) {
    RecordSender sender(dir.File("Kelvo.db"), db->Url(), 0);
    std::vector<KitRecord> records;
    for (int i = 0; i < 40; ++i) {
        records.push_back(SampleRecord(i));
        records.back().copy = 0;
        ASSERT_TRUE(store.Write(records.back(), nullptr));
        sender.Notify();
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            const RecordSender::Status s = sender.GetStatus();
            return s.counted && s.waiting == 0 && s.sent == 40;
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(sender.GetStatus().reached);
    EXPECT_EQ(Central(), Local());
}

// Two running copies on one data folder, each with its own factory
// database: the one outbox, and each record reaches only its copy's server.
TEST_F(CentralStoreTest, EachCopysRecordsGoOnlyToThatCopysServer) {
    PgTestDatabase other;
    std::vector<KitRecord> records;
    for (int i = 0; i < 30; ++i)
        records.push_back(SampleRecord(i)); // copies 0 and 1 in turn
    ASSERT_TRUE(store.WriteMany(records, nullptr));
    {
        RecordSender first(dir.File("Kelvo.db"), db->Url(), 0);
        RecordSender second(dir.File("Kelvo.db"), other.Url(), 1);
        first.Notify();
        second.Notify();
        ASSERT_TRUE(WaitUntil(
            [&] {
                return first.GetStatus().sent == 15 && second.GetStatus().sent == 15 &&
                       first.GetStatus().waiting == 0 && second.GetStatus().waiting == 0;
            },
            std::chrono::seconds(60)));
    }
    EXPECT_EQ(db->Count("SELECT count(*) FROM kit_records WHERE copy = 0"), 15);
    EXPECT_EQ(db->Count("SELECT count(*) FROM kit_records WHERE copy <> 0"), 0);
    EXPECT_EQ(other.Count("SELECT count(*) FROM kit_records WHERE copy = 1"), 15);
    EXPECT_EQ(other.Count("SELECT count(*) FROM kit_records WHERE copy <> 1"), 0);
}

// A server that wants a password: the settings name a password file
// (passfile=) instead of holding it, and one written in the Url is hidden
// in the refusal.
TEST_F(CentralStoreTest, APasswordFileGivesThePasswordTheUrlDoesNotHold) {
    PgPrivateServer server;
    ASSERT_TRUE(server.Started());
    PgQuery(server.Url(), "CREATE ROLE stand LOGIN PASSWORD 'Sekret42'");
    PgQuery(server.Url(), "GRANT ALL ON DATABASE kelvo TO stand");
    PgQuery(server.Url(), "GRANT ALL ON SCHEMA public TO stand");
    {
        const std::string hba = server.Dir() + "/data/pg_hba.conf";
        std::ifstream in(hba);
        std::stringstream rules;
        rules << "host all stand 127.0.0.1/32 scram-sha-256\n" << in.rdbuf();
        in.close();
        std::ofstream(hba) << rules.str();
    }
    PgQuery(server.Url(), "SELECT pg_reload_conf()");
    const std::string base = server.Url().substr(0, server.Url().find("://") + 3);
    const std::string at = server.Url().substr(server.Url().find('@') + 1);
    const std::string url = base + "stand@" + at;

    std::string error;
    CentralStore without(url + "?passfile=" + dir.File("none"));
    EXPECT_FALSE(without.Ready(PgDeadline(30000), &error));
    EXPECT_NE(error.find("password"), std::string::npos) << error;

    const std::string host = at.substr(0, at.find(':'));
    const std::string port = at.substr(at.find(':') + 1, at.find('/') - at.find(':') - 1);
    ASSERT_TRUE(dir.WriteFile("pgpass", host + ":" + port + ":kelvo:stand:Sekret42\n"));
    ::chmod(dir.File("pgpass").c_str(), 0600);
    CentralStore with(url + "?passfile=" + dir.File("pgpass"));
    EXPECT_TRUE(with.Ready(PgDeadline(30000), &error)) << error;
    EXPECT_TRUE(with.Upsert({SampleRecord(0)}, PgDeadline(30000), &error)) << error;

    CentralStore wrong(base + "stand:Wrong99@" + at);
    EXPECT_FALSE(wrong.Ready(PgDeadline(30000), &error));
    EXPECT_EQ(error.find("Wrong99"), std::string::npos) << error;
}

// A factory server with TLS, checked as the README advises
// (sslmode=verify-full): the host name is looked up by the program, and libpq
// is handed the address, so the name must still reach libpq for the
// certificate check. A certificate for another name, or from another
// authority, is refused.
TEST_F(CentralStoreTest, VerifyFullChecksTheServersNameThoughTheProgramLooksItUp) {
    PgPrivateServer server;
    ASSERT_TRUE(server.Started());
    const std::string tls = server.Dir() + "/tls";
    const std::string owner = ::geteuid() == 0 ? "chown -R postgres: '" + tls + "' && " : "";
    // A certificate authority, a server certificate it signs for "localhost"
    // only, and a second authority that signed nothing here.
    const std::string make =
        "set -e; mkdir -p '" + tls + "'; cd '" + tls +
        "'; "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kelvo-test-ca -keyout ca.key -out "
        "ca.crt; "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout other.key -out "
        "other.crt; "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr; "
        "printf 'subjectAltName=DNS:localhost\\n' > san.ext; "
        "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext "
        "-out server.crt; "
        "chmod 0600 server.key; " +
        owner + "true";
    ASSERT_EQ(std::system(("bash -c \"" + make + "\" >/dev/null 2>&1").c_str()), 0) << make;
    PgQuery(server.Url(), "ALTER SYSTEM SET ssl_cert_file = '" + tls + "/server.crt'");
    PgQuery(server.Url(), "ALTER SYSTEM SET ssl_key_file = '" + tls + "/server.key'");
    PgQuery(server.Url(), "ALTER SYSTEM SET ssl = on");
    PgQuery(server.Url(), "SELECT pg_reload_conf()");
    const std::string port = server.Url().substr(server.Url().rfind(':') + 1,
                                                 server.Url().rfind('/') - server.Url().rfind(':') - 1);
    const auto url = [&](const std::string& host, const std::string& ca) {
        return "postgresql://kelvo@" + host + ":" + port + "/kelvo?sslmode=verify-full&sslrootcert=" + tls +
               "/" + ca;
    };

    std::string error;
    // The reload takes effect for new connections a moment later.
    ASSERT_TRUE(WaitUntil(
        [&] {
            CentralStore good(url("localhost", "ca.crt"));
            return good.Ready(PgDeadline(30000), &error);
        },
        std::chrono::seconds(30)))
        << error;
    CentralStore good(url("localhost", "ca.crt"));
    ASSERT_TRUE(good.Upsert({SampleRecord(0)}, PgDeadline(30000), &error)) << error;

    CentralStore otherName(url("127.0.0.1", "ca.crt"));
    EXPECT_FALSE(otherName.Ready(PgDeadline(30000), &error));
    EXPECT_NE(error.find("does not match host name"), std::string::npos) << error;

    CentralStore otherAuthority(url("localhost", "other.crt"));
    EXPECT_FALSE(otherAuthority.Ready(PgDeadline(30000), &error));
    EXPECT_NE(error.find("certificate verify failed"), std::string::npos) << error;
}

TEST_F(CentralStoreTest, UnreachableServerLeavesTheRecordsWaitingAndSaysWhy) {
    for (int i = 0; i < 5; ++i) {
        KitRecord r = SampleRecord(i);
        r.copy = 0;
        ASSERT_TRUE(store.Write(r, nullptr));
    }
    RecordSender sender(dir.File("Kelvo.db"), ClosedUrl(), 0);
    ASSERT_TRUE(WaitUntil([&] { return !sender.GetStatus().error.empty(); }, std::chrono::seconds(60)));
    const RecordSender::Status s = sender.GetStatus();
    EXPECT_TRUE(s.counted);
    EXPECT_EQ(s.waiting, 5);
    EXPECT_FALSE(s.reached);
    EXPECT_EQ(s.sent, 0);

    // kelvo-cli --sync's way: the same answer at once.
    CentralStore central(ClosedUrl());
    const SendResult r = SendWaiting(store, central, kBothCopies, 5000);
    EXPECT_FALSE(r.reached);
    EXPECT_EQ(r.waiting, 5);
}

// A server that takes the connection and then says nothing must not hold
// the caller past its deadline (the window's IMEI question allows 300 ms).
TEST_F(CentralStoreTest, SilentServerEndsAtTheDeadline) {
    SilentServer silent;
    CentralStore central(silent.Url());
    std::optional<KitRecord> found;
    std::string error;
    EXPECT_FALSE(central.LastTestWithImei("358476114357612", "", PgDeadline(300), found, &error));
    EXPECT_EQ(error, "timeout expired");
    EXPECT_FALSE(found);
}

} // namespace
} // namespace kelvo::test
