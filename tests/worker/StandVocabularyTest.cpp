/*
 * Checks the stand's code-to-text tables. These cover the short label and the long message for
 * each state code, the text for each stage, and the sub-test list with its one-character codes and
 * names. It also checks what each lookup returns for codes just outside its table.
 */
#include "worker/StandVocabulary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace kelvo {
namespace {

TEST(StandVocabulary, StatesWithAndWithoutWords) {
    EXPECT_EQ(StateText(0), "Программирование");
    EXPECT_EQ(StateMessage(0), "Программирование тестовым ПО...");
    EXPECT_EQ(StateText(8), "Непр. ID dsPIC33");
    EXPECT_EQ(StateMessage(12),
              "Ошибка программирования: Ошибка записи конфигурации (несовпадение при сравнении)...");
    EXPECT_EQ(StateText(28), "Повышенный минимальный ток потребления");
    // 29 ends without dots, 30 has the same short and long text.
    EXPECT_EQ(StateMessage(29), "Ошибка тестирования - Не удалось прочитать IMEI");
    // A code with identical short and long text shows that the two lookups are separate tables.
    EXPECT_EQ(StateText(30), StateMessage(30));
    EXPECT_EQ(StateText(31), "Тест OK");
    EXPECT_EQ(StateMessage(31), "ПЛАТЫ ИСПРАВНЫ...");
    EXPECT_EQ(StateMessage(33), "Режим контроля тока - превышен ток - снято питание...");
    EXPECT_EQ(StateText(254), "Перезапущен");
    EXPECT_EQ(StateMessage(255), "Нет действий...");

    // 13 and 14 have a message but no label text.
    EXPECT_EQ(StateText(13), "");
    EXPECT_EQ(StateText(14), "");
    EXPECT_EQ(StateMessage(13), "Программирование основным ПО...");
    EXPECT_EQ(StateMessage(14), "Программирование ПО загрузчика...");
}

TEST(StandVocabulary, CodesWithoutWordsAreEmpty) {
    const std::set<int> silent{15, 16, 17, 18, 253};
    // Scans from -1 to 256 to cover both sides of every range. Codes with a message are 0 to 33
    // except the silent set, plus 254 and 255. Every other code must give an empty message and an
    // empty label.
    for (int code = -1; code <= 256; ++code) {
        const bool listed = (code >= 0 && code <= 33 && !silent.count(code)) || code == 254 || code == 255;
        EXPECT_EQ(!StateMessage(code).empty(), listed) << code;
        if (!listed) {
            EXPECT_EQ(StateText(code), "") << code;
        }
    }
    EXPECT_EQ(StateText(100), "");
    EXPECT_EQ(StateMessage(100), "");
}

TEST(StandVocabulary, Stages) {
    EXPECT_EQ(StageText(0), "Нет теста");
    EXPECT_EQ(StageText(3), "Выполнение тестов. Этап 1");
    EXPECT_EQ(StageText(9), "Проверка минимального тока потребления");
    EXPECT_EQ(StageText(10), "Чтение IMEI");
    // Stage texts run from 0 to 10; 11 and -1 check that both ends give empty text.
    EXPECT_EQ(StageText(11), "");
    EXPECT_EQ(StageText(-1), "");
}

TEST(StandVocabulary, SubTests) {
    // There are 23 sub-tests at indices 0 to 22. Index 23 and -1 both fall back to '?' and the
    // unknown name.
    ASSERT_EQ(SubTestCount(), 23);
    // Letters begin at index 9 with 'A', so index 12 is 'D' ('A' + 3) and index 22 is 'N' ('A' +
    // 13).
    EXPECT_EQ(SubTestCode(0), '1');
    EXPECT_EQ(SubTestCode(9), 'A');
    EXPECT_EQ(SubTestCode(22), 'N');
    // Three outputs share a name; the codes tell them apart.
    EXPECT_EQ(SubTestName(1), "Выход");
    EXPECT_EQ(SubTestName(3), "Выход");
    EXPECT_NE(SubTestCode(1), SubTestCode(3));
    EXPECT_EQ(SubTestCode(12), 'D');
    EXPECT_EQ(SubTestName(12), "Нет ответов от модема по UART");
    EXPECT_EQ(SubTestName(21),
              "При внешнем питании и выключенном заряде батареи напряжение на батарее не равно нулю");
    EXPECT_EQ(SubTestCode(23), '?');
    EXPECT_EQ(SubTestName(23), "Неизвестно");
    EXPECT_EQ(SubTestCode(-1), '?');
    EXPECT_EQ(SubTestName(-1), "Неизвестно");
}

} // namespace
} // namespace kelvo
