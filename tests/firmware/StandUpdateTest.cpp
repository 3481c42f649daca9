// The stand firmware update against a scripted stand (block checks, 'U'
// replies, limits) and against the simulator (a raw file end to end).
#include "firmware/ScriptedCommands.h"
#include "firmware/SimulatedStand.h"
#include "firmware/StandImage.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::Concat;
using test::Filled;
using test::Packet;
using test::PeerAction;

// Runs UpdateStandFirmware on the worker side against a scripted stand and checks the 'F' blocks,
// the 'U' request and the window events.
class StandUpdate : public test::ScriptedCommands {
protected:
    // A stand whose flash returns what was written, except for the byte at
    // image offset `changedAt`; 'U' answers `applyReply`.
    void ServeStand(int changedAt = -1, Bytes applyReply = {0x55, 0xAB}) {
        // The handler captures by value, so changedAt and applyReply stay valid after ServeStand
        // returns.
        h.peer.SetHandler([=](const Bytes& r) -> PeerAction {
            if (r[0] == 'F') {
                // The flash reply echoes the request without its last byte, and Packet builds it
                // into a packet again.
                Bytes reply(r.begin(), r.end() - 1);
                // The address comes low byte first; minus 0x8200 it is the block's image offset,
                // so 0x8240 gives 64.
                const int offset = (r[1] | r[2] << 8) - 0x8200;
                if (changedAt >= offset && changedAt < offset + 64)
                    reply[3 + changedAt - offset] ^= 0x01;
                return {Packet(reply)};
            }
            if (r[0] == 'U')
                return {applyReply};
            return {};
        });
    }

    bool Update(const Bytes& image, bool apply) {
        // Sets image and imageLength on the worker, which UpdateStandFirmware then reads.
        h.worker->image = image;
        h.worker->imageLength = static_cast<int32_t>(image.size());
        return h.OnWorkerSide([&] { return h.worker->UpdateStandFirmware(apply); });
    }

    std::vector<std::string> FlashAddresses() const {
        std::vector<std::string> addresses;
        for (const auto& r : h.peer.Requests('F'))
            addresses.push_back(test::Hex(r.bytes.data() + 2, 1) + test::Hex(r.bytes.data() + 1, 1));
        return addresses;
    }
};

TEST_F(StandUpdate, OneBlockThenApply) {
    ServeStand();
    // 64 bytes make one block at 0x8200, followed by a single 'U' request.
    EXPECT_TRUE(Update(Filled(64, 0x00), true));
    EXPECT_EQ(FlashAddresses(), std::vector<std::string>{"8200"});
    EXPECT_EQ(RequestsSince(1), std::vector<std::string>{"55 55 75 E1"});
    EXPECT_EQ(h.window.events,
              (test::Events{"progress Запись обновления ПО стенда... 64", "position 0", "position 0",
                            "debug Успешное обновление ПО ...", "progress  0", "update "}));
}

TEST_F(StandUpdate, WithoutApplyNoUExchange) {
    ServeStand();
    EXPECT_TRUE(Update(Filled(128, 0x00), false));
    EXPECT_EQ(FlashAddresses(), (std::vector<std::string>{"8200", "8240"}));
    EXPECT_TRUE(h.peer.Requests('U').empty());
    // An update event with empty text marks success.
    EXPECT_EQ(h.window.With("update "), std::vector<std::string>{""});
}

TEST_F(StandUpdate, LargestImageEndsAtTheTopOfTheFlash) {
    ServeStand();
    EXPECT_TRUE(Update(Filled(32256, 0x00), false));
    const auto addresses = FlashAddresses();
    // 32256 / 64 = 504 blocks; the last starts at 0x8200 + 503 * 64 = 0xFFC0 and ends at 0xFFFF.
    ASSERT_EQ(addresses.size(), 504u);
    EXPECT_EQ(addresses.back(), "FFC0");
}

