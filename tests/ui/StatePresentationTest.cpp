// The presentation tables, checked without a window.
#include "ui/main/StatePresentation.h"

#include "ui/StatusRecords.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(StatePresentation, RecordValidityAndFields) {
    // MakeStatus stores current 0x0123 low byte first (0x23, 0x01), so the parsed current is 291.
    // Byte 5 is always 48, and bytes 11 to 13 hold 1, 15 and 2, which VersionText shows as v2.15.
    StatusRecord r = test::MakeStatus(40, 3, 0x0123);
    EXPECT_TRUE(StatusValid(r));
    const StatusFields f = ParseStatus(r);
    EXPECT_EQ(f.state, 40);
    EXPECT_EQ(f.current, 291);
    EXPECT_EQ(f.current0, 48);
    EXPECT_EQ(VersionText(f), "v2.15");

    StatusRecord zero{};
    // Fifteen zero bytes still sum to zero, so this record fails only because byte 0 is not 'S'.
    EXPECT_FALSE(StatusValid(zero)) << "a failed poll gives 15 zero bytes";
    r[14] ^= 1;
    EXPECT_FALSE(StatusValid(r));
    StatusRecord wrongLetter = test::MakeStatus(20, 1);
    wrongLetter[0] = 'T';
    // 'T' is one more than 'S', so lowering the checksum byte by one keeps the byte sum a multiple
    // of 256. The record then differs from a valid one only in its letter.
    wrongLetter[14] = static_cast<uint8_t>(wrongLetter[14] - 1);
    EXPECT_FALSE(StatusValid(wrongLetter));
}

TEST(StatePresentation, GraphStageNames) {
    // Stages 3 to 6 give a step numbered two below the stage (3 gives 1, 6 gives 4). Stages 7 to
    // 10 have their own names, and 2, 11 and 255 give an empty name.
    const std::vector<std::pair<int, std::string>> cases{
        {2, ""},
        {3, "Этап 1"},
        {6, "Этап 4"},
        {7, "Проверка звука"},
        {8, "Проверка аккум."},
        {9, "Проверка мин. тока"},
        {10, "Чтение IMEI"},
        {11, ""},
        {255, ""},
    };
    for (const auto& [stage, name] : cases)
        EXPECT_EQ(GraphStageName(stage), name) << stage;
    // Of the stages checked, 3 and 10 clear the pending print and 9 does not.
    EXPECT_TRUE(StageClearsPrintPending(3));
    EXPECT_TRUE(StageClearsPrintPending(10));
    EXPECT_FALSE(StageClearsPrintPending(9));
}

TEST(StatePresentation, HistoryPhrases) {
    const std::vector<std::pair<int, std::string>> cases{
        {0, "Программирование тестовой прошивкой"},
        {13, "Программирование основной прошивкой"},
        {14, "Программирование прошивкой загрузчика"},
        {19, "Программирование выполнено УСПЕШНО"},
        {20, "Тестирование"},
        {21, "Тестирование завершено с ошибкой"},
        {30, "Тестирование завершено с ошибкой"},
        {31, "Тестирование завершено УСПЕШНО"},
        {1, ""},
        {32, ""},
        {255, ""},
    };
    for (const auto& [state, phrase] : cases)
        EXPECT_EQ(HistoryPhrase(state), phrase) << state;
}

TEST(StatePresentation, ProgrammingRunsCountOnlyWhenTheyEndIn19) {
    TestCounters c;
    // Traced: 0 then 19 counts one test run, and 13 then 19 one main run. The next 19 has nothing
    // pending and counts nothing. Then 0, 7, 13, 19 counts as main. The closing 14, 19 adds to
    // neither count, so test ends at 1 and main at 2.
    for (int state : {0, 19, 13, 19, 19, 0, 7, 13, 19, 14, 19})
        CountTransition(c, state);
    EXPECT_EQ(c.testProgCount, 1);
    EXPECT_EQ(c.mainProgCount, 2) << "a test run overwritten by 13 counts as main";
    EXPECT_FALSE(c.testProgPending);
    EXPECT_FALSE(c.mainProgPending);

    // Each 20 counts a test and only 31 counts a success, so 20, 24, 20, 31 gives 2 tests and 1
    // success.
    for (int state : {20, 24, 20, 31})
        CountTransition(c, state);
    EXPECT_EQ(c.testCount, 2);
    EXPECT_EQ(c.testOkCount, 1);
}

