/*
 * Maps the codes of a stand status record to Russian words through three constant tables. kStates
 * is searched linearly by code and serves both the short label and the long message. kStages is
 * indexed directly by stage number. kSubTests is indexed by fault-mask bit. A lookup outside a
 * table returns an empty string, '?' or "Неизвестно", so no code can index past an array.
 */
#include "worker/StandVocabulary.h"

#include <array>
#include <string_view>

namespace kelvo {

namespace {

// One row per state; shortText may be empty while message is not, as for codes 13 and 14.
struct StateWords {
    int code;
    std::string_view shortText;
    std::string_view message;
};

// States without words (15..18, 253 and every code not listed) fall through
// to the empty text.
constexpr std::array kStates{
    StateWords{0, "Программирование", "Программирование тестовым ПО..."},
    StateWords{1, "Большой ток", "Слишком большой ток потребления..."},
    StateWords{2, "Низкое +3.3 В", "Слишком низкое напряжение +3.3 В..."},
    StateWords{3, "Высокое +3.3 В", "Слишком высокое напряжение +3.3 В..."},
    StateWords{4, "Низкое +5.0 В", "Слишком низкое напряжение +5.0 В..."},
    StateWords{5, "Высокое +5.0 В", "Слишком высокое напряжение +5.0 В..."},
    StateWords{6, "Низкое +12.0 В", "Слишком низкое напряжение +12.0 В..."},
    StateWords{7, "Не найден dsPIC33", "Ошибка программирования: Не найден процессор dsPIC33..."},
    StateWords{8, "Непр. ID dsPIC33", "Ошибка программирования: Неправильный ID процессора dsPIC33..."},
    StateWords{9, "Нет программы", "Ошибка программирования: Нет программы в памяти..."},
    StateWords{10, "Ошибка программы", "Ошибка программирования: Ошибка чтения программы в памяти..."},
    StateWords{11, "Ошибка сравнения",
               "Ошибка программирования: Ошибка записи ПО (несовпадение при сравнении)..."},
    StateWords{12, "Ошибка конфигурации",
               "Ошибка программирования: Ошибка записи конфигурации (несовпадение при сравнении)..."},
    StateWords{13, "", "Программирование основным ПО..."},
    StateWords{14, "", "Программирование ПО загрузчика..."},
    StateWords{19, "Программирование OK", "УСПЕШНОЕ ПРОГРАММИРОВАНИЕ..."},
    StateWords{20, "Тест", "Тестирование комплекта плат..."},
    StateWords{21, "Большой ток", "Ошибка тестирования - Большой ток потребления..."},
    StateWords{22, "Нет ответа", "Ошибка тестирования - Нет ответа от платы..."},
    StateWords{23, "Нет ответа", "Ошибка тестирования - Нет ответа от платы при самотестировании..."},
    StateWords{24, "Плата неисправна", "Ошибка тестирования - Плата неисправна..."},
    StateWords{25, "Нет ответа", "Ошибка тестирования - Нет ответа OK от платы..."},
    StateWords{26, "Ошибка звук", "Ошибка тестирования - Плата неисправна: звуковой сигнал..."},
    StateWords{27, "Ошибка аккумулятор", "Ошибка тестирования - Плата неисправна: аккумулятор..."},
    StateWords{28, "Повышенный минимальный ток потребления",
               "Ошибка тестирования - Повышенный минимальный ток потребления..."},
    StateWords{29, "Не удалось прочитать IMEI", "Ошибка тестирования - Не удалось прочитать IMEI"},
    StateWords{30, "Тест прерван оператором", "Тест прерван оператором"},
    StateWords{31, "Тест OK", "ПЛАТЫ ИСПРАВНЫ..."},
    StateWords{32, "Контроль тока", "Режим контроля тока - подано питание..."},
    StateWords{33, "Большой ток", "Режим контроля тока - превышен ток - снято питание..."},
    StateWords{254, "Перезапущен", "Стенд перезапущен..."},
    StateWords{255, "Нет действий", "Нет действий..."},
};

// Indexed by the stage number itself, so the order of entries is the code: stage 3 is "Этап 1" and
// stage 10 is "Чтение IMEI".
constexpr std::array<std::string_view, 11> kStages{
    "Нет теста",
    "Ожидание платы",
    "Запуск тестов",
    "Выполнение тестов. Этап 1",
    "Выполнение тестов. Этап 2",
    "Выполнение тестов. Этап 3",
    "Выполнение тестов. Этап 4",
    "Проверка звука",
    "Проверка аккумулятора",
    "Проверка минимального тока потребления",
    "Чтение IMEI",
};

// A row's position in kSubTests is its bit number in the fault mask; code is the one-character
// label that SubTestCode returns for that bit.
struct SubTest {
    char code;
    std::string_view name;
};

// Entries 1..3 share a name on purpose: three outputs, told apart by code.
constexpr std::array kSubTests{
    SubTest{'1', "Вход"},
    SubTest{'2', "Выход"},
    SubTest{'3', "Выход"},
    SubTest{'4', "Выход"},
    SubTest{'5', "LIN"},
    SubTest{'6', "CAN"},
    SubTest{'7', "Акселерометр"},
    SubTest{'8', "FRAM"},
    SubTest{'9', "FLASH"},
    SubTest{'A', "Напряжение питания"},
    SubTest{'B', "Напряжение аккумулятора"},
    SubTest{'C', "Не включился модем, нет Vdd ext"},
    SubTest{'D', "Нет ответов от модема по UART"},
    SubTest{'E', "Не принят сигнал метки"},
    SubTest{'F', "Не приняты данные от GPS модуля"},
    SubTest{'G', "GPS модуль не заснул"},
    SubTest{'H', "Нет сигнала о перекл. на внутр. батарею"},
    SubTest{'I', "Нет сигнала о перекл. на внеш. питание"},
    SubTest{'J', "Ошибка детектирования пульсаций"},
    SubTest{'K', "Не работает драйвер заряда батареи"},
    SubTest{'L', "Не работает ключ коммутации батареи к схеме"},
    SubTest{'M', "При внешнем питании и выключенном заряде батареи напряжение на батарее не равно нулю"},
    SubTest{'N', "Недоступна SIM карта"},
};

// State codes are sparse (0..14, 19..33, 254, 255), so the 32 rows are searched in turn instead of
// indexed. The search returns a pointer into the constexpr table, valid for the whole run, or
// nullptr when no row matches.
const StateWords* FindState(int code) {
    for (const auto& state : kStates)
        if (state.code == code)
            return &state;
    return nullptr;
}

// This bounds check is shared by SubTestCode and SubTestName. With 23 entries, index 22 ('N') is
// the last valid one and 23 fails.
bool IsSubTest(int index) {
    return index >= 0 && index < static_cast<int>(kSubTests.size());
}

} // namespace

// Code 13 gives an empty label here although StateMessage has a message for it. An unlisted code
// such as 16 gives an empty string from both functions.
std::string StateText(int code) {
    const StateWords* state = FindState(code);
    return state ? std::string(state->shortText) : std::string();
}

std::string StateMessage(int code) {
    const StateWords* state = FindState(code);
    return state ? std::string(state->message) : std::string();
}

// The negative check comes first, so the size_t cast below never sees a negative value; -1 and 11
// both return empty.
std::string StageText(int code) {
    if (code < 0 || code >= static_cast<int>(kStages.size()))
        return {};
    return std::string(kStages[static_cast<size_t>(code)]);
}

// Returns 23, so fault-mask bits 0..22 have names.
int SubTestCount() {
    return static_cast<int>(kSubTests.size());
}

char SubTestCode(int index) {
    return IsSubTest(index) ? kSubTests[static_cast<size_t>(index)].code : '?';
}

std::string SubTestName(int index) {
    return IsSubTest(index) ? std::string(kSubTests[static_cast<size_t>(index)].name)
                            : std::string("Неизвестно");
}

} // namespace kelvo