TEST_F(StandUpdate, Failures) {
    struct Case {
        const char* name;
        int changedAt;
        Bytes applyReply;
        size_t imageLength;
        std::string error;
        size_t blocks;
    };
    // blocks counts the 'F' requests of each case. The check stops after the block holding offset
    // 128, the third; a wrong 'U' reply comes after all four blocks of 256 bytes; the too long
    // image is refused before any block.
    const Case cases[] = {
        {"changed byte at 128", 128, {0x55, 0xAB}, 256, "Ошибки в записанных данных !...Позиция: 128", 3},
        {"wrong 'U' reply", -1, {0x55, 0xAA}, 256, "Ошибка в команде 'U'...", 4},
        {"no 'U' reply", -1, {}, 64, "Не удалось выполнить команду 'U'...", 1},
        // Longer images would wrap the flash address into the running firmware.
        {"too long", -1, {0x55, 0xAB}, 32768, "Недопустимая длина образа ПО стенда: 32768", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request log is never cleared between cases, so each case counts from the size before
        // it.
        const size_t before = h.peer.Requests('F').size();
        ServeStand(c.changedAt, c.applyReply);
        h.window.events.clear();
        EXPECT_FALSE(Update(Filled(c.imageLength, 0x00), true));
        EXPECT_EQ(h.peer.Requests('F').size() - before, c.blocks);
        EXPECT_EQ(h.window.With("debug Ошибка обновления ПО: "), std::vector<std::string>{c.error});
        EXPECT_EQ(h.window.With("update "), std::vector<std::string>{c.error});
        // Every failure ends by resetting the progress to " 0".
        EXPECT_EQ(h.window.With("progress ").back(), " 0");
    }
    // Only the wrong and the missing 'U' reply cases reach the apply step.
    EXPECT_TRUE(h.peer.Requests('U').size() == 2u);
}

TEST_F(StandUpdate, FlashWriteFailureAndBreak) {
    // Without any answer the first block fails at position 0, after the flash exchange error.
    h.peer.SetHandler([](const Bytes&) { return PeerAction{}; });
    EXPECT_FALSE(Update(Filled(128, 0x00), true));
    EXPECT_EQ(h.window.With("debug "),
              (std::vector<std::string>{"Запись FLASH: Ошибка обмена",
                                        "Ошибка обновления ПО: Не удалось записать !...Позиция: 0"}));

    ServeStand();
    h.window.events.clear();
    // With the break request set, the update stops with the user text and never sends 'U'.
    h.window.breakRequest = true;
    EXPECT_FALSE(Update(Filled(128, 0x00), true));
    EXPECT_EQ(h.window.With("update "), std::vector<std::string>{"Прервано пользователем !"});
    EXPECT_TRUE(h.peer.Requests('U').empty());
}

using StandUpdateOnSimulator = test::SimulatedStand;

TEST_F(StandUpdateOnSimulator, RawFileOf600BytesWritesTwoBlocksAndApplies) {
    std::string file(600, '\0');
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 13);
    ASSERT_TRUE(dir.WriteFile("stand.bin", file));
    std::vector<uint8_t> image(kStandImageCapacity);
    int32_t length = static_cast<int32_t>(image.size());
    std::string message;
    ASSERT_TRUE(LoadStandImage(dir.File("stand.bin"), image.data(), length, message)) << message;
    ASSERT_EQ(length, 128);
    // Only the loaded length is queued, so exactly two blocks are written.
    image.resize(128);
    ASSERT_TRUE(Run([&](TASK_LIST& t) { return t.QueueStandUpdate(true, image); }));
    EXPECT_EQ(sim->Stats().byCode['F'], 2u);
    EXPECT_EQ(sim->Stats().byCode['U'], 1u);
    // The simulator's flash from 0x8200 holds the image as queued, its header words included.
    EXPECT_EQ(sim->ReadMemory(SimMemory::Flash, 0x8200, 128), image);
    EXPECT_EQ(window.With("update "), std::vector<std::string>{""});
}

} // namespace
} // namespace kelvo