TEST(StatePresentation, PicturesAndTooltips) {
    // States 0, 13 and 14 share picture 2, and 253 to 255 show picture 0. States without an entry
    // of their own, such as 1 and 26, fall to picture 1.
    const std::vector<std::tuple<int, int, std::string>> cases{
        {0, 2, "Программирование..."},
        {13, 2, "Программирование..."},
        {14, 2, "Программирование..."},
        {19, 4, "Программирование успешно завершено..."},
        {20, 3, "Выполняется тестирование плат..."},
        {31, 5, "Тестирование успешно завершено..."},
        {32, 6, "Проверка работы комплекта плат..."},
        {33, 7, "Проверка работы - перегрузка по току..."},
        {253, 0, "Нет действий..."},
        {254, 0, "Нет действий..."},
        {255, 0, "Нет действий..."},
        {26, 1, "Произошла ошибка..."},
        {1, 1, "Произошла ошибка..."},
    };
    for (const auto& [state, picture, tooltip] : cases) {
        const StateImage image = StateImageFor(state);
        EXPECT_EQ(image.picture, picture) << state;
        EXPECT_EQ(std::string(image.tooltip), tooltip) << state;
    }
}

TEST(StatePresentation, FaultLinesInBitOrderIgnoringHighBits) {
    // Lines come in ascending bit order, bit 0 as E1 before bit 5 as E6, while bits 23 and 31 add
    // no line.
    EXPECT_EQ(FaultLines((1u << 5) | 1u | (1u << 23) | (1u << 31)),
              (std::vector<std::string>{"     Ошибка: E1 - Вход", "     Ошибка: E6 - CAN"}));
    EXPECT_EQ(FaultLines(1u << 22), (std::vector<std::string>{"     Ошибка: EN - Недоступна SIM карта"}));
    EXPECT_EQ(FaultLines(1u << 12),
              (std::vector<std::string>{"     Ошибка: ED - Нет ответов от модема по UART"}));
    // Three outputs share a name; the code tells them apart.
    EXPECT_EQ(FaultLines((1u << 1) | (1u << 3)),
              (std::vector<std::string>{"     Ошибка: E2 - Выход", "     Ошибка: E4 - Выход"}));
    EXPECT_TRUE(FaultLines(1u << 31).empty());
    EXPECT_TRUE(FaultLines(0).empty());
    EXPECT_TRUE(StateListsFaults(24));
    EXPECT_TRUE(StateListsFaults(29));
    EXPECT_FALSE(StateListsFaults(22));
    EXPECT_FALSE(StateListsFaults(30));
}

TEST(StatePresentation, UartLinesAcrossChunks) {
    std::string line;
    const uint8_t first[] = {'G', 'S', 'M', ':', ' ', 'o', 'k', '\r'};
    // The chunk ends in '\r' with no '\n', so no line is complete yet; the '\r' is dropped and the
    // text waits in line.
    EXPECT_TRUE(AssembleUartText(line, first, 8).empty());
    EXPECT_EQ(line, "GSM: ok");
    const uint8_t second[] = {'\n', '\n', 'A', 0xC0, 0x07, '\n', 'B'};
    // The first '\n' completes "GSM: ok" and the second yields an empty line that is dropped. "B"
    // has no '\n' yet, so it stays in line.
    EXPECT_EQ(AssembleUartText(line, second, 7), (std::vector<std::string>{"GSM: ok", "A??"}))
        << "empty lines are dropped; 0xC0 and control bytes show as ?";
    EXPECT_EQ(line, "B");
}

} // namespace
} // namespace kelvo
